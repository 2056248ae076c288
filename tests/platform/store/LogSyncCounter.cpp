/*
 * Puts a counting layer between SQLite and its default file system layer: each file opened through
 * it is wrapped, every call is passed on to the real file, and a sync of a file opened as a
 * write-ahead log raises a global counter and runs the optional observer first. The constructor
 * builds the layer once from a copy of the default layer, replacing only open and the per-file
 * size, and makes it the default; the destructor puts the real layer back. Counter and observer
 * live in globals because SQLite calls the file methods as plain functions with no pointer back to
 * a LogSyncCounter.
 */
#include "tests/platform/store/LogSyncCounter.h"

#include <sqlite3.h>

#include <atomic>

namespace storetest {

namespace {

// Atomic because syncs happen on whatever thread writes.
std::atomic<int> g_logSyncs = 0;
sqlite3_vfs* g_real = nullptr;
std::function<void()> g_onSync;

// A file of the real layer, with a note whether it is a write-ahead log.
struct CountingFile {
    // base comes first, so a CountingFile and the sqlite3_file pointer SQLite hands over share one
    // address.
    sqlite3_file base;
    bool log;
    // The real layer's file object sits right after the wrapper in the same allocation, which the
    // enlarged szOsFile makes room for.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

CountingFile* counting(sqlite3_file* file) {
    return reinterpret_cast<CountingFile*>(file);
}

int closeFile(sqlite3_file* f) {
    return counting(f)->real()->pMethods->xClose(counting(f)->real());
}
int readFile(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return counting(f)->real()->pMethods->xRead(counting(f)->real(), buffer, amount, offset);
}
int writeFile(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    return counting(f)->real()->pMethods->xWrite(counting(f)->real(), buffer, amount, offset);
}
int truncateFile(sqlite3_file* f, sqlite3_int64 size) {
    return counting(f)->real()->pMethods->xTruncate(counting(f)->real(), size);
}
// Only files flagged as write-ahead logs at open count, and the observer runs before the real
// sync.
int syncFile(sqlite3_file* f, int flags) {
    if (counting(f)->log) {
        ++g_logSyncs;
        if (g_onSync) {
            g_onSync();
        }
    }
    return counting(f)->real()->pMethods->xSync(counting(f)->real(), flags);
}
int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    return counting(f)->real()->pMethods->xFileSize(counting(f)->real(), size);
}
int lockFile(sqlite3_file* f, int level) {
    return counting(f)->real()->pMethods->xLock(counting(f)->real(), level);
}
int unlockFile(sqlite3_file* f, int level) {
    return counting(f)->real()->pMethods->xUnlock(counting(f)->real(), level);
}
int checkReservedLock(sqlite3_file* f, int* out) {
    return counting(f)->real()->pMethods->xCheckReservedLock(counting(f)->real(), out);
}
int fileControl(sqlite3_file* f, int op, void* arg) {
    return counting(f)->real()->pMethods->xFileControl(counting(f)->real(), op, arg);
}
int sectorSize(sqlite3_file* f) {
    return counting(f)->real()->pMethods->xSectorSize(counting(f)->real());
}
int deviceCharacteristics(sqlite3_file* f) {
    return counting(f)->real()->pMethods->xDeviceCharacteristics(counting(f)->real());
}
int shmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return counting(f)->real()->pMethods->xShmMap(counting(f)->real(), region, size, extend, out);
}
int shmLock(sqlite3_file* f, int offset, int n, int flags) {
    return counting(f)->real()->pMethods->xShmLock(counting(f)->real(), offset, n, flags);
}
void shmBarrier(sqlite3_file* f) {
    counting(f)->real()->pMethods->xShmBarrier(counting(f)->real());
}
int shmUnmap(sqlite3_file* f, int deleteFlag) {
    return counting(f)->real()->pMethods->xShmUnmap(counting(f)->real(), deleteFlag);
}

// Version 2 includes the shared-memory methods; xFetch and xUnfetch belong to version 3 and stay
// null.
const sqlite3_io_methods kMethods = {
    2,          closeFile,         readFile,    writeFile,  truncateFile,          syncFile, fileSize, lockFile,
    unlockFile, checkReservedLock, fileControl, sectorSize, deviceCharacteristics, shmMap,   shmLock,  shmBarrier,
    shmUnmap,   nullptr,           nullptr};

int openFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    CountingFile* wrapper = counting(file);
    // pMethods stays null unless the real open succeeded and set methods, so SQLite never routes
    // calls through the wrapper to a real file without methods.
    wrapper->base.pMethods = nullptr;
    wrapper->log = (flags & SQLITE_OPEN_WAL) != 0;
    const int result = g_real->xOpen(g_real, name, wrapper->real(), flags, outFlags);
    if (result == SQLITE_OK && wrapper->real()->pMethods) {
        wrapper->base.pMethods = &kMethods;
    }
    return result;
}

}  // namespace

namespace {

// Never freed: a store keeps connections opened through the layer after the counter is gone, and they use it.
sqlite3_vfs& layer() {
    // Starts zeroed and is static, so it outlives every counter.
    static sqlite3_vfs vfs{};
    return vfs;
}

}  // namespace

LogSyncCounter::LogSyncCounter() {
    // Only the first counter copies the default layer; later ones register the same layer again.
    if (!g_real) {
        g_real = sqlite3_vfs_find(nullptr);
        // The copy keeps every other function of the real layer.
        layer() = *g_real;
        layer().zName = "folioro-log-sync-counter";
        layer().szOsFile = int(sizeof(CountingFile)) + g_real->szOsFile;
        layer().xOpen = openFile;
        // Cleared since sqlite3_vfs_register links the layer into its own list.
        layer().pNext = nullptr;
    }
    g_logSyncs = 0;
    // The 1 makes the layer SQLite's default for connections opened from now on.
    sqlite3_vfs_register(&layer(), 1);
}

LogSyncCounter::~LogSyncCounter() {
    sqlite3_vfs_unregister(&layer());
    // Makes the real layer the default again.
    sqlite3_vfs_register(g_real, 1);
    // Drops the observer, so its captured state isn't run by a later counter.
    g_onSync = nullptr;
}

int LogSyncCounter::syncs() const {
    return g_logSyncs;
}

void LogSyncCounter::onSync(std::function<void()> observer) {
    g_onSync = std::move(observer);
}

}  // namespace storetest
