#include "app/foundation/services/SyncControl.h"

#include "app/foundation/services/ServiceSlot.h"
#include "platform/log/Log.h"

namespace {

class SyncControlStandIn final : public SyncControl {
public:
    bool isActive() const override { return false; }
    void stop() override { LOG_WARN(QStringLiteral("Cannot stop the sync: no sync manager is available")); }
    bool errorForFile(qint64) const override { return false; }
    void sendReadConfirmationForUnsyncedFiles() override {
        LOG_INFO(QStringLiteral("Read confirmations are kept: no sync manager is available to send them"));
    }
};

// A function-local static, so the slot is built on first use from any thread whatever the start-up
// order.
ServiceSlot<SyncControl>& syncControlSlot() {
    static ServiceSlot<SyncControl> instance(std::make_shared<SyncControlStandIn>());
    return instance;
}

}  // namespace

std::shared_ptr<SyncControl> SyncControl::shared() {
    return syncControlSlot().get();
}

void SyncControl::setShared(std::shared_ptr<SyncControl> control) {
    syncControlSlot().set(std::move(control));
}
