#include "QVPDFKit/QVPDFFileMapping.h"

#include <QFile>

#include <sys/stat.h>

#include <iterator>
#include <map>
#include <mutex>
#include <tuple>

namespace {

// What tells one file at a path from another put there later: a file renamed into place is a new inode, and one
// rewritten in place changes its size or modification time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};

    bool operator==(const FileIdentity& other) const {
        return std::tie(device, inode, size, modified.tv_sec, modified.tv_nsec) ==
               std::tie(other.device, other.inode, other.size, other.modified.tv_sec, other.modified.tv_nsec);
    }
};

FileIdentity identityOf(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

struct Entry {
    FileIdentity identity;
    std::weak_ptr<const QVPDFFileMapping> mapping;
};

// The mappings alive in this process, by path; entries whose mapping went are dropped at the next opening.
std::mutex g_mutex;
std::map<QString, Entry>& mappings() {
    static std::map<QString, Entry> byPath;
    return byPath;
}

}  // namespace

std::shared_ptr<const QVPDFFileMapping> QVPDFFileMapping::forFile(const QString& localFilePath) {
    auto file = std::make_unique<QFile>(localFilePath);
    if (!file->open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    // The identity of the file opened, not of whatever the path names a moment later.
    struct stat status {};
    if (fstat(file->handle(), &status) != 0 || status.st_size <= 0) {
        return nullptr;
    }
    const FileIdentity identity = identityOf(status);

    std::lock_guard lock(g_mutex);
    for (auto item = mappings().begin(); item != mappings().end();) {
        item = item->second.mapping.expired() ? mappings().erase(item) : std::next(item);
    }
    Entry& entry = mappings()[localFilePath];
    if (std::shared_ptr<const QVPDFFileMapping> shared = entry.mapping.lock(); shared && entry.identity == identity) {
        return shared;
    }
    const uchar* bytes = file->map(0, status.st_size);
    if (!bytes) {
        return nullptr;
    }
    std::shared_ptr<QVPDFFileMapping> mapping(new QVPDFFileMapping());
    mapping->m_data = reinterpret_cast<const char*>(bytes);
    mapping->m_size = std::size_t(status.st_size);
    // Kept open: closing the file would unmap it. It unmaps when it goes, with the last holder.
    mapping->m_file = std::move(file);
    entry = {identity, mapping};
    return mapping;
}

QVPDFFileMapping::~QVPDFFileMapping() = default;
