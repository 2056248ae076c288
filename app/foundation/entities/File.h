#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QDateTime>
#include <QString>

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
class Thumbnail;
class User;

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
    // `locale` added to its locales; saved. Find, create and save run under a class-wide lock, so concurrent
    // imports never create two records for one id. nullptr without an id or a locale. The shorter forms take the
    // current locale and the main context.
    static File* fileWithId(std::optional<qint64> id);
    static File* fileWithId(std::optional<qint64> id, Locale* locale);
    static File* fileWithId(std::optional<qint64> id, Locale* locale, store::Context* context);

    // The state of the document for `user` (nullptr: the current user of the context), created and saved when
    // the document has none; nullptr when there is no such user.
    FileState* addFileStateForUser(User* user = nullptr, store::Context* context = nullptr);
};
