#include "app/foundation/entities/ImportBatch.h"

#include "app/foundation/entities/RecordLookup.h"
#include "platform/log/Log.h"
#include "platform/store/Context.h"

namespace {

std::mutex& importLock() {
    static std::mutex lock;
    return lock;
}

// The context of the batch the calling thread holds, if any.
thread_local const store::Context* tBatchContext = nullptr;

}  // namespace

ImportBatch::ImportBatch(store::Context& context)
    : m_context(context), m_lock(importLock()), m_previous(tBatchContext) {
    // One thread holds one batch: a second, for another context, would wait for the lock its thread holds.
    Q_ASSERT_X(!m_previous, "ImportBatch", "a thread holds one import batch at a time");
    tBatchContext = &context;
}

ImportBatch::~ImportBatch() {
    tBatchContext = m_previous;
}

std::optional<Error> ImportBatch::save() {
    std::optional<Error> error = m_context.save();
    if (error) {
        LOG_ERROR(error->logText());
    }
    return error;
}

void ImportBatch::waitForBatchUnderWay() {
    if (!tBatchContext) {
        const std::lock_guard wait(importLock());
    }
}

bool ImportBatch::covers(const store::Context& context) {
    return tBatchContext == &context;
}

ImportBatch::LookupGuard::LookupGuard(store::Context& context)
    : m_context(context), m_inBatch(covers(context)), m_lock(importLock(), std::defer_lock) {
    // A thread in a batch holds the lock already, also for a lookup in another of its contexts, which then saves
    // on its own.
    if (!tBatchContext) {
        m_lock.lock();
    }
}

bool ImportBatch::LookupGuard::saveUnlessBatched() {
    return m_inBatch || lookup::saveLogged(m_context);
}
