#pragma once

#include "QVPDFKit/QVPDFBookmarkDataSource.h"
#include "platform/store/ObjectID.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

class Bookmark;
class File;
class ShareFile;

namespace store {
class ManagedObject;
}

// The kit's bookmark list over the object store: the entries are the Bookmark records of one owner (a synced
// document or a link-basket copy), so they follow the owner's record and survive restarts and syncs of the user
// defaults alike. The list of entries is built once from the records and then kept in step with every change
// made through this object; each change is saved in the background, and a save error is only logged (the list
// already shows the change).
//
// A bookmark is known by its caption and page: adding one that the owner already has (stored earlier or added
// while the list is open) is refused with the "Already exists" alert. Entries read from the store carry their
// page as decimal text, entries the kit adds carry it as a number; both match the same record.
//
// The owner is held by its object id and looked up in the main context on each use, so a record deleted (or a
// store reopened) while the list is shown leaves the source empty rather than dangling.
class StoredBookmarkDataSource : public QVPDFBookmarkDataSource {
public:
    QVariantList readEntries() override;
    void addEntry(const QVariantMap& entry) override;
    void removeEntry(const QVariantMap& entry) override;

    // The owner's bookmark with this caption and page, or null.
    Bookmark* findBookmark(const QString& caption, qint64 page) const;

protected:
    explicit StoredBookmarkDataSource(store::ManagedObject* owner);

    store::ManagedObject* owner() const;
    // The owner's bookmarks in the order the relation yields them.
    virtual std::vector<Bookmark*> bookmarks() const = 0;
    // Adds `bookmark` to the owner's bookmarks.
    virtual void attach(Bookmark* bookmark) = 0;

private:
    store::ObjectID m_owner;
};

// The bookmarks of a synced document.
class CDBookmarkDataSource final : public StoredBookmarkDataSource {
public:
    // The identifier is the document's cmsID as a whole number.
    explicit CDBookmarkDataSource(File* file);
    static std::unique_ptr<CDBookmarkDataSource> initWithFile(File* file);

    File* currentFile() const;

protected:
    std::vector<Bookmark*> bookmarks() const override;
    void attach(Bookmark* bookmark) override;
};

// The bookmarks of a link-basket copy, kept apart from those of its document.
class CDBookmarkShareFileDataSource final : public StoredBookmarkDataSource {
public:
    // The identifier is the cmsID of the copy's document.
    explicit CDBookmarkShareFileDataSource(ShareFile* shareFile);
    static std::unique_ptr<CDBookmarkShareFileDataSource> initWithShareFile(ShareFile* shareFile);

    ShareFile* currentShareFile() const;

protected:
    std::vector<Bookmark*> bookmarks() const override;
    void attach(Bookmark* bookmark) override;
};
