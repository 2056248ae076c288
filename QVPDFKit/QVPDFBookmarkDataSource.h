#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace core {
class UserDefaults;
}

// Where a document's bookmarks live. The kit keeps them in the user defaults under "bookmark_<identifier>" as an
// array of entries {"caption", "page"} in the order they were added; the app overrides the three storage
// operations to keep them in its object store. The list screen calls only those three.
class QVPDFBookmarkDataSource {
public:
    inline static constexpr char kCaptionKey[] = "caption";
    inline static constexpr char kPageKey[] = "page";
    inline static constexpr char kKeyPrefix[] = "bookmark_";

    // For subclasses, which set the identifier themselves.
    QVPDFBookmarkDataSource();
    // The kit's storage for the document `identifier`, in `defaults` (the app's shared store when none).
    explicit QVPDFBookmarkDataSource(const QString& identifier, core::UserDefaults* defaults = nullptr);
    virtual ~QVPDFBookmarkDataSource();

    QVPDFBookmarkDataSource(const QVPDFBookmarkDataSource&) = delete;
    QVPDFBookmarkDataSource& operator=(const QVPDFBookmarkDataSource&) = delete;

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier);

    // The entries as last read or written; read from the defaults while none are cached.
    virtual QVariantList readEntries();
    // Appends `entry` and stores the whole list.
    virtual void addEntry(const QVariantMap& entry);
    // Removes every entry equal to `entry` (same caption and page) and stores the list.
    virtual void removeEntry(const QVariantMap& entry);

    // An entry in the form the list screen makes.
    static QVariantMap makeEntry(const QString& caption, int page);
    // Same caption and page; a page may be a number or a string holding it.
    static bool sameEntry(const QVariantMap& a, const QVariantMap& b);
    // The page of an entry, 0 when it holds none.
    static int pageOf(const QVariantMap& entry);

protected:
    QString storageKey() const;
    core::UserDefaults& defaults() const;

    QVariantList m_dataSource;

private:
    void store(const QVariantList& entries);

    QString m_identifier;
    core::UserDefaults* m_defaults = nullptr;
};
