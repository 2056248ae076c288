/*
 * Reads the deployment property list once, under one mutex, into a Values struct, and each
 * AppSettings getter returns one field of it. The path comes from setDeploymentPath or
 * _setSettingsPath when set, else from a single resource lookup for AppSettings.plist. Each key
 * goes through a type-tolerant helper that falls back to the default on a missing or mistyped
 * value, so a broken file gives defaults and logged errors, not a failure. The invocation counter
 * decides whether the file is read again: setDeploymentPath resets it to 0, and
 * _setInvocationCount sets it.
 */
#include "app/foundation/settings/AppSettings.h"

#include "app/foundation/settings/ResourceBundle.h"
#include "platform/core/Numbers.h"
#include "platform/core/PropertyList.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QVariantMap>

namespace {

// The values as read. A struct rather than loose globals so that one reset clears all of them together.
struct Values {
    QString cmsUrl;
    QString videoProxyUrl;
    QString loginSecret;
    bool autoUpdaterEnabled = false;
    bool skipLoginEnabled = false;
    QString skipLoginUser;
    QString skipLoginPassword;
    QString managedLoginPassword;
    QString htaccessUser;
    QString htaccessPassword;
    QString ocrUrl;
    QString ocrApplicationId;
    QString ocrPassword;
    QString caCertificatesFile;
    QString emmStateFile;
    bool pageSelectionEnabled = false;
    // 0 when the key is missing, holds no whole number, or cannot be taken by numberValue.
    qint64 staticLocaleId = 0;
    bool timestampSyncEnabled = false;
    bool autoLoginWithSkipLoginUser = false;
    bool passwordResetEnabled = false;
    QStringList additionalShareBCCRecipients;
    bool enableFavoriteSync = false;
    bool biometricAuthEnabled = false;
    bool trackingOptInPromptEnabled = false;
    bool instantSearchResultsEnabled = false;
    QStringList appStoreHosts;
    AppSettings::LoginMode loginMode = AppSettings::LoginMode::Personal;
};

// The file is read on the first call from whichever thread comes first; the lock makes that safe without
// relying on start-up order.
QMutex gSettingsMutex;
Values gValues;
// readLocked reads only while this is below 1 and raises it by one after each attempt.
int gInvocationCount = 0;
QString gSettingsPath;   // set by start-up or a test; wins over the lookup
QString gLookedUpPath;   // remembered result of the resource lookup
bool gLookedUp = false;  // a missing resource is not looked for again either

// Only a string is taken. A missing key gives an empty text silently, while a value of another
// type, such as the number 5 under CMSURL, is logged and also gives an empty text.
QString textValue(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QLatin1String(key));
    if (value.typeId() == QMetaType::QString) {
        return value.toString();
    }
    if (value.isValid()) {
        LOG_WARN(QStringLiteral("Deployment key %1 is not a text; ignored").arg(QLatin1String(key)));
    }
    return {};
}

// Reads like a boolValue of the platform: numbers are true when not 0, texts when they start (after blanks,
// a sign and leading zeros) with Y, y, T, t or a digit 1 to 9.
bool boolValue(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QLatin1String(key));
    // A missing key, a date, data, list or dictionary falls to default and reads false.
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::ULongLong:
        case QMetaType::UInt:
            return value.toLongLong() != 0;
        case QMetaType::Double:
            return value.toDouble() != 0.0;
        case QMetaType::QString: {
            const QString text = value.toString();
            qsizetype i = 0;
            while (i < text.size() && text[i].isSpace()) {
                ++i;
            }
            if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
                ++i;
            }
            // Example: "  -007" skips the blanks, the sign and both zeros and stops on 7, so it
            // reads true; "000" runs out of characters and reads false, as does an empty text.
            while (i < text.size() && text[i] == QLatin1Char('0')) {
                ++i;
            }
            if (i >= text.size()) {
                return false;
            }
            const QChar c = text[i];
            return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t') ||
                   (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
        }
        default:
            return false;
    }
}

// A whole number; 0 when the file holds none, or one beyond what the setting can hold.
qint64 numberValue(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QLatin1String(key));
    switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::ULongLong:
        case QMetaType::UInt:
        case QMetaType::Double:
            // Numeric types go through core::integerValue; when it yields no value the setting is
            // 0.
            return core::integerValue<qint64>(value).value_or(0);
        case QMetaType::QString: {
            // Hand-edited deployment files often quote numbers.
            bool ok = false;
            // Example: " 42 " trims to 42, while "4.2" or "42x" fail toLongLong and give 0.
            const qint64 number = value.toString().trimmed().toLongLong(&ok);
            return ok ? number : 0;
        }
        default:
            return 0;
    }
}

// Only a list is read, and only its text entries are kept in order: ["a", 3, "b"] gives a and b.
// Any non-list value gives an empty list without a log.
QStringList textList(const QVariantMap& map, const char* key) {
    QStringList texts;
    const QVariant value = map.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QVariantList) {
        return texts;
    }
    for (const QVariant& entry : value.toList()) {
        if (entry.typeId() == QMetaType::QString) {
            texts.append(entry.toString());
        }
    }
    return texts;
}

// Matching ignores case and surrounding blanks, so " EMM " selects Emm and "Default" selects
// SharedDefaultUser. An absent key or "personal" selects Personal quietly; any other value
// present, an empty text included, also selects Personal but is logged.
AppSettings::LoginMode loginModeValue(const QVariantMap& map) {
    const QString mode = textValue(map, "LoginMode").trimmed().toLower();
    if (mode == QLatin1String("emm")) {
        return AppSettings::LoginMode::Emm;
    }
    if (mode == QLatin1String("default")) {
        return AppSettings::LoginMode::SharedDefaultUser;
    }
    if (mode != QLatin1String("personal") && map.contains(QStringLiteral("LoginMode"))) {
        LOG_WARN(QStringLiteral("Unknown deployment login mode \"%1\"; personal login is used").arg(mode));
    }
    return AppSettings::LoginMode::Personal;
}

// Caller holds gSettingsMutex. An explicit path wins; otherwise the resource lookup runs at most
// once until a path setter clears gLookedUp, and its result is reused even when empty.
QString pathToReadLocked() {
    if (!gSettingsPath.isEmpty()) {
        return gSettingsPath;
    }
    if (!gLookedUp) {
        gLookedUp = true;
        gLookedUpPath = ResourceBundle::pathForResource(QStringLiteral("AppSettings"), QStringLiteral("plist"));
    }
    return gLookedUpPath;
}

// Caller holds gSettingsMutex. It fills a fresh Values and assigns it whole at the end, so a field
// the file lacks or that fails to load gets its default, not an earlier value.
void readLocked() {
    if (gInvocationCount >= 1) {
        return;
    }
    Values values;
    const QString path = pathToReadLocked();
    if (path.isEmpty()) {
        LOG_ERROR(QStringLiteral("No deployment configuration found"));
    } else {
        Error error;
        const std::optional<QVariant> root = propertylist::readFile(path, &error);
        if (!root) {
            LOG_ERROR(QStringLiteral("Deployment configuration %1: %2").arg(path, error.logText()));
        } else if (root->typeId() != QMetaType::QVariantMap) {
            LOG_ERROR(QStringLiteral("Deployment configuration %1 is not a dictionary").arg(path));
        } else {
            const QVariantMap map = root->toMap();
            values.cmsUrl = textValue(map, "CMSURL");
            values.videoProxyUrl = textValue(map, "VideoProxyURL");
            values.loginSecret = textValue(map, "LoginSecret");
            values.autoUpdaterEnabled = boolValue(map, "AutoUpdaterEnabled");
            values.skipLoginEnabled = boolValue(map, "SkipLoginEnabled");
            values.skipLoginUser = textValue(map, "SkipLoginUser");
            values.skipLoginPassword = textValue(map, "SkipLoginPassword");
            values.managedLoginPassword = textValue(map, "ManagedLoginPassword");
            values.htaccessUser = textValue(map, "HtaccessUser");
            values.htaccessPassword = textValue(map, "HtaccessPassword");
            values.ocrUrl = textValue(map, "OCRURL");
            values.ocrApplicationId = textValue(map, "OCRApplicationID");
            values.ocrPassword = textValue(map, "OCRPassword");
            values.caCertificatesFile = textValue(map, "CACertificatesFile");
            values.emmStateFile = textValue(map, "EmmStateFile");
            // A relative name stands beside the deployment file, where an administrator keeps both.
            if (!values.emmStateFile.isEmpty() && QDir::isRelativePath(values.emmStateFile)) {
                // Example: EmmStateFile "state.plist" beside dir/AppSettings.plist becomes
                // dir/state.plist; an absolute name stays as given.
                values.emmStateFile = QFileInfo(path).dir().filePath(values.emmStateFile);
            }
            values.pageSelectionEnabled = boolValue(map, "PageSelectionEnabled");
            values.staticLocaleId = numberValue(map, "StaticLocaleID");
            values.timestampSyncEnabled = boolValue(map, "TimestampSyncEnabled");
            values.autoLoginWithSkipLoginUser = boolValue(map, "AutoLoginWithSkipLoginUser");
            values.passwordResetEnabled = boolValue(map, "PasswordResetEnabled");
            values.additionalShareBCCRecipients = textList(map, "AdditionalShareBCCRecipients");
            values.enableFavoriteSync = boolValue(map, "EnableFavoriteSync");
            values.biometricAuthEnabled = boolValue(map, "BiometricAuthEnabled");
            // The key is TrackingOptInPrompt, without "Enabled", unlike the member name.
            values.trackingOptInPromptEnabled = boolValue(map, "TrackingOptInPrompt");
            values.instantSearchResultsEnabled = boolValue(map, "InstantSearchResultsEnabled");
            values.appStoreHosts = textList(map, "AppStoreHosts");
            values.loginMode = loginModeValue(map);
            if (values.cmsUrl.isEmpty() || values.loginSecret.isEmpty()) {
                LOG_WARN(QStringLiteral("Deployment configuration %1 lacks CMSURL or LoginSecret").arg(path));
            }
        }
    }
    // Replaces all values at once, so a reread after a reset drops settings the new file lacks.
    gValues = std::move(values);
    // A file that failed to load counts as read too: the defaults stay until someone resets the counter.
    ++gInvocationCount;
}

// Takes a pointer to a Values member. Each getter locks, reads the file on first use, and returns
// a copy of that one field made while the lock is held.
template <typename Member>
auto readMember(Member member) {
    QMutexLocker lock(&gSettingsMutex);
    readLocked();
    return gValues.*member;
}

}  // namespace

QString AppSettings::cmsUrl() {
    return readMember(&Values::cmsUrl);
}
QString AppSettings::videoProxyUrl() {
    return readMember(&Values::videoProxyUrl);
}
QString AppSettings::loginSecret() {
    return readMember(&Values::loginSecret);
}
bool AppSettings::autoUpdaterEnabled() {
    return readMember(&Values::autoUpdaterEnabled);
}
bool AppSettings::skipLoginEnabled() {
    return readMember(&Values::skipLoginEnabled);
}
QString AppSettings::skipLoginUser() {
    return readMember(&Values::skipLoginUser);
}
QString AppSettings::skipLoginPassword() {
    return readMember(&Values::skipLoginPassword);
}
QString AppSettings::managedLoginPassword() {
    return readMember(&Values::managedLoginPassword);
}
QString AppSettings::htaccessUser() {
    return readMember(&Values::htaccessUser);
}
QString AppSettings::htaccessPassword() {
    return readMember(&Values::htaccessPassword);
}
QString AppSettings::ocrUrl() {
    return readMember(&Values::ocrUrl);
}
QString AppSettings::ocrApplicationId() {
    return readMember(&Values::ocrApplicationId);
}
QString AppSettings::ocrPassword() {
    return readMember(&Values::ocrPassword);
}
QString AppSettings::caCertificatesFile() {
    return readMember(&Values::caCertificatesFile);
}
QString AppSettings::emmStateFile() {
    return readMember(&Values::emmStateFile);
}
bool AppSettings::pageSelectionEnabled() {
    return readMember(&Values::pageSelectionEnabled);
}
qint64 AppSettings::staticLocaleId() {
    return readMember(&Values::staticLocaleId);
}
bool AppSettings::timestampSyncEnabled() {
    return readMember(&Values::timestampSyncEnabled);
}
bool AppSettings::autoLoginWithSkipLoginUser() {
    return readMember(&Values::autoLoginWithSkipLoginUser);
}
bool AppSettings::passwordResetEnabled() {
    return readMember(&Values::passwordResetEnabled);
}
QStringList AppSettings::additionalShareBCCRecipients() {
    return readMember(&Values::additionalShareBCCRecipients);
}
bool AppSettings::enableFavoriteSync() {
    return readMember(&Values::enableFavoriteSync);
}
bool AppSettings::biometricAuthEnabled() {
    return readMember(&Values::biometricAuthEnabled);
}
bool AppSettings::trackingOptInPromptEnabled() {
    return readMember(&Values::trackingOptInPromptEnabled);
}
bool AppSettings::instantSearchResultsEnabled() {
    return readMember(&Values::instantSearchResultsEnabled);
}
QStringList AppSettings::appStoreHosts() {
    return readMember(&Values::appStoreHosts);
}

AppSettings::LoginMode AppSettings::loginMode() {
    return readMember(&Values::loginMode);
}
bool AppSettings::isEmmLogin() {
    return loginMode() == LoginMode::Emm;
}
// True for Personal and Emm; only SharedDefaultUser gives false.
bool AppSettings::perUserRightsApply() {
    return loginMode() != LoginMode::SharedDefaultUser;
}

// Sets the path and clears both the lookup and the counter, so the next getter rereads from this
// path. An empty path falls back to the resource lookup.
void AppSettings::setDeploymentPath(const QString& path) {
    QMutexLocker lock(&gSettingsMutex);
    gSettingsPath = path;
    gLookedUp = false;
    gInvocationCount = 0;
}

// Answers the path that would be read, running the resource lookup if it has not run yet, without
// reading the file.
QString AppSettings::deploymentPath() {
    QMutexLocker lock(&gSettingsMutex);
    return pathToReadLocked();
}

// Unlike setDeploymentPath, this leaves the counter alone: values already read stay until
// _setInvocationCount lowers it below 1.
void AppSettings::_setSettingsPath(const QString& path) {
    QMutexLocker lock(&gSettingsMutex);
    gSettingsPath = path;
    gLookedUp = false;
}

// A count of 1 or more stops reading; 0 or below makes the next getter read the file again.
void AppSettings::_setInvocationCount(int count) {
    QMutexLocker lock(&gSettingsMutex);
    gInvocationCount = count;
}

int AppSettings::_invocationCount() {
    QMutexLocker lock(&gSettingsMutex);
    return gInvocationCount;
}
