#pragma once

#include <functional>

namespace storetest {

// A file system layer under SQLite that counts the syncs of write-ahead logs, so that tests can see when the
// store waits for the disk without cutting the power. While it lives it is SQLite's default layer: connections
// opened meanwhile go through it (those opened before do not). One at a time.
class LogSyncCounter {
public:
    LogSyncCounter();
    ~LogSyncCounter();
    LogSyncCounter(const LogSyncCounter&) = delete;
    LogSyncCounter& operator=(const LogSyncCounter&) = delete;

    // Syncs of a log since this counter was made.
    int syncs() const;
    // Runs `observer` at every sync of a log, on the syncing thread, before the sync; set before syncs start.
    void onSync(std::function<void()> observer);
};

}  // namespace storetest
