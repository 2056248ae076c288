#pragma once

#include <QString>
#include <QStringList>

// The deployment configuration: the values one customer's installation ships with (server address, app
// secret, shared login, feature switches). Read once from a property-list file, never written, never
// changed by the user (user-changeable settings live in SettingsManager).
//
// The file is "AppSettings.plist" among the shipped resources (ResourceBundle), unless setDeploymentPath
// names another one (the --deployment option or FOLIORO_DEPLOYMENT). A missing or unreadable file, or a
// missing key, reads as an empty text, 0 or false. Booleans may be stored as booleans, numbers or texts
// ("YES", "true", "1" read as true).
//
// All members are class-level and may be called from any thread; the first accessor call reads the file.
class AppSettings {
public:
    AppSettings() = delete;

    // Who logs in. Most code asks only isEmmLogin() or perUserRightsApply().
    enum class LoginMode {
        Personal,           // user name and password; per-user rights
        Emm,                // the managed identity the EMM SDK hands over; per-user rights
        SharedDefaultUser,  // no login screen, one shared user, no per-user rights
    };

    // Key "CMSURL": the content server's address (REST base, downloads, password reset, share links).
    static QString cmsUrl();
    // Key "VideoProxyURL": the video proxy service's base address (the video tab's channel and playlist lists).
    static QString videoProxyUrl();
    // Key "LoginSecret": the app secret sent on login calls and used to sign share links.
    static QString loginSecret();
    // Key "AutoUpdaterEnabled": read by nothing; kept so a deployment file round-trips.
    static bool autoUpdaterEnabled();
    // Key "SkipLoginEnabled": the login screen offers a login as the shared skip-login user.
    static bool skipLoginEnabled();
    // Keys "SkipLoginUser" and "SkipLoginPassword": the shared skip-login user's credentials.
    static QString skipLoginUser();
    static QString skipLoginPassword();
    // Key "ManagedLoginPassword": the password of every managed user in the EMM-managed login. A deployment secret
    // that the server of an EMM deployment expects; it is never part of the program.
    static QString managedLoginPassword();
    // Keys "HtaccessUser" and "HtaccessPassword": basic-auth credentials for web content in slideshows.
    static QString htaccessUser();
    static QString htaccessPassword();
    // Keys "OCRURL", "OCRApplicationID" and "OCRPassword": the cloud OCR service's base address and account, with
    // which business cards are read. A deployment secret; empty leaves card reading off.
    static QString ocrUrl();
    static QString ocrApplicationId();
    static QString ocrPassword();
    // Key "CACertificatesFile": PEM certificates trusted for the content server in addition to the system's, for a
    // server signed by the customer's own authority. Verification itself cannot be switched off.
    static QString caCertificatesFile();
    // Key "EmmStateFile": the file in which the device-management agent keeps what it tells the app (readiness,
    // authorisation, configuration); relative to the deployment file's folder. Empty: the agent never gets ready.
    static QString emmStateFile();
    // Key "PageSelectionEnabled": the viewer's mail and link-basket exports offer page selection.
    static bool pageSelectionEnabled();
    // Key "StaticLocaleID": a fixed content locale's cmsID for the shared default user; 0 when none.
    static qint64 staticLocaleId();
    // Key "TimestampSyncEnabled": incremental sync by stored timestamps.
    static bool timestampSyncEnabled();
    // Key "AutoLoginWithSkipLoginUser": log in as the skip-login user at start without waiting for input.
    static bool autoLoginWithSkipLoginUser();
    // Key "PasswordResetEnabled": the login screen shows its password-reset button.
    static bool passwordResetEnabled();
    // Key "AdditionalShareBCCRecipients": addresses added as blind copies to every share mail. Entries that
    // are not texts are left out.
    static QStringList additionalShareBCCRecipients();
    // Key "EnableFavoriteSync": favourite folders and relations are synced with the server.
    static bool enableFavoriteSync();
    // Key "BiometricAuthEnabled": the login screen offers biometric unlock.
    static bool biometricAuthEnabled();
    // Key "TrackingOptInPrompt": the user is asked once for tracking consent (else consent is assumed).
    static bool trackingOptInPromptEnabled();
    // Key "InstantSearchResultsEnabled": the shelf searches on every change of the search text.
    static bool instantSearchResultsEnabled();
    // Key "AppStoreHosts": host names of the app stores the deployment's users install apps from. A web link to one
    // of them leaves the in-app browser for the desktop's own handler. Entries that are not texts are left out.
    static QStringList appStoreHosts();

    // Key "LoginMode": "emm", "personal" or "default" (shared default user), case-insensitive. A missing or
    // unknown value means Personal: it asks for credentials, so a broken file never opens the app to anyone.
    static LoginMode loginMode();
    // Whether the managed identity of the EMM SDK logs in.
    static bool isEmmLogin();
    // Whether users log in as themselves (every mode but the shared default user).
    static bool perUserRightsApply();

    // The deployment file to read instead of the shipped one; an empty path returns to the shipped one. The
    // next accessor call reads the file again. Start-up calls this before anything reads the configuration.
    static void setDeploymentPath(const QString& path);
    // The file that is (or will be) read: the one set, else the shipped one; empty when there is none.
    static QString deploymentPath();

    // Test hooks. _setSettingsPath replaces the file to read (empty: back to the lookup) without rereading;
    // _setInvocationCount sets the read counter (0: the next accessor reads the file again).
    static void _setSettingsPath(const QString& path);
    static void _setInvocationCount(int count);
    static int _invocationCount();
};
