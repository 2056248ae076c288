#pragma once

#include "app/foundation/services/SyncControl.h"

#include <memory>

// The sync manager. So far it only sends the read confirmations that are still pending (documents the user
// confirmed as read while the server could not be told); downloads are not run here yet, so no sync is ever
// active and no document has a download error.
class SyncManager final : public SyncControl {
public:
    // One instance for the process, made on first use; the shared pointer is what start-up wires in
    // (SyncControl::setShared).
    static std::shared_ptr<SyncManager> sharedInstance();

    bool isActive() const override { return false; }
    void stop() override {}
    bool errorForFile(qint64) const override { return false; }

    // Sends the confirmation of every document, of any user and locale, that needs one, has a confirmation date
    // and was not confirmed to the server yet. A batch under way makes this do nothing; confirmations that fail
    // stay pending for the next batch. Main thread.
    void sendReadConfirmationForUnsyncedFiles() override;
    bool isSendingReadConfirmations() const { return m_sendingReadConfirmationsInProgress; }

private:
    bool m_sendingReadConfirmationsInProgress = false;
};
