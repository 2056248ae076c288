/*
 * Keeps one document's bookmarks as a list of caption and page maps, stored under "bookmark_" plus
 * the identifier in the given defaults, or in the standard ones when none were given. readEntries
 * fills the m_dataSource cache from the store on first use. addEntry and removeEntry change a copy
 * of that list, and store writes the result to both the cache and the defaults. Changing the
 * identifier empties the cache, so the next read loads the other document's list.
 */
#include "QVPDFKit/QVPDFBookmarkDataSource.h"

#include "platform/core/UserDefaults.h"

#include <algorithm>

QVPDFBookmarkDataSource::QVPDFBookmarkDataSource() = default;

QVPDFBookmarkDataSource::QVPDFBookmarkDataSource(const QString& identifier, core::UserDefaults* defaults)
    : m_identifier(identifier), m_defaults(defaults) {}

QVPDFBookmarkDataSource::~QVPDFBookmarkDataSource() = default;

void QVPDFBookmarkDataSource::setIdentifier(const QString& identifier) {
    if (identifier != m_identifier) {
        m_identifier = identifier;
        // The cache belonged to the other document.
        m_dataSource.clear();
    }
}

QString QVPDFBookmarkDataSource::storageKey() const {
    return QString::fromLatin1(kKeyPrefix) + m_identifier;
}

core::UserDefaults& QVPDFBookmarkDataSource::defaults() const {
    return m_defaults ? *m_defaults : core::UserDefaults::standard();
}

// An empty cache counts as unread, so a document without bookmarks is read from the defaults again
// on every call.
QVariantList QVPDFBookmarkDataSource::readEntries() {
    if (m_dataSource.isEmpty()) {
        m_dataSource.clear();
        // Only well-formed entries reach the list: the stored value may have been written by anyone.
        for (const QVariant& value : defaults().value(storageKey()).toList()) {
            const QVariantMap entry = value.toMap();
            if (entry.value(QString::fromLatin1(kCaptionKey)).canConvert<QString>() && pageOf(entry) > 0) {
                m_dataSource.append(entry);
            }
        }
    }
    return m_dataSource;
}

void QVPDFBookmarkDataSource::addEntry(const QVariantMap& entry) {
    QVariantList entries = readEntries();
    entries.append(entry);
    store(entries);
}

void QVPDFBookmarkDataSource::removeEntry(const QVariantMap& entry) {
    QVariantList entries = readEntries();
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const QVariant& stored) { return sameEntry(stored.toMap(), entry); }),
                  entries.end());
    store(entries);
}

void QVPDFBookmarkDataSource::store(const QVariantList& entries) {
    m_dataSource = entries;
    // The defaults write their file at once after every change; a failed write stays in their lastError().
    defaults().setValue(storageKey(), entries);
}

QVariantMap QVPDFBookmarkDataSource::makeEntry(const QString& caption, int page) {
    return {{QString::fromLatin1(kCaptionKey), caption}, {QString::fromLatin1(kPageKey), page}};
}

// The value goes through text, so numbers and strings read alike: 12, "12" and " 12 " all give 12.
// A missing key or "x" gives 0, which readEntries takes as malformed.
int QVPDFBookmarkDataSource::pageOf(const QVariantMap& entry) {
    bool ok = false;
    const int page = entry.value(QString::fromLatin1(kPageKey)).toString().trimmed().toInt(&ok);
    return ok ? page : 0;
}

bool QVPDFBookmarkDataSource::sameEntry(const QVariantMap& a, const QVariantMap& b) {
    return a.value(QString::fromLatin1(kCaptionKey)).toString() ==
               b.value(QString::fromLatin1(kCaptionKey)).toString() &&
           pageOf(a) == pageOf(b);
}
