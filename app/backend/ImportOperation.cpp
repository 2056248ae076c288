#include "app/backend/ImportOperation.h"

#include "app/backend/InterfaceManager.h"
#include "platform/core/Dispatch.h"

#include <memory>

ImportOperation::ImportOperation(QString categoryID, std::function<void()> completion,
                                 std::function<void(const Error& error)> failure)
    : m_catID(std::move(categoryID)), m_completionBlock(std::move(completion)), m_errorBlock(std::move(failure)) {}

void ImportOperation::main() {
    // The request reads the current locale and the stamps, which live on the main thread.
    auto self = std::static_pointer_cast<ImportOperation>(shared_from_this());
    dispatch::mainQueue().async([self] {
        if (self->isCancelled()) {
            self->finish();
            return;
        }
        InterfaceManager::sharedInstance().getFilesForCategoryFromAPI(
            self->m_catID,
            [self] {
                auto block = self->m_completionBlock;
                self->report(block ? std::function<void()>(block) : nullptr);
            },
            [self](const Error& error) {
                auto block = self->m_errorBlock;
                self->report(block ? std::function<void()>([block, error] { block(error); }) : nullptr);
            });
    });
}

void ImportOperation::report(std::function<void()> block) {
    // Posted before finishing, so the caller's block runs before whatever the operation's end sets off on the
    // main queue.
    if (block) {
        dispatch::mainQueue().async(std::move(block));
    }
    finish();
}
