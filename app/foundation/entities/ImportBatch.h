#pragma once

#include "platform/core/Error.h"

#include <mutex>
#include <optional>

namespace store {
class Context;
}

// Documents and their per-user records (File, FileState, FileSorting) are found or created under one lock, the
// import lock, so that two contexts never make two records of one document: whoever searches after a creation
// finds the created record saved.
//
// A lookup on its own takes the lock for its search, insert and save. An import batch holds the lock from its
// start to its one save instead: the lookups of its context on its thread neither lock nor save, and every
// record they create stays covered by the lock until the batch saves it. So an import of many documents saves
// once instead of several times per document, and there is still one lock, taken in one place per thread,
// which no cycle of waits can include, provided nobody waits for the main thread while holding it (the main
// thread takes it for imports of its own). Work that may wait for the main thread (deleting a document
// announces the deletion there) belongs after the batch.
class ImportBatch {
public:
    // Takes the import lock; `context` belongs to the calling thread.
    explicit ImportBatch(store::Context& context);
    // Releases the lock; what the batch did not save stays in the context, no longer covered.
    ~ImportBatch();
    ImportBatch(const ImportBatch&) = delete;
    ImportBatch& operator=(const ImportBatch&) = delete;

    // Saves the context; logged on failure.
    std::optional<Error> save();

    // For the lookups: holds the import lock for one find-or-create unless the calling thread holds it in a
    // batch; the lookup saves its context unless the batch covers that context.
    class LookupGuard {
    public:
        explicit LookupGuard(store::Context& context);
        LookupGuard(const LookupGuard&) = delete;
        LookupGuard& operator=(const LookupGuard&) = delete;

        bool inBatch() const { return m_inBatch; }
        // Saves the lookup's context when no batch covers it (logged on failure); true when nothing failed.
        bool saveUnlessBatched();

    private:
        store::Context& m_context;
        bool m_inBatch;
        std::unique_lock<std::mutex> m_lock;
    };

    // Returns once no other thread is inside a batch it had begun: what that batch took up is then saved. For a
    // check before a deletion, which must see the documents other imports have just taken up. Returns at once in
    // a thread that holds a batch.
    static void waitForBatchUnderWay();

    // Whether the calling thread's batch covers `context`: then the batch saves what a lookup changes.
    static bool covers(const store::Context& context);

private:
    store::Context& m_context;
    std::unique_lock<std::mutex> m_lock;
    const store::Context* m_previous;
};
