#pragma once

#include "platform/core/Error.h"
#include "platform/store/Schema.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace store {

class Context;
struct ChangeSet;

// The object store over one SQLite file. Opening creates or migrates the file (additively, in one
// transaction, never deleting it) and makes the main context on the calling (GUI) thread.
//
// Writes from all contexts go through one writer mutex in short transactions; after a commit every
// other context learns what changed, and the main context merges it on the GUI thread. The merge is
// posted before the saving call returns, so work the saver posts to the main queue afterwards
// already sees the data.
class Store {
public:
    static constexpr const char* kErrorDomain = "Store";
    enum ErrorCode {
        kOpenFailed = 1,
        kNotADatabase = 2,
        kNewerVersion = 3,
        kMigrationFailed = 4,
        kQueryFailed = 5,
        kSaveFailed = 6
    };

    // `model` must be finished. On failure the file is left exactly as it was.
    static std::unique_ptr<Store> open(const QString& path, const Model& model, Error* error = nullptr);
    ~Store();

    const Model& model() const;
    const QString& path() const;

    Context& mainContext();
    // A context for the calling thread, with its own connection.
    std::unique_ptr<Context> newPrivateContext();
    // Runs `block` with a new private context on the calling thread and saves it before returning.
    std::optional<Error> saveWithBlockAndWait(const std::function<void(Context&)>& block);

    // Makes every save committed so far, by any context, survive a power loss: saves return before their data
    // reaches the disk. Call it before recording elsewhere that the saved data exists (a sync stamp): after a
    // power loss the record must never claim data the store lost. Any thread; costs one sync of the log.
    std::optional<Error> synchronize();

    // The store the app works with ("the default context" is its main context).
    static Store* defaultStore();
    static void setDefaultStore(std::unique_ptr<Store> store);
    // Tears the default store down (at process end).
    static void cleanUp();

    struct Impl;
    Impl& impl() { return *d; }

private:
    Store();
    std::unique_ptr<Impl> d;
};

}  // namespace store
