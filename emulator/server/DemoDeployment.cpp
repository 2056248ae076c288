/*
 * Builds the demo app's starting settings as a property map and writes them to `path` as an XML
 * property list. Fixed login and feature switches are set first; keys for the video proxy, the
 * managed-login password, the web credentials and the OCR account are added only when the inputs
 * supply them. The map is serialized with propertylist::toXml and then handed to writePrivateFile.
 */
#include "emulator/server/DemoDeployment.h"

#include "emulator/generate/GeneratedSettings.h"
#include "emulator/generate/PrivateFile.h"
#include "platform/core/Error.h"
#include "platform/core/PropertyList.h"

#include <QVariantMap>

namespace emulator {

namespace {

// The deployment's credentials for the web content that slideshows and videos load; empty when the content
// leaves that content open.
struct WebCredentials {
    std::string user;
    std::string password;
};

// A missing "htaccess" key, or one that is not an object, yields an empty user and password, which
// the caller reads as open web content; a missing field inside the object also reads as an empty
// string.
WebCredentials demoWebCredentials(const nlohmann::json& content) {
    const auto found = content.find("htaccess");
    if (found == content.end() || !found->is_object()) {
        return {};
    }
    return {found->value("user", std::string()), found->value("password", std::string())};
}

}  // namespace

bool writeDemoDeployment(const QString& path, const std::string& baseUrl, const nlohmann::json& content, QString* error,
                         const std::string& videoProxyUrl, const DemoOcrAccount& ocr) {
    QVariantMap settings{
        {QStringLiteral("CMSURL"), QString::fromStdString(baseUrl)},
        {QStringLiteral("LoginSecret"), QString::fromStdString(content.value("appSecret", std::string()))},
        {QStringLiteral("LoginMode"), QStringLiteral("personal")},
        {QStringLiteral("SkipLoginEnabled"), false},
        {QStringLiteral("AutoLoginWithSkipLoginUser"), false},
        {QStringLiteral("PageSelectionEnabled"), true},
        {QStringLiteral("TimestampSyncEnabled"), true},
        {QStringLiteral("PasswordResetEnabled"), true},
        {QStringLiteral("EnableFavoriteSync"), true},
        {QStringLiteral("BiometricAuthEnabled"), false},
        {QStringLiteral("TrackingOptInPrompt"), true},
        {QStringLiteral("InstantSearchResultsEnabled"), true},
        {QStringLiteral("AutoUpdaterEnabled"), false},
    };
    if (!videoProxyUrl.empty()) {
        settings.insert(QStringLiteral("VideoProxyURL"), QString::fromStdString(videoProxyUrl));
    }
    const std::string managedPassword = settings::managedLoginPassword(content);
    if (!managedPassword.empty()) {
        settings.insert(QStringLiteral("ManagedLoginPassword"), QString::fromStdString(managedPassword));
    }
    const WebCredentials web = demoWebCredentials(content);
    // Both keys are written when either one is non-empty, so a user with an empty password still
    // gets an empty HtaccessPassword entry.
    if (!web.user.empty() || !web.password.empty()) {
        settings.insert(QStringLiteral("HtaccessUser"), QString::fromStdString(web.user));
        settings.insert(QStringLiteral("HtaccessPassword"), QString::fromStdString(web.password));
    }
    // Only the URL decides: with one, the application id and password are written even when empty;
    // without one, none of the three keys is written.
    if (!ocr.url.empty()) {
        settings.insert(QStringLiteral("OCRURL"), QString::fromStdString(ocr.url));
        settings.insert(QStringLiteral("OCRApplicationID"), QString::fromStdString(ocr.applicationId));
        settings.insert(QStringLiteral("OCRPassword"), QString::fromStdString(ocr.password));
    }
    Error plistError;
    const QByteArray xml = propertylist::toXml(settings, &plistError);
    // An empty XML result counts as failure, and the message comes from plistError.
    if (xml.isEmpty()) {
        *error = plistError.description;
        return false;
    }
    // The write's own result and error message become this function's result.
    return writePrivateFile(path, xml, error);
}

}  // namespace emulator
