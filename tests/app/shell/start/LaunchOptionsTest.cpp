/*
 * Tests LaunchOptions::parse. It takes the program arguments, with the program name first, and a
 * process environment, and returns either LaunchOptions or an error message as a QString. The
 * tests check the idiom, the data folder and the deployment file. For the data folder and the
 * deployment file an argument wins over the environment; with neither, the data folder falls back
 * to the default container and the deployment path stays empty. Malformed arguments must produce a
 * non-empty message.
 */
#include "app/shell/start/LaunchOptions.h"
#include "platform/core/Container.h"

#include <gtest/gtest.h>

TEST(LaunchOptions, ReadsIdiomAndDataFolderFromArgumentsThenEnvironment) {
    struct Case {
        QStringList arguments;
        QString environmentDataDir;
        Idiom idiom;
        QString dataDir;  // empty: the default container
        QSize screen;
    };
    // Each row gives the arguments, the data-folder environment value, the expected idiom, the
    // expected data folder and the expected screen size. Tablets get 1024x768 and phones 390x844.
    // The third row shows that --data-dir /d1 wins over /env, and it also uses the --idiom=tablet
    // form.
    const Case cases[] = {
        {{}, {}, Idiom::Tablet, {}, {1024, 768}},
        {{QStringLiteral("--idiom"), QStringLiteral("phone")}, {}, Idiom::Phone, {}, {390, 844}},
        {{QStringLiteral("--idiom=tablet"), QStringLiteral("--data-dir"), QStringLiteral("/d1")},
         QStringLiteral("/env"),
         Idiom::Tablet,
         QStringLiteral("/d1"),
         {1024, 768}},
        {{}, QStringLiteral("/env"), Idiom::Tablet, QStringLiteral("/env"), {1024, 768}},
    };
    for (const Case& c : cases) {
        // A default-constructed QProcessEnvironment is empty, so nothing from the host's
        // environment reaches the parser.
        QProcessEnvironment environment;
        if (!c.environmentDataDir.isEmpty()) {
            environment.insert(QStringLiteral("FOLIORO_DATA_DIR"), c.environmentDataDir);
        }
        const auto parsed = LaunchOptions::parse(QStringList{QStringLiteral("folioro")} + c.arguments, environment);
        ASSERT_TRUE(std::holds_alternative<LaunchOptions>(parsed)) << c.arguments.join(u' ').toStdString();
        const auto& options = std::get<LaunchOptions>(parsed);
        EXPECT_EQ(options.idiom, c.idiom);
        // An empty expected folder stands for core::Container::defaultRoot().
        EXPECT_EQ(options.dataDir, c.dataDir.isEmpty() ? core::Container::defaultRoot() : c.dataDir);
        EXPECT_EQ(options.screenSize(), c.screen);
    }
}

TEST(LaunchOptions, TheDeploymentFileComesFromTheArgumentThenTheEnvironment) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("FOLIORO_DEPLOYMENT"), QStringLiteral("/env/AppSettings.plist"));
    const auto fromEnvironment = LaunchOptions::parse({QStringLiteral("folioro")}, environment);
    EXPECT_EQ(std::get<LaunchOptions>(fromEnvironment).deploymentPath, QStringLiteral("/env/AppSettings.plist"));
    const auto fromArgument = LaunchOptions::parse(
        {QStringLiteral("folioro"), QStringLiteral("--deployment"), QStringLiteral("/arg.plist")}, environment);
    EXPECT_EQ(std::get<LaunchOptions>(fromArgument).deploymentPath, QStringLiteral("/arg.plist"));
    // Neither the argument nor the environment variable is given, so the path stays empty.
    EXPECT_TRUE(
        std::get<LaunchOptions>(LaunchOptions::parse({QStringLiteral("folioro")}, {})).deploymentPath.isEmpty());
}

TEST(LaunchOptions, RejectsBadArguments) {
    // The rows are an unknown idiom value, an unknown option, a stray positional word and
    // --data-dir without its value.
    const QStringList bad[] = {
        {QStringLiteral("--idiom"), QStringLiteral("watch")},
        {QStringLiteral("--colour")},
        {QStringLiteral("stray")},
        {QStringLiteral("--data-dir")},
    };
    for (const QStringList& arguments : bad) {
        const auto parsed = LaunchOptions::parse(QStringList{QStringLiteral("folioro")} + arguments, {});
        ASSERT_TRUE(std::holds_alternative<QString>(parsed)) << arguments.join(u' ').toStdString();
        EXPECT_FALSE(std::get<QString>(parsed).isEmpty());
    }
}
