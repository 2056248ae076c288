#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <vector>

class Beacon;
class Bookmark;
class CustomerLocation;
class CustomerLocationGroup;
class FileCategory;
class FileSorting;
class FileState;
class Locale;
class QRCode;
class Resource;
class ShareFile;
class ShareLink;
class Thumbnail;
class User;

namespace dispatch {
class Clock;
}

// One document of the content server: a single record per cmsID, shared by every locale and user.
class File final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute {
        kCmsID,
        kTitle,
        kFileURL,
        kFilePath,
        kMimeType,
        kSize,
        kOrientation,
        kFormFactor,
        kCreated,
        kModified,
        kPublishStart,
        kPublishEnd,
        kHighlightStart,
        kHighlightEnd,
        kHighlight,
        kShareable,
        kMetatags,
        kNeedsReadConfirmation,
        kDidSendReadConfirmation,
        kConfirmationDate,
        kDownloaded,
        kUpdateAvailable,
        kPosition,
    };
    enum Relation {
        kCategories,
        kLocales,
        kUsers,
        kFileStates,
        kFileSortings,
        kThumbnail,
        kResources,
        kShareFiles,
        kBookmarks,
        kBeacons,
        kCustomers,
        kCustomerGroups,
        kQrcodes,
    };

    static QString entityName();
    // Its factory makes File objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    std::optional<qint64> cmsID() const;
    void setCmsID(std::optional<qint64> value);
    QString title() const;
    void setTitle(const QString& value);

    // Server location of the document file.
    QString fileURL() const;
    void setFileURL(const QString& value);

    // Relative to the app container; empty while there is no downloaded copy.
    QString filePath() const;
    void setFilePath(const QString& value);

    QString mimeType() const;
    void setMimeType(const QString& value);

    // Bytes.
    qint64 size() const;
    void setSize(qint64 value);

    qint64 orientation() const;
    void setOrientation(qint64 value);
    qint64 formFactor() const;
    void setFormFactor(qint64 value);
    QDateTime created() const;
    void setCreated(const QDateTime& value);
    QDateTime modified() const;
    void setModified(const QDateTime& value);
    QDateTime publishStart() const;
    void setPublishStart(const QDateTime& value);
    QDateTime publishEnd() const;
    void setPublishEnd(const QDateTime& value);
    QDateTime highlightStart() const;
    void setHighlightStart(const QDateTime& value);
    QDateTime highlightEnd() const;
    void setHighlightEnd(const QDateTime& value);
    bool highlight() const;
    void setHighlight(bool value);
    bool shareable() const;
    void setShareable(bool value);

    // The server's keywords joined by ","; empty when there are none.
    QString metatags() const;
    void setMetatags(const QString& value);

    bool needsReadConfirmation() const;
    void setNeedsReadConfirmation(bool value);
    bool didSendReadConfirmation() const;
    void setDidSendReadConfirmation(bool value);
    QDateTime confirmationDate() const;
    void setConfirmationDate(const QDateTime& value);
    bool downloaded() const;
    void setDownloaded(bool value);
    bool updateAvailable() const;
    void setUpdateAvailable(bool value);

    // Kept for old stores only: shelves order documents by FileState::position.
    qint64 position() const;
    void setPosition(qint64 value);

    std::vector<FileCategory*> categories() const;
    void addCategoriesObject(FileCategory* value);
    void removeCategoriesObject(FileCategory* value);
    std::vector<Locale*> locales() const;
    void addLocalesObject(Locale* value);
    void removeLocalesObject(Locale* value);
    std::vector<User*> users() const;
    void addUsersObject(User* value);
    void removeUsersObject(User* value);
    std::vector<FileState*> fileStates() const;
    void addFileStatesObject(FileState* value);
    void removeFileStatesObject(FileState* value);
    std::vector<FileSorting*> fileSortings() const;
    void addFileSortingsObject(FileSorting* value);
    void removeFileSortingsObject(FileSorting* value);
    Thumbnail* thumbnail() const;
    void setThumbnail(Thumbnail* value);
    std::vector<Resource*> resources() const;
    void addResourcesObject(Resource* value);
    void removeResourcesObject(Resource* value);
    std::vector<ShareFile*> shareFiles() const;
    void addShareFilesObject(ShareFile* value);
    void removeShareFilesObject(ShareFile* value);
    std::vector<Bookmark*> bookmarks() const;
    void addBookmarksObject(Bookmark* value);
    void removeBookmarksObject(Bookmark* value);
    std::vector<Beacon*> beacons() const;
    void addBeaconsObject(Beacon* value);
    void removeBeaconsObject(Beacon* value);
    std::vector<CustomerLocation*> customers() const;
    void addCustomersObject(CustomerLocation* value);
    void removeCustomersObject(CustomerLocation* value);
    std::vector<CustomerLocationGroup*> customerGroups() const;
    void addCustomerGroupsObject(CustomerLocationGroup* value);
    void removeCustomerGroupsObject(CustomerLocationGroup* value);
    std::vector<QRCode*> qrcodes() const;
    void addQrcodesObject(QRCode* value);
    void removeQrcodesObject(QRCode* value);

    // Record operations (FileLookup.cpp). A missing context means the main context.

    // The document with cmsID `id` in any locale (one record serves every locale), created when missing, with
    // `locale` added to its locales; saved, unless an import batch of the context's thread covers it (then the
    // batch saves). Find, create and save run under the import lock (ImportBatch.h), so concurrent imports never
    // create two records for one id. nullptr without an id or a locale. The shorter forms take the
    // current locale and the main context.
    static File* fileWithId(std::optional<qint64> id);
    static File* fileWithId(std::optional<qint64> id, Locale* locale);
    static File* fileWithId(std::optional<qint64> id, Locale* locale, store::Context* context);

    // The state of the document for `user` (nullptr: the current user of the context), created and saved (by the
    // import batch that covers the context, if any) when the document has none; nullptr when there is no such user.
    FileState* addFileStateForUser(User* user = nullptr, store::Context* context = nullptr);

    // ---- Server JSON (FileImport.cpp). The mappers never save: the importer that calls them saves. ----

    // Copies a document of a file list. When the record already has a modification time and the answer brings
    // another one, every user's read mark goes; when the location changed too, or the document comes through the
    // sharepoint proxy (whose location stays the same for new versions), the stored copy and the cover are
    // dropped (deleteFile) so that the next sync downloads the new version.
    void setProperties(const nlohmann::json& properties);
    // Whether setProperties(properties) drops the stored copy and the cover, which announces the deletion on the
    // main thread and waits for it.
    bool dropsStoredCopy(const nlohmann::json& properties) const;
    void setHighlightState(bool highlight);
    // Fills the document's cover from `properties`, creating it in `context` when the document has none.
    void addThumbnailWithProperties(const nlohmann::json& properties, store::Context* context = nullptr);
    // Replaces every media asset of the document (their stored files go) by the assets of the array `assets`.
    void addResourcesWithProperties(const nlohmann::json& assets, store::Context* context = nullptr);
    // Each replaces the members of one relation by the records of `context` whose cmsID is in the array of id
    // texts `ids`, in order; ids that are not text or have no record are skipped, and the records themselves stay.
    void addBeaconsWithIDs(const nlohmann::json& ids, store::Context* context = nullptr);
    void addCustomersWithIDs(const nlohmann::json& ids, store::Context* context = nullptr);
    void addCustomerGroupsWithIDs(const nlohmann::json& ids, store::Context* context = nullptr);
    void addQRCodesWithIDS(const nlohmann::json& ids, store::Context* context = nullptr);
    // "<cmsID>_<current user name>", the id of the current user's drawing file of the document; empty without
    // cmsID.
    QString getUserRedliningId() const;

    // ---- Deletion (FileDeletion.cpp). Files on disk go with their records; nothing here saves unless said. ----

    // Delivered on the main thread before deleteFile changes anything. The object is the document's
    // store::ObjectID; userInfo[fileDeletionCmsIDKey()] its cmsID (missing when it has none). A record is never
    // handed over, since the deleting context may belong to another thread.
    static QString fileDeletionNotification();  // "FileDeletionEvent"
    static QString fileDeletionCmsIDKey();      // "cmsID"

    // For a worker that deletes many documents at once: announces the deletion of `files` (records of the calling
    // thread's context) in one visit of the main thread instead of one visit per document. While the notice lives,
    // the deletions of those documents on this thread announce nothing more; it deletes nothing itself.
    class DeletionNotice {
    public:
        explicit DeletionNotice(const std::vector<File*>& files);
        ~DeletionNotice();
        DeletionNotice(const DeletionNotice&) = delete;
        DeletionNotice& operator=(const DeletionNotice&) = delete;

    private:
        std::vector<store::ObjectID> m_ids;
    };

    // Runs withdrawFromCurrentUser, then removes the stored copy and asset files even when other users still had a live
    // state: with the record gone nothing would ever remove them. While another record of the same cmsID stays
    // (a duplicate being merged into it), the files that one uses stay: every drawing file of the document, a
    // stored copy or asset file at the same place; the record's link-basket items still go.
    void prepareForDeletion() override;

    // The current user removes the document from the device (to free storage, or for a new version): announces
    // fileDeletionNotification(), soft-deletes the user's state, and when no other user keeps a live state turns
    // downloaded and updateAvailable off and removes the stored copy (clearing filePath) and the asset files. What
    // the user made stays: the drawing file and the link-basket items come back with the document when it is
    // downloaded again. Called on a worker, it waits for the main thread to take the notification, so the caller
    // must not hold anything that the main thread may be waiting for.
    void deleteFile();
    // The server withdrew the document from the current user (or its record goes): deleteFile, and with it the
    // user's drawing file and every link-basket item of the document.
    void withdrawFromCurrentUser();
    // The server deleted the document: it leaves the device for every user at once, not only for the current one.
    // Announces fileDeletionNotification() once, removes every user's drawing file of the document, then deletes
    // the record in its context; its deletion takes the stored copy, the asset files, every user's state and every
    // link-basket item (with its copy and drawing) along. Not saved.
    void withdrawFromAllUsers();
    // The stored copy is unusable: every user's state is live again, both flags go off, the file at filePath is
    // removed (the path stays) and the record's context is saved.
    void deleteForAllUsers();
    // Removes the current user's drawing file of the document; other users' drawings stay.
    void deleteRedliningFiles();
    // Removes the drawing file of the document of every user of the device.
    void deleteRedliningFilesOfAllUsers();
    // Deletes every link-basket item of the document, of any user, with their files.
    void deleteShareFiles();
    // Removes the stored files of the media assets; the records and their paths stay.
    void deleteResources();
    // The sync screen's "delete all": deleteFile of each document of the current user in `context` that is stored
    // for that user, `batchSize` documents at a time. A batch's removals are announced to the main thread in one
    // visit and saved in one transaction, and its copies go once that save succeeded. Stops at the first batch the
    // store refuses, leaving it and the rest stored, and answers false. Call it on the thread of `context`.
    static bool deleteStoredCopiesOfCurrentUser(store::Context& context, std::size_t batchSize);
    // Takes the document off its covers (a cover left without documents is deleted with its images), then
    // deleteFile.
    void deleteWithThumbnails();
    // When no user has the document any more, removes its folder "<Documents>/<cmsID>".
    void deleteStoreFolder();

    // The importers' way to let a list drop a document: after taking it out of a category (or the highlights),
    // it is deleted in its context only when no category other than `leaving` lists it and it is not a
    // highlight, so that a document another category still shows keeps the users' favourites, copy and
    // drawings. Answers whether it was deleted. `drawings` says whose drawing files go with it: the current
    // user's (its deletion hook), or, when the server deleted the category that held it, every user's
    // (withdrawFromAllUsers), unless a duplicate record of the document stays.
    enum class DrawingsGo { OfCurrentUser, OfAllUsers };
    bool deleteIfUnlisted(const FileCategory* leaving = nullptr, DrawingsGo drawings = DrawingsGo::OfCurrentUser);

private:
    // Whether `newModified` (invalid: none) replaces a stored modification time with another one.
    bool isNewVersion(const QDateTime& newModified) const;
    // The other records of this document's cmsID in the same context that are not deleted.
    std::vector<const File*> liveTwins() const;
    // The deletion of a duplicate: announces it and removes only what none of `twins` uses.
    void releaseFilesKeptBy(const std::vector<const File*>& twins);

public:
    // ---- Queries (FileQueries.cpp). Read-only, except resetReadConfirmation. A missing context means the main
    // context. ----

    // The document's state for `user` (nullptr: the current user of the context) as that context sees it;
    // nullptr when the document has none for that user.
    FileState* fileStateForUser(User* user, store::Context* context = nullptr) const;
    FileState* fileStateForCurrentUser() const;
    FileState* fileStateForCurrentUserInContext(store::Context* context) const;

    // The highlights that the current user may see in the current locale, in fetch order; empty while there is
    // no current user or locale.
    static std::vector<File*> getHighlightFiles();
    static std::vector<File*> getHighlightFilesInContext(store::Context* context);

    // Bytes a download of the document needs, from the stored sizes only: the document, a fixed share of the
    // cover (the device keeps a scaled copy, not the original) and every media asset.
    quint64 completeFileSize() const;
    // 0 once downloaded; otherwise completeFileSize.
    quint64 usedDiskSpace() const;
    // Whether filePath names a non-empty file inside the container: a copy that can be shown as it is.
    bool hasStoredCopy() const;

    bool isHighlight() const;
    // By the extension of fileURL (any case), else by the MIME type.
    bool isPDFFile() const;
    // The kind of document by the extension of fileURL: audio, video and image names in the UI language, a fixed
    // name for the office and text formats, otherwise the extension capitalised ("" without one).
    QString getFileTypeString() const;

    // Forgets the read confirmation; not saved, the caller saves.
    void resetReadConfirmation();

    // ---- Signed share links (FileShareURL.cpp). Main thread. ----

    // The signed address by which a recipient opens the document:
    //   <server>/api2/share/<locale id>/<document id>/<time>/<user id>/<signature>/<uuid>
    // with the server address as configured, the current content locale's id, the document's cmsID, the signing
    // time in whole seconds since 1970 (UTC) as a 32-bit number, the current user's cmsID, the signature (128
    // lower-case hex digits: HMAC-SHA512 keyed with the app secret over the locale id, document id, time, user id
    // and the user's secret run together) and a fresh uuid (32 lower-case hex digits) that is not signed.
    //
    // With `link`, the link records the uuid and the address, and its context is saved before the call returns (a
    // failed save is logged and the address is returned all the same).
    //
    // An empty address means that the link could not be signed: without a current content locale, a current user
    // with an id and a secret, a document id, the server address or the app secret the message would be partial,
    // and a partial message is never signed. Then `link` is left untouched and nothing is saved; callers treat an
    // empty address as an error. No secret is ever logged.
    QString shareURLWithShareLink(ShareLink* link);
    // shareURLWithShareLink without a link: an address with a fresh uuid that nothing records; the store is left
    // alone.
    QString shareURL();

    // The source of "now" for the signing time; nullptr returns to the system clock.
    static void setShareURLClock(dispatch::Clock* clock);

private:
    // The signature of `message` as 128 lower-case hex digits, keyed with the app secret.
    static QString _hmacString(const QString& message);
    // A new random uuid as 32 lower-case hex digits.
    static QString _createUUID();
};
