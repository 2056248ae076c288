#pragma once

#include "platform/core/Error.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace dispatch {
class OperationQueue;
}

class Beacon;
class CustomerLocation;
class CustomerLocationGroup;
class FavoriteFolder;
class FavoriteFolderRelation;
class FavoriteRelationRemote;
class File;
class LocaleListSource;
class QRCode;
class ShareLink;
class ThemeSource;
class TimestampManager;

namespace net {
class HttpClient;
class ReachabilityMonitor;
struct Request;
struct Result;
}  // namespace net

namespace ui {
class AlertController;
}

// The one REST client of the content server.
//
// Every REST request carries the server token as the query parameter "token". The server does not answer an
// expired token with an error status: it answers 2xx with an empty body. The refreshing send (_sendRequest) takes
// such an answer as "log in again", renews the token with the stored credentials and repeats the request once with
// only the token replaced; the direct sends (the login calls, the checks, the theme) take an empty answer as a
// plain success without body.
//
// Requests may be started from any thread; every completion and error block runs on the main queue. Endpoints
// ask isReachable() first: the user's offline-mode setting, not a live network test, decides whether the app
// talks to the server.
class InterfaceManager final : public QObject {
    Q_OBJECT
public:
    using JsonBlock = std::function<void(const nlohmann::json& answer)>;
    using ErrorBlock = std::function<void(const Error& error)>;
    // A login's result: the server token and the user's secret, either of which may be missing (a refused login
    // has no token).
    using TokenBlock = std::function<void(const std::optional<QString>& token, const std::optional<QString>& secret)>;
    using VoidBlock = std::function<void()>;

    // Domain and code of the error a caller gets when the server kept refusing the token.
    static constexpr int kTokenRefreshFailedCode = 503;
    // When the re-login of a token renewal is refused or fails, the login screen takes over and the waiting
    // caller gets this code (domain "QV") instead of waiting for ever.
    static constexpr int kLoginRequiredCode = 401;
    // A request in the name of a user who has logged out (domain "QV"): it was not sent, or it was cancelled and
    // its answer dropped. Nobody is waiting for it any more, so callers show nothing for it.
    static constexpr int kLoggedOutCode = 440;
    static bool isLoggedOutError(const Error& error);
    // A request asked before a reset of the synced data began (domain "QV"): its answer was dropped, not imported,
    // since the store it was asked for is being emptied (see DataResetFence). Callers show nothing for it either.
    static constexpr int kDataResetCode = 441;
    // A list asked for another content locale than the current one (domain "QV"): the user switched the locale while
    // it was on its way, and its answer was dropped, not imported (see ContentScope). Callers show nothing for it.
    static constexpr int kLocaleSwitchedCode = 442;
    static Error localeSwitchedError();
    // Whether the answer to a request asked in content scope `scope` (ContentScope) comes too late: the user switched
    // the locale since, and anything locale-bound in it would be written into the new locale. Logs that it is dropped.
    static bool answerOfLocaleLeft(std::uint64_t scope);
    // A category's file list asked for a category that the current user does not have in the current content locale
    // (domain "QV"): one of a locale left behind, or one the server deleted. The connection is not in question.
    static constexpr int kCategoryGoneCode = 443;
    static Error categoryGoneError();
    static bool isCategoryGoneError(const Error& error);
    // Whether the error only says that an answer was dropped on purpose, by a logout, a reset of the data or a switch
    // of the content locale: nobody is to hear of it.
    static bool isDroppedAnswerError(const Error& error);

    // Made on first use from any thread, never released.
    static InterfaceManager& sharedInstance();
    ~InterfaceManager() override;

    TimestampManager& timestampManager();
    // The shared HTTP client on "<server address>/api2".
    net::HttpClient& sessionManager();
    // Sends a request that carries the user's token on the shared client. While nobody is logged in after a logout
    // it is not sent; a logout while it runs cancels it; either way the completion gets kLoggedOutCode instead of
    // an answer. A reset of the data that begins while it runs drops its answer: the completion gets kDataResetCode.
    void sendForUser(net::Request request, std::function<void(const net::Result&)> completion);

    // Offline mode is the user setting "OFFLINE_SETTINGS"/"OFFLINEMODE"; the client keeps no copy of it.
    static bool isInOfflineMode();
    static bool isReachable();
    static bool isReachableViaWLAN();
    // Writes the setting; switching offline mode off sends the read confirmations that waited for the server.
    void activeOfflineMode(bool on);
    // Asks whether to leave offline mode (when it is on) or to enter it (when the server could not be reached).
    // The block gets true when the user declined. A second question before the first is answered replaces the
    // first one's block.
    void showOfflineModeAlertWithCompletionBlock(std::function<void(bool declined)> block);
    // The alert now showing, or nullptr.
    std::shared_ptr<ui::AlertController> offlineAlert() const { return m_offlineAlert; }

    // Replaces the shared client by one on `baseUrl` and watches that host from now on.
    void setBaseURL(const QString& baseUrl);

    // Login and account requests.
    void getTokenWithUsername(const QString& username, const QString& password, TokenBlock completion,
                              ErrorBlock failure);
    void getTokenForDefaultUserWithCompletionBlock(TokenBlock completion, ErrorBlock failure);
    void corvaneLoginWithUsername(const QString& username, const QString& password, TokenBlock completion,
                                  ErrorBlock failure);
    // Every login call acts only for the login it was asked in: when a logout or another login came before its
    // answer, it writes no credentials, makes nobody current, stores no user id and fails with kLoggedOutCode.
    //
    // A login that renews an expired token of the logged-in user (the downloads renew their own). After a logout it
    // is refused, and a logout while it runs cancels it: both fail with kLoggedOutCode, so the stored
    // credentials of a user who left never open a session again.
    void renewTokenWithUsername(const QString& username, const QString& password, TokenBlock completion,
                                ErrorBlock failure);
    // Ends the session of the stored token. An empty answer (the server no longer knows that session) completes it
    // too: a logout never renews the token nor repeats itself with another one.
    void logoutWithCompletionBlock(VoidBlock completion, ErrorBlock failure);
    void forgotPasswordForUser(const QString& username, VoidBlock completion, ErrorBlock failure);
    // Never reports an error: (false, empty) unless the server answered 426 with the version it requires.
    void checkMinAppVersionForCms(std::function<void(bool updateRequired, const QString& minimumVersion)> block);
    // Never reports an error: a failure other than 404 counts as maintenance.
    void checkMaintenance(std::function<void(bool inMaintenance)> block);
    void getAPIVersionWithCompletionBlock(std::function<void(const QString& version)> completion, ErrorBlock failure);

    // Theme requests, without token.
    void getThemeWithCompletionBlock(JsonBlock completion, ErrorBlock failure);
    // A null image while offline.
    void getLogoFromPath(const QString& path, std::function<void(const QImage& image)> completion, ErrorBlock failure);
    // The theme's view of these two requests, for start-up to wire in (ThemeSource::setShared).
    static std::shared_ptr<ThemeSource> themeSource();

    // Favourite, read-confirmation and share-link requests (InterfaceManagerFavorites.cpp).
    //
    // The favourite calls fail at once with ("FavoriteSync", 100) when the deployment has favourite sync off, and
    // with ("Unreachable", 100) in offline mode; the share-link calls only with the latter. The creating calls
    // record the server's answer on the record (server id, synced flag) and save it to the store before their
    // completion runs; a failed call changes no record, so the next favourite sync sends it again. Records are
    // looked up again when the answer arrives: one deleted meanwhile is left alone.
    void createFavoriteFolderWithFolder(FavoriteFolder* folder, VoidBlock completion, ErrorBlock failure);
    // Reads the current locale's folders into the store (DataImporter::importFavoriteFoldersWithJSON).
    void getFavoriteFoldersWithCompletion(VoidBlock completion, ErrorBlock failure);
    void updateFavoriteFolder(FavoriteFolder* folder, VoidBlock completion, ErrorBlock failure);
    // The caller removes the local folder once this succeeded.
    void deleteFavoriteFolder(FavoriteFolder* folder, VoidBlock completion, ErrorBlock failure);
    // A relation without folder is sent with folder id 0 (a favourite in no folder).
    void createFavoriteRelation(FavoriteFolderRelation* relation, VoidBlock completion, ErrorBlock failure);
    // Reads the user's relations into the store (DataImporter::importFavoriteFoldersFileRelationsWithJSON).
    void importFavoriteRelationsWithCompletionBlock(VoidBlock completion, ErrorBlock failure);
    // Deletes the relation record once the server has deleted it.
    void deleteFavoriteRelation(FavoriteFolderRelation* relation, VoidBlock completion, ErrorBlock failure);
    // Offline: completes without sending, and the confirmation stays pending. Marks the file as confirmed only
    // when the server answered "success" true.
    void sendReadConfirmationForFile(File* file, VoidBlock completion, ErrorBlock failure);
    void getReadStatusForShareLink(ShareLink* link, VoidBlock completion, ErrorBlock failure);
    void createShareLink(ShareLink* link, VoidBlock completion, ErrorBlock failure);
    // The foundation's view of deleteFavoriteRelation, for start-up to wire in (FavoriteRelationRemote::setShared).
    static std::shared_ptr<FavoriteRelationRemote> favoriteRelationRemote();

    // ---- Configuration, place-bound content and lead capture (InterfaceManagerConfig.cpp,
    // InterfaceManagerLeads.cpp). ----
    //
    // Each request finishes at once, without a request, in offline mode: with the completion (holding nothing
    // where it hands an answer) except where noted. A failure is logged and goes to the error block. List
    // answers are imported on the main queue before the completion runs.

    // The content locales of the user, imported into the store; the completion follows whatever the import said.
    void getAllLocalesWithCompletionBlock(VoidBlock completion, ErrorBlock failure);
    // The locale list seen from the foundation, for start-up to wire in (LocaleListSource::setShared).
    static std::shared_ptr<LocaleListSource> localeListSource();
    // The imprint of the current locale. Without a current locale nothing is asked: the locale hook runs.
    void getImprintWithCompletionBlock(VoidBlock completion, ErrorBlock failure);
    // Registers the device for push messages: the device id and the stored push token. Without a stored push
    // token (the device's push registration failed or has not answered yet) the device id goes alone.
    void postInitConfigWithCompletionBlock(VoidBlock completion, ErrorBlock failure);
    // The video channel's settings of the current locale, handed over as they came (null while offline).
    void getYouTubeSettingsWithCompletionBlock(JsonBlock completion, ErrorBlock failure);
    // The analytics configuration: its "config" object goes to TrackingManager::setupTrackingWithConfigDict.
    void getTrackingSettingsWithCompletionBlock(VoidBlock completion, ErrorBlock failure);
    // The place lists, mirrored into the store. An answer without an "items" array changes nothing and is an
    // error of domain "Location", code -1.
    void getBeaconListWithCompletionBlock(VoidBlock completion, ErrorBlock failure);
    void getCustomerListWithCompletionBlock(VoidBlock completion, ErrorBlock failure);
    // Needs the customers imported first.
    void getCustomerGroupListWithCompletionBlock(VoidBlock completion, ErrorBlock failure);
    void getQRCodeListWithCompletionBlock(VoidBlock completion, ErrorBlock failure);
    // The documents bound to one place: the place's bindings are replaced by those the answer names (the
    // documents themselves stay). The place is looked up again in the main context when the answer arrives.
    void getFilesForBeacon(Beacon* beacon, VoidBlock completion, ErrorBlock failure);
    void getFilesForCustomer(CustomerLocation* customer, VoidBlock completion, ErrorBlock failure);
    void getFilesForCustomerGroup(CustomerLocationGroup* group, VoidBlock completion, ErrorBlock failure);
    void getFilesForQRCode(QRCode* code, VoidBlock completion, ErrorBlock failure);

    // Lead capture's reference lists: the answer's "items" as they came (null while offline).
    void getProductsWithCompletionBlock(JsonBlock completion, ErrorBlock failure);
    void getRepresentationWithCompletionBlock(JsonBlock completion, ErrorBlock failure);
    // Registers a contact report; the completion gets the server's contact id, or nothing when the answer's
    // "id" is not text holding a number. Direct send.
    void registerCustomContactsWithDict(const nlohmann::json& contact,
                                        std::function<void(std::optional<qint64> contactID)> completion,
                                        ErrorBlock failure);
    // Uploads a JPEG of a registered contact as one multipart part. Direct sends.
    void addBusinesscardForContactWithID(qint64 contactID, const QByteArray& jpeg, VoidBlock completion,
                                         ErrorBlock failure);
    void addPhotoForContactWithID(qint64 contactID, const QByteArray& jpeg, VoidBlock completion, ErrorBlock failure);

    // ---- Content requests and the category sync (InterfaceManagerContent.cpp). ----
    //
    // Every content request reads the stamps of timestampManager() and the current content locale on the main
    // thread and stores an answer's "timestamp" only after its import succeeded. An answer is imported for the
    // user, locale and stamp it was asked with: one that comes after a switch of the locale is dropped
    // (kLocaleSwitchedCode), and whether it is a complete list follows from the stamp its request sent. Completion and
    // error blocks run on the main queue; offline, each completes at once without a request.

    // What the server reports as changed since the all-files stamp. The stamp is not stored here: the sync
    // stores it only once every reported category made it into the store, so a sync that fails part-way asks
    // again for what it missed.
    struct CategoryChanges {
        // The categories whose file lists to import again: the modified ones, then the added ones.
        std::vector<qint64> categoryIDs;
        // The answer's "timestamp", null when it had none.
        QVariant timestamp;
    };
    using ChangesBlock = std::function<void(const CategoryChanges& changes)>;
    using ProgressBlock = std::function<void(double progress)>;
    // How a call of getAllFilesForSync was taken on.
    enum class SyncStart {
        Started,  // a new sync runs
        Joined,   // a sync was running: the call's blocks are called when that one ends
        Offline,  // no request: the completion ran
    };
    // Code of the error (domain "QV") a caller of a cancelled sync gets.
    static constexpr int kSyncCancelledCode = -999;

    // The category list of the current locale, imported on a background queue.
    void getCategoriesFromAPIWithCompletionBlock(VoidBlock completion, ErrorBlock failure);
    // The changes since the all-files stamp. Categories the answer deletes ("deleted": every locale; "removed":
    // the current locale) are deleted before the completion; added or modified categories bring the category
    // list up to date first. Offline: empty changes.
    void getCategoryModifiedFromAPIWithCompletionBlock(ChangesBlock completion, ErrorBlock failure);
    // The file list of one category, imported on the main queue. Main thread. A category the current user does not
    // have in the current content locale is not asked for (and one that left it while its list was on its way is not
    // imported): both fail with kCategoryGoneCode.
    void getFilesForCategoryFromAPI(const QString& categoryID, VoidBlock completion, ErrorBlock failure);
    // The highlights (the files of the category -1), imported on a background queue.
    void getHighlightsFromAPIWithCompletionBlock(VoidBlock completion, ErrorBlock failure);
    // A keyword search on the server; the found files are imported without a category.
    void searchFilesWithKeyword(const QString& keyword, VoidBlock completion, ErrorBlock failure);
    // Everything of the current locale, handed over as it came; imports nothing.
    void getAllIDsWithCompletionBlock(JsonBlock completion, ErrorBlock failure);
    // Brings every category of the current locale up to date: the first time (all-files stamp "0") the file
    // lists of all of them, afterwards those the server reports as changed. The stamp moves on only when
    // every category imported. A call while a sync runs joins it instead of importing the same lists twice.
    SyncStart getAllFilesForSync(VoidBlock completion, ProgressBlock progress, ErrorBlock failure);
    // Cancels the running sync: imports not yet started are dropped, those under way finish, no stamp moves and
    // the callers get kSyncCancelledCode. False when no sync runs.
    bool cancelAllFilesSync();
    bool isSyncingAllFiles() const;
    // The queue of the running sync's category imports (at most 4 at a time), or nullptr.
    dispatch::OperationQueue* categoryImportQueue() const;

    // The machinery of the endpoint requests.
    //
    // "<controller>/<method>/<parameter>...?token=<token>": each part is escaped as one path segment, so a
    // parameter holding "/", "?" or "#" stays one segment. The token is URL-safe as issued and goes in as is.
    static QString _pathForRestMethod(const QString& method, const QString& controller,
                                      const QStringList& parameters = {});
    // What the refreshing send makes of an empty answer, the server's word that it does not know the token (any more).
    enum class OnRefusedToken {
        Renew,  // renew the token and send the request once more
        Fail,   // the send is that repeat already: the caller gets kTokenRefreshFailedCode
        // The request only ends the session the token names, and the server has no such session: done, a success
        // without answer. Neither renewed nor repeated, so that it can never reach a session started since.
        Finish,
    };
    // The refreshing send: GET, or POST with `body` as JSON.
    void _sendRequest(const QString& path, JsonBlock completion, ErrorBlock failure,
                      std::optional<nlohmann::json> body = std::nullopt,
                      OnRefusedToken onRefusedToken = OnRefusedToken::Renew);
    // When no content locale is set: fetches the locale list, then makes the only locale current or lets the
    // user choose one of several. The completion runs without waiting for the choice.
    void _showLocaleSelectionWithCompletionBlock(VoidBlock completion, ErrorBlock failure);

    // Hooks that start-up wires to the screens, which live above this layer. Main thread.
    // Shows the login screen of the deployment's login mode (`emm`: the EMM-managed one) as the window's root.
    void setLoginScreenPresenter(std::function<void(bool emm)> presenter);
    // Presents the locale chooser over the tab bar.
    void setLocaleChooserPresenter(VoidBlock presenter);
    // Replaces the reachability monitor (tests use net::TestReachability). The monitor's state decides nothing:
    // becoming reachable only starts sending the waiting read confirmations.
    void setReachabilityMonitor(std::unique_ptr<net::ReachabilityMonitor> monitor);
    // The host being watched, and whether it is watched as an address literal.
    QString watchedHost() const { return m_watchedHost; }
    bool watchesAddress() const { return m_watchesAddress; }

    // Whether `text` is an IPv4 or IPv6 address literal.
    static bool isValidIPAddress(const QString& text);

private:
    InterfaceManager();

    // `text` percent-encoded as one path segment: "/", "?", "#" and every other reserved character are escaped.
    static QString pathSegment(const QString& text);

    void setupReachabilityNotifications();
    void _refreshTokenAndPerformPath(const QString& path, std::optional<nlohmann::json> body, JsonBlock completion,
                                     ErrorBlock failure);
    // Shows the login screen and fails every request waiting for the token.
    void reloginFailed();
    void storeLoginAnswerUser(const nlohmann::json& answer, bool personal, const QString& username,
                              const QString& password);
    // When a login request was asked: the login generation (UserSession::loginGeneration) then, and whether it renews
    // the token of the running session. Its answer acts only while no logout and no other login came since; a
    // renewal is moreover work in the user's name, which a logout cancels and which is not sent after one.
    struct LoginAsked {
        std::uint64_t generation = 0;
        bool renewal = false;
    };
    static LoginAsked askedNow(bool renewal);
    void requestPersonalToken(const LoginAsked& asked, const QString& username, const QString& password,
                              TokenBlock completion, ErrorBlock failure);
    void requestDefaultUserToken(const LoginAsked& asked, TokenBlock completion, ErrorBlock failure);
    void performPersonalLogin(const LoginAsked& asked, bool useNewLogin, const QString& username,
                              const QString& password, TokenBlock completion, ErrorBlock failure);
    // Sends a login request; the completion gets kLoggedOutCode instead of an answer that comes too late.
    void sendLogin(net::Request request, const LoginAsked& asked, std::function<void(const net::Result&)> completion);
    void sendDirect(net::Request request, std::function<void(const net::Result&)> completion);
    // The user logged out: every request sent for that user is cancelled, the category sync with it.
    void sessionEnded();

    std::unique_ptr<net::HttpClient> m_sessionManager;
    std::unique_ptr<net::ReachabilityMonitor> m_reachability;
    std::unique_ptr<TimestampManager> m_timestampManager;
    std::function<void(bool declined)> m_alertCompletionBlock;
    std::shared_ptr<ui::AlertController> m_offlineAlert;
    std::function<void(bool emm)> m_loginScreenPresenter;
    VoidBlock m_localeChooserPresenter;
    std::optional<QString> m_apiVersion;
    QString m_watchedHost;
    bool m_watchesAddress = false;

    // The category sync (InterfaceManagerContent.cpp).
    struct AllFilesSync;
    void _performCompleteCategoryImport(const std::shared_ptr<AllFilesSync>& sync);
    void _performIncrementCategoryImportWidthIds(const std::shared_ptr<AllFilesSync>& sync,
                                                 const std::vector<qint64>& ids);
    void importCategories(const std::shared_ptr<AllFilesSync>& sync, const std::vector<QString>& categoryIDs);
    void finishAllFilesSync(const std::shared_ptr<AllFilesSync>& sync, const std::optional<Error>& error);
    void deleteChangedCategories(const nlohmann::json& answer, const QString& localeID, std::uint64_t scope,
                                 std::function<void(bool deleted)> done);
    std::shared_ptr<AllFilesSync> m_allFilesSync;
    // Requests that found the token expired while a renewal runs wait for it instead of renewing again: a sync
    // has several requests in flight, and each renewal is a login.
    struct TokenWaiter {
        std::function<void(const QString& token)> retry;
        ErrorBlock failure;
    };
    std::vector<TokenWaiter> m_tokenWaiters;
    bool m_renewingToken = false;
    // The shared client's requests in flight that carry the user's token, by the client's id.
    std::set<quint64> m_userRequests;
};
