/*
 * Tests for AppSettings, which reads the class-wide deployment configuration from a property-list
 * file on the first access and keeps the values from then on. Each test writes a dictionary as XML
 * into a temporary folder with writeDeployment and points AppSettings at it with use(). It then
 * calls the accessors and checks the parsed values and how often the file was read, using
 * _invocationCount. The cases cover how booleans, locale ids and login modes are coerced, missing
 * and unreadable files, the caching and re-reading rules, and the file that ships in the build's
 * resources.
 */
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "platform/core/PropertyList.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/HostilePropertyLists.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// The configuration is class-wide; every test starts from an unread state and leaves one behind.
class AppSettingsTest : public ::testing::Test {
protected:
    // The temporary folder must exist before any test writes into it, and reset clears static
    // state that a previous test may have left.
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        reset();
    }
    void TearDown() override { reset(); }

    // The settings path, the read counter and the resource directory are all static, so clearing
    // them here and again in TearDown makes each test independent of the order the tests run in.
    static void reset() {
        AppSettings::_setSettingsPath(QString());
        AppSettings::_setInvocationCount(0);
        ResourceBundle::setDirectory(QString());
    }

    // Serializes the map to property-list XML and overwrites `name` in the temporary folder. A
    // failed open is recorded as a test failure, but the path is still returned, so the assertions
    // that follow fail instead of crashing.
    QString writeDeployment(const QVariantMap& values, const QString& name = QStringLiteral("deployment.plist")) {
        const QString path = m_folder.filePath(name);
        const QByteArray xml = propertylist::toXml(values);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(xml);
        return path;
    }

    // Setting the path alone is not enough. Once the counter is nonzero, accessors serve the
    // cached values, as MissingFileReadsEmptyAndIsNotReadAgain shows, so zeroing the counter makes
    // the next accessor read the new file.
    void use(const QString& path) {
        AppSettings::_setSettingsPath(path);
        AppSettings::_setInvocationCount(0);
    }

    QTemporaryDir m_folder;
};

// Every accessor maps to one key, an unknown key such as SomethingElse is ignored, and list values
// keep only their string entries.
TEST_F(AppSettingsTest, ReadsEveryKey) {
    use(writeDeployment({
        {"CMSURL", "http://127.0.0.1:8080"},
        {"VideoProxyURL", "https://videos.example.org/proxy"},
        {"LoginSecret", "test-secret-generated-here"},
        {"AutoUpdaterEnabled", true},
        {"SkipLoginEnabled", true},
        {"SkipLoginUser", "guest"},
        {"SkipLoginPassword", "guest-pass"},
        {"ManagedLoginPassword", "7mngdpW"},
        {"HtaccessUser", "web"},
        {"HtaccessPassword", "web-pass"},
        {"PageSelectionEnabled", true},
        {"StaticLocaleID", 17},
        {"TimestampSyncEnabled", true},
        {"AutoLoginWithSkipLoginUser", true},
        {"PasswordResetEnabled", true},
        {"AdditionalShareBCCRecipients", QVariantList{"a@example.org", 5, "b@example.org"}},
        {"EnableFavoriteSync", true},
        {"BiometricAuthEnabled", true},
        {"TrackingOptInPrompt", true},
        {"InstantSearchResultsEnabled", true},
        {"AppStoreHosts", QVariantList{"apps.example.com", true, "store.example.org"}},
        {"SomethingElse", "ignored"},
    }));
    EXPECT_EQ(AppSettings::cmsUrl(), QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(AppSettings::videoProxyUrl(), QStringLiteral("https://videos.example.org/proxy"));
    EXPECT_EQ(AppSettings::loginSecret(), QStringLiteral("test-secret-generated-here"));
    EXPECT_TRUE(AppSettings::autoUpdaterEnabled());
    EXPECT_TRUE(AppSettings::skipLoginEnabled());
    EXPECT_EQ(AppSettings::skipLoginUser(), QStringLiteral("guest"));
    EXPECT_EQ(AppSettings::skipLoginPassword(), QStringLiteral("guest-pass"));
    EXPECT_EQ(AppSettings::managedLoginPassword(), QStringLiteral("7mngdpW"));
    EXPECT_EQ(AppSettings::htaccessUser(), QStringLiteral("web"));
    EXPECT_EQ(AppSettings::htaccessPassword(), QStringLiteral("web-pass"));
    EXPECT_TRUE(AppSettings::pageSelectionEnabled());
    EXPECT_EQ(AppSettings::staticLocaleId(), 17);
    EXPECT_TRUE(AppSettings::timestampSyncEnabled());
    EXPECT_TRUE(AppSettings::autoLoginWithSkipLoginUser());
    EXPECT_TRUE(AppSettings::passwordResetEnabled());
    // The integer 5 is dropped and the two strings keep their original order; the true in
    // AppStoreHosts below is dropped the same way.
    EXPECT_EQ(AppSettings::additionalShareBCCRecipients(), (QStringList{"a@example.org", "b@example.org"}));
    EXPECT_TRUE(AppSettings::enableFavoriteSync());
    EXPECT_TRUE(AppSettings::biometricAuthEnabled());
    EXPECT_TRUE(AppSettings::trackingOptInPromptEnabled());
    EXPECT_TRUE(AppSettings::instantSearchResultsEnabled());
    EXPECT_EQ(AppSettings::appStoreHosts(), (QStringList{"apps.example.com", "store.example.org"}));
    // All 21 accessor calls above were served by a single parse of the file.
    EXPECT_EQ(AppSettings::_invocationCount(), 1);
}

// A relative path resolves against the folder holding the deployment file, an absolute path stands
// as written, and a value that is not a string reads as empty.
TEST_F(AppSettingsTest, TheDeviceManagementFileStandsBesideTheDeployment) {
    use(writeDeployment({{"EmmStateFile", "emm/state.json"}}));
    // For example, "emm/state.json" beside m_folder/deployment.plist becomes
    // m_folder/emm/state.json.
    EXPECT_EQ(AppSettings::emmStateFile(), m_folder.filePath(QStringLiteral("emm/state.json")));
    use(writeDeployment({{"EmmStateFile", "/var/lib/emm/state.json"}}));
    EXPECT_EQ(AppSettings::emmStateFile(), QStringLiteral("/var/lib/emm/state.json"));
    use(writeDeployment({{"EmmStateFile", 7}}));
    EXPECT_TRUE(AppSettings::emmStateFile().isEmpty());
}

// Strings are read as YES/NO or true/false words or as numbers, where any nonzero number is true:
// " +007" parses to 7 and gives true, "000" parses to 0 and gives false. Numbers are true when
// nonzero (-3 and 2.5 included). A list, an empty string or an absent key reads false.
TEST_F(AppSettingsTest, BooleanForms) {
    struct Case {
        QVariant stored;
        bool expected;
    };
    const Case cases[] = {
        {true, true},
        {false, false},
        {QStringLiteral("YES"), true},
        {QStringLiteral("yes"), true},
        {QStringLiteral("true"), true},
        {QStringLiteral("NO"), false},
        {QStringLiteral("false"), false},
        {QStringLiteral("1"), true},
        {QStringLiteral("0"), false},
        {QStringLiteral(" +007"), true},
        {QStringLiteral("000"), false},
        {QStringLiteral(""), false},
        {1, true},
        {0, false},
        {-3, true},
        {2.5, true},
        {0.0, false},
        {QVariantList{true}, false},
        {QVariant(), false},  // absent
    };
    for (const Case& c : cases) {
        // The trace names the value and its type so a failing row can be found; typeName is only
        // called on a valid variant.
        SCOPED_TRACE(c.stored.toString().toStdString() + " (" + (c.stored.isValid() ? c.stored.typeName() : "absent") +
                     ")");
        // CMSURL keeps the file a non-empty dictionary, so the absent case tests a missing key
        // rather than an empty file.
        QVariantMap values{{"CMSURL", "http://127.0.0.1"}};
        if (c.stored.isValid()) {
            values.insert(QStringLiteral("TrackingOptInPrompt"), c.stored);
        }
        use(writeDeployment(values));
        EXPECT_EQ(AppSettings::trackingOptInPromptEnabled(), c.expected);
    }
}

// Integers and numeric strings pass through, and doubles are truncated (7.9 gives 7). Booleans,
// non-numeric text, values out of range such as ±1e300, NaN and the largest unsigned 64-bit value
// all give 0.
TEST_F(AppSettingsTest, StaticLocaleForms) {
    struct Case {
        QVariant stored;
        qint64 expected;
    };
    // Numbers no id can be read as 0, as no number is.
    const Case cases[] = {{0, 0},
                          {12, 12},
                          {QStringLiteral("34"), 34},
                          {QStringLiteral("x"), 0},
                          {7.9, 7},
                          {true, 0},
                          {1e300, 0},
                          {-1e300, 0},
                          {std::numeric_limits<double>::quiet_NaN(), 0},
                          {QVariant::fromValue(std::numeric_limits<quint64>::max()), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        use(writeDeployment({{"StaticLocaleID", c.stored}}));
        EXPECT_EQ(AppSettings::staticLocaleId(), c.expected);
    }
}

// Mode names match regardless of case and surrounding spaces: " Default " gives SharedDefaultUser.
// Emm alone makes isEmmLogin true, and only SharedDefaultUser turns per-user rights off. Unknown
// text, a number or an absent key falls back to Personal.
TEST_F(AppSettingsTest, LoginModes) {
    struct Case {
        QVariant stored;
        AppSettings::LoginMode mode;
        bool emm;
        bool perUser;
    };
    const Case cases[] = {
        {QStringLiteral("emm"), AppSettings::LoginMode::Emm, true, true},
        {QStringLiteral("EMM"), AppSettings::LoginMode::Emm, true, true},
        {QStringLiteral("personal"), AppSettings::LoginMode::Personal, false, true},
        {QStringLiteral("default"), AppSettings::LoginMode::SharedDefaultUser, false, false},
        {QStringLiteral(" Default "), AppSettings::LoginMode::SharedDefaultUser, false, false},
        // Anything unclear asks for credentials.
        {QStringLiteral("open"), AppSettings::LoginMode::Personal, false, true},
        {1, AppSettings::LoginMode::Personal, false, true},
        {QVariant(), AppSettings::LoginMode::Personal, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        QVariantMap values;
        if (c.stored.isValid()) {
            values.insert(QStringLiteral("LoginMode"), c.stored);
        }
        use(writeDeployment(values));
        EXPECT_EQ(AppSettings::loginMode(), c.mode);
        EXPECT_EQ(AppSettings::isEmmLogin(), c.emm);
        EXPECT_EQ(AppSettings::perUserRightsApply(), c.perUser);
    }
}

// A missing file still counts as one read. Strings come back null, flags false, the id 0 and lists
// empty.
TEST_F(AppSettingsTest, MissingFileReadsEmptyAndIsNotReadAgain) {
    const QString path = m_folder.filePath(QStringLiteral("absent.plist"));
    use(path);
    EXPECT_TRUE(AppSettings::cmsUrl().isNull());
    EXPECT_TRUE(AppSettings::loginSecret().isNull());
    EXPECT_FALSE(AppSettings::timestampSyncEnabled());
    EXPECT_EQ(AppSettings::staticLocaleId(), 0);
    EXPECT_TRUE(AppSettings::additionalShareBCCRecipients().isEmpty());
    EXPECT_EQ(AppSettings::_invocationCount(), 1);

    // The file appearing later changes nothing until the counter is reset.
    writeDeployment({{"CMSURL", "http://127.0.0.1"}}, QStringLiteral("absent.plist"));
    EXPECT_TRUE(AppSettings::cmsUrl().isNull());
    EXPECT_EQ(AppSettings::_invocationCount(), 1);
    // Zeroing the counter is the only thing here that makes the next accessor read the file, which
    // now exists.
    AppSettings::_setInvocationCount(0);
    EXPECT_EQ(AppSettings::cmsUrl(), QStringLiteral("http://127.0.0.1"));
}

// Each case holds garbage, an empty file, a top-level array instead of a dictionary, or a hostile
// list. Each must read as an empty configuration in Personal mode, and each still counts exactly
// one read.
TEST_F(AppSettingsTest, UnreadableFilesReadEmpty) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"garbage.plist", "not a property list"},
        {"empty.plist", ""},
        {"array.plist", propertylist::toXml(QVariantList{"CMSURL", "http://x"})},
        {"nul-key.plist", hostile::nulKeyList()},
        {"nested.plist", hostile::nestedBinaryArrays()},
        {"nested-xml.plist", hostile::nestedXmlArrays()},
        {"bomb.plist", hostile::sharedReferenceBomb()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_folder.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        use(path);
        EXPECT_TRUE(AppSettings::cmsUrl().isNull());
        EXPECT_FALSE(AppSettings::enableFavoriteSync());
        EXPECT_EQ(AppSettings::loginMode(), AppSettings::LoginMode::Personal);
        EXPECT_EQ(AppSettings::_invocationCount(), 1);
    }
}

// Rewriting the same file after the first access does not change the cached value, because the
// counter was not reset.
TEST_F(AppSettingsTest, ValuesStayFixedOnceRead) {
    const QString path = writeDeployment({{"CMSURL", "http://127.0.0.1:1"}});
    use(path);
    EXPECT_EQ(AppSettings::cmsUrl(), QStringLiteral("http://127.0.0.1:1"));
    writeDeployment({{"CMSURL", "http://127.0.0.1:2"}});
    EXPECT_EQ(AppSettings::cmsUrl(), QStringLiteral("http://127.0.0.1:1"));
}

// Unlike _setSettingsPath, setDeploymentPath makes the next accessor read the new file without the
// counter being touched, and deploymentPath reports the path that was set.
TEST_F(AppSettingsTest, DeploymentPathRereads) {
    AppSettings::setDeploymentPath(writeDeployment({{"CMSURL", "http://127.0.0.1:1"}}, QStringLiteral("one.plist")));
    EXPECT_EQ(AppSettings::cmsUrl(), QStringLiteral("http://127.0.0.1:1"));
    const QString two = writeDeployment({{"CMSURL", "http://127.0.0.1:2"}}, QStringLiteral("two.plist"));
    AppSettings::setDeploymentPath(two);
    EXPECT_EQ(AppSettings::deploymentPath(), two);
    EXPECT_EQ(AppSettings::cmsUrl(), QStringLiteral("http://127.0.0.1:2"));
}

// An empty deployment path falls back to AppSettings.plist inside the ResourceBundle directory.
TEST_F(AppSettingsTest, FindsTheShippedFileNextToTheProgram) {
    const QString bundle = m_folder.filePath(QStringLiteral("bundle"));
    ASSERT_TRUE(QDir().mkpath(bundle));
    writeDeployment({{"CMSURL", "http://127.0.0.1:3"}}, QStringLiteral("bundle/AppSettings.plist"));
    ResourceBundle::setDirectory(bundle);
    AppSettings::setDeploymentPath(QString());
    EXPECT_EQ(AppSettings::deploymentPath(), bundle + QStringLiteral("/AppSettings.plist"));
    EXPECT_EQ(AppSettings::cmsUrl(), QStringLiteral("http://127.0.0.1:3"));
}

// The file the emulator writes for the demo must read as it means.
TEST_F(AppSettingsTest, ReadsTheEmulatorsDeployment) {
    use(writeDeployment({
        {"CMSURL", "http://127.0.0.1:45678"},
        {"LoginSecret", "0123456789abcdef"},
        {"LoginMode", "personal"},
        {"SkipLoginEnabled", false},
        {"AutoLoginWithSkipLoginUser", false},
        {"PageSelectionEnabled", true},
        {"TimestampSyncEnabled", true},
        {"PasswordResetEnabled", true},
        {"EnableFavoriteSync", true},
        {"BiometricAuthEnabled", false},
        {"TrackingOptInPrompt", true},
        {"InstantSearchResultsEnabled", true},
        {"AutoUpdaterEnabled", false},
    }));
    EXPECT_EQ(AppSettings::cmsUrl(), QStringLiteral("http://127.0.0.1:45678"));
    EXPECT_EQ(AppSettings::loginSecret(), QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(AppSettings::loginMode(), AppSettings::LoginMode::Personal);
    EXPECT_FALSE(AppSettings::skipLoginEnabled());
    EXPECT_TRUE(AppSettings::pageSelectionEnabled());
    EXPECT_TRUE(AppSettings::timestampSyncEnabled());
    EXPECT_TRUE(AppSettings::trackingOptInPromptEnabled());
    EXPECT_FALSE(AppSettings::biometricAuthEnabled());
    // SkipLoginUser is absent from this file, so its accessor gives a null string, not merely an
    // empty one.
    EXPECT_TRUE(AppSettings::skipLoginUser().isNull());
}

// The three OCR keys read as plain strings, and a dictionary without them gives empty results.
TEST_F(AppSettingsTest, ReadsTheOcrAccount) {
    use(writeDeployment({{"OCRURL", "https://ocr.example"},
                         {"OCRApplicationID", "FairAccount"},
                         {"OCRPassword", "generated-for-the-test"}}));
    EXPECT_EQ(AppSettings::ocrUrl(), "https://ocr.example");
    EXPECT_EQ(AppSettings::ocrApplicationId(), "FairAccount");
    EXPECT_EQ(AppSettings::ocrPassword(), "generated-for-the-test");
    use(writeDeployment({}, QStringLiteral("empty.plist")));
    EXPECT_TRUE(AppSettings::ocrUrl().isEmpty());
    EXPECT_TRUE(AppSettings::ocrPassword().isEmpty());
}

// Reads the AppSettings.plist from the build's resources folder. The credential fields must be
// empty, the login mode must fall back to Personal and no static locale may be set.
TEST_F(AppSettingsTest, ShippedDemoDeploymentHoldsNoSecret) {
    use(buildpaths::resources() + QStringLiteral("/AppSettings.plist"));
    EXPECT_EQ(AppSettings::cmsUrl(), QStringLiteral("http://127.0.0.1"));
    EXPECT_TRUE(AppSettings::loginSecret().isEmpty());
    EXPECT_TRUE(AppSettings::skipLoginPassword().isEmpty());
    EXPECT_TRUE(AppSettings::htaccessPassword().isEmpty());
    EXPECT_TRUE(AppSettings::ocrPassword().isEmpty());
    EXPECT_EQ(AppSettings::loginMode(), AppSettings::LoginMode::Personal);
    EXPECT_EQ(AppSettings::staticLocaleId(), 0);
    EXPECT_TRUE(AppSettings::timestampSyncEnabled());
}

}  // namespace
