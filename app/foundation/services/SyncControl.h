#pragma once

#include <QtGlobal>

#include <memory>

// What the foundation needs of the sync manager, which lives in the backend layer above it: whether a sync is
// running, and stopping it (a change of the content locale must not let a sync of the old locale go on).
// Start-up wires the sync manager in with setShared.
class SyncControl {
public:
    virtual ~SyncControl() = default;

    virtual bool isActive() const = 0;
    // Whether a reset of the synced data runs; stop() ends it too.
    virtual bool isResettingData() const { return false; }
    virtual void stop() = 0;
    // Sends the read confirmations that could not be sent while the server was out of reach.
    virtual void sendReadConfirmationForUnsyncedFiles() = 0;
    // Whether the last download of the document with this server id failed.
    virtual bool errorForFile(qint64 cmsID) const = 0;

    // The wired implementation; until one is wired, a stand-in: no sync manager exists, so none is running,
    // and a stop request is only logged.
    static std::shared_ptr<SyncControl> shared();
    // nullptr returns to the stand-in.
    static void setShared(std::shared_ptr<SyncControl> control);
};
