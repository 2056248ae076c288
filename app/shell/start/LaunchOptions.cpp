/*
 * Turns the command line and environment into LaunchOptions, or into a message for the first
 * problem found. The checks run in order: parse errors, stray positional arguments, the idiom,
 * then the data folder.
 */
#include "app/shell/start/LaunchOptions.h"

#include "platform/core/Container.h"

#include <QCommandLineParser>

// Phone gives 390×844 portrait; tablet gives 1024×768 landscape.
QSize LaunchOptions::screenSize() const {
    return idiom == Idiom::Phone ? QSize(390, 844) : QSize(1024, 768);
}

std::variant<LaunchOptions, QString> LaunchOptions::parse(const QStringList& arguments,
                                                          const QProcessEnvironment& environment) {
    QCommandLineParser parser;
    const QCommandLineOption idiomOption(QStringLiteral("idiom"), QStringLiteral("Device idiom: tablet or phone."),
                                         QStringLiteral("idiom"), QStringLiteral("tablet"));
    const QCommandLineOption dataDirOption(
        QStringLiteral("data-dir"), QStringLiteral("Folder of the app's private container."), QStringLiteral("dir"));
    const QCommandLineOption deploymentOption(
        QStringLiteral("deployment"), QStringLiteral("Deployment configuration file to use."), QStringLiteral("file"));
    parser.addOption(idiomOption);
    parser.addOption(dataDirOption);
    parser.addOption(deploymentOption);
    if (!parser.parse(arguments)) {
        return parser.errorText();
    }
    if (!parser.positionalArguments().isEmpty()) {
        return QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());
    }

    LaunchOptions options;
    // The idiom defaults to "tablet", so only a missing flag or one of the two words passes;
    // "--idiom desktop" gives the unknown-idiom message.
    const QString idiom = parser.value(idiomOption);
    if (idiom == QLatin1String("phone")) {
        options.idiom = Idiom::Phone;
    } else if (idiom != QLatin1String("tablet")) {
        return QStringLiteral("Unknown idiom \"%1\": use tablet or phone.").arg(idiom);
    }

    // The flag comes first, then a non-empty FOLIORO_DATA_DIR, then the default container. The
    // deployment path has no such fallback: without the flag or the variable it stays empty.
    if (parser.isSet(dataDirOption)) {
        options.dataDir = parser.value(dataDirOption);
    } else if (!environment.value(QStringLiteral("FOLIORO_DATA_DIR")).isEmpty()) {
        options.dataDir = environment.value(QStringLiteral("FOLIORO_DATA_DIR"));
    } else {
        options.dataDir = core::Container::defaultRoot();
    }
    options.deploymentPath = parser.isSet(deploymentOption) ? parser.value(deploymentOption)
                                                            : environment.value(QStringLiteral("FOLIORO_DEPLOYMENT"));
    // Catches an empty folder from any source, such as an explicit empty --data-dir value.
    if (options.dataDir.isEmpty()) {
        return QStringLiteral("The data folder must not be empty.");
    }
    return options;
}
