#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <vector>

class Bookmark;
class File;
class ShareLink;
class User;

// One item of a user's link basket: a whole document shared by link, or an exported selection of its pages.
class ShareFile final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kCustomTitle, kDate, kLocalPath, kExportPages, kHasRedlining, kRedliningSalt, kPretendDeletion };
    enum Relation { kFile, kUser, kLinks, kBookmarks };

    static QString entityName();
    // Its factory makes ShareFile objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    QString customTitle() const;
    void setCustomTitle(const QString& value);
    QDateTime date() const;
    void setDate(const QDateTime& value);

    // Relative path of the exported copy; empty when the whole document is shared.
    QString localPath() const;
    void setLocalPath(const QString& value);

    // Empty when the whole document is shared by link.
    QList<qint64> exportPages() const;
    void setExportPages(const QList<qint64>& value);

    bool hasRedlining() const;
    void setHasRedlining(bool value);

    // Keeps the drawing id of the exported copy unique.
    QString redliningSalt() const;
    void setRedliningSalt(const QString& value);

    // Removed from the basket, but kept while its links may still be followed.
    bool pretendDeletion() const;
    void setPretendDeletion(bool value);

    File* file() const;
    void setFile(File* value);
    User* user() const;
    void setUser(User* value);
    std::vector<ShareLink*> links() const;
    void addLinksObject(ShareLink* value);
    void removeLinksObject(ShareLink* value);
    std::vector<Bookmark*> bookmarks() const;
    void addBookmarksObject(Bookmark* value);
    void removeBookmarksObject(Bookmark* value);

    // Link-basket operations (ShareFileBasket.cpp).

    // A new item for `file` in the file's context, owned by that context's current user, dated now and titled
    // like the file. Empty `pages` share the whole document by link. Not saved.
    static ShareFile* createShareFileWithFile(File* file, const QList<qint64>& pages = {},
                                              const QString& savePath = {});
    // Hides the item from the basket, keeping it (and its sent links) in the store; saved.
    void shouldDelete();
    // Whether the whole document is shared by link.
    bool sharedViaLink() const;

    // "<redliningSalt>_<file's cmsID>_<current user name>", the id of the drawing file of the exported copy
    // (AssetDeletion.cpp); empty without a file that has a cmsID.
    QString getUserRedliningId() const;

    // ---- Deletion (AssetDeletion.cpp); not saved. ----

    void prepareForDeletion() override;
    // Removes the exported copy and its drawing file; the document's own drawing file stays.
    void deleteFile();
};
