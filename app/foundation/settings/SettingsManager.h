#pragma once

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <QLatin1String>

#include <functional>

// The settings the user may change (offline mode, sync interval, saved password, ...), as a tree of groups:
//
//   { "Groups": [ { "key", "alt", "visible", "settings": [ { "key", "alt", "uitype", "value" }, ... ] }, ... ] }
//
// "uitype" is "switch" (boolean value), "stepper" (number) or "text" (a label or an action placeholder such
// as "{APP_VERSION}"). The defaults ship as the resource "DefaultSettings.plist"; the live copy is the
// writable "Default.plist", rewritten atomically after every change, beside a fingerprint copy
// "Default.plist.orig" of the defaults it was built from.
//
// When a new version ships different defaults (the MD5 of the resource differs from the fingerprint's), the
// store takes the new tree and carries the user's values of switches and steppers over into it by group and
// setting key. The merged tree is written first and the fingerprint refreshed only afterwards, so an
// interruption at any point leaves a valid settings file and, at worst, a merge that runs again at the next
// start with the same result.
//
// All members may be called from any thread. Failures are logged, never reported to callers; a missing
// value reads as an invalid QVariant (false, 0).
class SettingsManager {
public:
    // Points in the merge at which a test may interrupt it, as a crash would.
    enum class MergeStep {
        BeforeWritingMergedSettings,
        BeforeRefreshingFingerprint,
    };

    struct Options {
        QString defaultsPath;  // the shipped defaults
        QString directory;     // folder of "Default.plist" and its fingerprint; empty keeps the tree in memory
        // Test hook: answering true stops the merge at that step, leaving the files as they are then.
        std::function<bool(MergeStep)> interruptMerge;
    };

    // The app's store: defaults from ResourceBundle, files in the container's Library folder. Made on first
    // use (start-up makes that call after the container is set up) and never released.
    static SettingsManager& sharedInstance();

    // Builds a store over the given files now: creates the writable file and the fingerprint when missing,
    // loads, and merges when the defaults changed.
    explicit SettingsManager(Options options);
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    // The "value" of the setting `key` in group `group` (the last match when keys repeat); invalid when none.
    QVariant getSettingInGroup(const QString& group, const QString& key) const;
    // The same, read as a boolean or a number; a missing value gives false or 0.
    bool boolSettingInGroup(const QString& group, const QString& key) const;
    double numberSettingInGroup(const QString& group, const QString& key) const;

    // Sets "value" of every matching setting and rewrites "Default.plist" atomically (also when nothing
    // matched). A value that has no property-list form is refused and logged. False when the value was refused or
    // the file could not be written; the tree then keeps its previous values, so that readers never see a value
    // that the next start would not find.
    bool writeSettingInGroup(const QString& group, const QString& key, const QVariant& value);

    // The "Groups" array, in file order.
    QVariantList getSettingGroups() const;
    // The whole group whose "key" matches (the last one when keys repeat); empty when there is none.
    QVariantMap getSettingsForGroup(const QString& group) const;

    // Absolute path of "Default.plist", made from the defaults first when missing; empty when that fails.
    QString getPathForWritablePlist();

private:
    QString writablePathLocked() const;
    QString fingerprintPathLocked() const;
    bool ensureWritableFileLocked(bool* created);
    bool ensureFingerprintLocked(bool writableWasCreated);
    void loadLocked();
    bool defaultsChangedLocked() const;
    void mergeNewDefaultsLocked();
    bool writeTreeLocked(const QVariantMap& tree) const;

    mutable QMutex m_mutex;
    Options m_options;
    QVariantMap m_settings;  // the whole tree; the only copy readers see
};

// Group and setting keys that code reads or writes. The settings screens show whatever the tree holds.
namespace settingkeys {

inline constexpr QLatin1String kFileSharingGroup{"FILESHARING_SETTINGS"};
inline constexpr QLatin1String kSendAsFile{"SEND_AS_FILE"};
inline constexpr QLatin1String kSendMailCopy{"SEND_MAIL_COPY"};
inline constexpr QLatin1String kUnreadShareLinkReminder{"UNREAD_SHARE_LINK_REMINDER"};
inline constexpr QLatin1String kUnreadShareLinksDays{"UNREAD_SHARE_LINKS_DAYS"};

inline constexpr QLatin1String kLocationGroup{"LOCATION_SETTINGS"};
inline constexpr QLatin1String kAutoSelectLocation{"AUTO_SELECT_LOCATION"};
// Places are watched at all. The desktop has no "always" location permission to refuse, so this switch is how a
// user says no.
inline constexpr QLatin1String kLocationMonitoring{"LOCATION_MONITORING"};

inline constexpr QLatin1String kLoginGroup{"LOGIN_SETTINGS"};
inline constexpr QLatin1String kLoginSavePassword{"LOGIN_SAVE_PASSWORD"};

inline constexpr QLatin1String kLogoutGroup{"LOGOUT_SETTINGS"};
inline constexpr QLatin1String kLogoutInterval{"LOGOUT_INTERVAL"};

inline constexpr QLatin1String kOfflineGroup{"OFFLINE_SETTINGS"};
inline constexpr QLatin1String kOfflineMode{"OFFLINEMODE"};

inline constexpr QLatin1String kRedliningGroup{"REDLINING_SETTINGS"};
inline constexpr QLatin1String kAutoSaveRedlining{"AUTO_SAVE_REDLINING"};

inline constexpr QLatin1String kSyncGroup{"SYNC_SETTINGS"};
inline constexpr QLatin1String kAutoSync{"AUTO_SYNC"};
inline constexpr QLatin1String kSyncInterval{"SYNC_INTERVAL"};
inline constexpr QLatin1String kResetSync{"RESET_SYNC"};
inline constexpr QLatin1String kResetTimestamps{"RESET_TIMESTAMPS"};
inline constexpr QLatin1String kResetReadConfirmations{"RESET_READ_CONFIRMATIONS"};

inline constexpr QLatin1String kLocaleGroup{"LOCALE"};
inline constexpr QLatin1String kAlwaysAskForLocale{"ALWAYS_ASK_FOR_LOCALE"};
inline constexpr QLatin1String kCurrentLocale{"CURRENT_LOCALE"};

inline constexpr QLatin1String kTrackingGroup{"TRACKING_SETTINGS"};
inline constexpr QLatin1String kTrackingEnabled{"TRACKING_ENABLED"};

inline constexpr QLatin1String kLogGroup{"LOG"};
inline constexpr QLatin1String kLogHttpTraffic{"LOG_HTTP_TRAFFIC"};
inline constexpr QLatin1String kSendLog{"SEND_LOG"};

inline constexpr QLatin1String kVersionInfosGroup{"VERSION_INFOS"};
inline constexpr QLatin1String kAppVersion{"APP_VERSION"};

inline constexpr QLatin1String kImprintGroup{"IMPRINT"};
inline constexpr QLatin1String kImprint{"IMPRINT"};

}  // namespace settingkeys
