#include "app/backend/SyncManager.h"

#include "app/backend/InterfaceManager.h"
#include "app/foundation/entities/File.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Group.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

std::shared_ptr<SyncManager> SyncManager::sharedInstance() {
    static const std::shared_ptr<SyncManager> instance = std::make_shared<SyncManager>();
    return instance;
}

void SyncManager::sendReadConfirmationForUnsyncedFiles() {
    if (m_sendingReadConfirmationsInProgress) {
        return;
    }
    const std::vector<File*> files = store::records::findAll<File>(
        store::Predicate::equal("needsReadConfirmation", true) &&
        store::Predicate::equal("didSendReadConfirmation", false) && store::Predicate::isNotNull("confirmationDate"));
    if (files.empty()) {
        return;
    }
    LOG_INFO(QStringLiteral("Start sending read confirmations for %1 files").arg(files.size()));
    m_sendingReadConfirmationsInProgress = true;
    dispatch::Group group;
    InterfaceManager& client = InterfaceManager::sharedInstance();
    for (File* file : files) {
        group.enter();
        client.sendReadConfirmationForFile(
            file, [group]() mutable { group.leave(); }, [group](const Error&) mutable { group.leave(); });
    }
    // The instance lives for the whole process.
    group.notify(dispatch::mainQueue(), [this] { m_sendingReadConfirmationsInProgress = false; });
}
