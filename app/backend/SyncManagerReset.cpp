// Design note. A reset of the synced data deletes every document (its stored copy, assets and what the current user
// made of it go with it), every cover, category and locale: with thousands of documents that takes tens of seconds,
// far too long for the GUI thread. So it runs on a worker, in a context of its own, a batch of records per
// transaction. The GUI thread only merges each saved batch, answers the documents' deletion notices and moves the
// progress bar, and stays free for everything else.
//
// A list import may be under way when the reset starts, or its request still out: the reset waits for the imports
// running on workers and drops every answer that comes after it began (DataResetFence), so that nothing is written
// into the store while it is emptied, no row is left behind it, and no import fails on the emptied store.
//
// A reset may end early: stop() (a logout calls it) or the app's end. Each batch is saved whole, so every record is
// then either whole or gone; the categories and the locales go in one transaction each, so the tree never loses a
// parent under its subcategories. The sync timestamps are forgotten before the first deletion, so whatever is gone
// comes back with the next sync. Only a reset that ran to its end logs out and shows the login screen.
#include "app/backend/DataResetFence.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/LoginManager.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/TimestampManager.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

// What a reset shares between the main thread and its worker.
struct SyncManager::ResetRun {
    // Set on the main thread; the worker looks at it before each batch.
    std::atomic<bool> cancelled{false};
    // Set by the worker once it touches the store no more.
    std::atomic<bool> finished{false};
};

namespace {
namespace datareset {

// Hands a block to the main queue, never running it inside the caller's own call.
void onMain(std::function<void()> block) {
    if (block) {
        dispatch::mainQueue().async(std::move(block));
    }
}

// Documents per transaction: enough to keep the number of saves (and of merges on the GUI thread) small, few enough
// that one merge stays far below a frame and that an early end waits for little.
constexpr std::size_t kDocumentsPerBatch = 200;
// Where the bar stands once each kind of record is gone.
constexpr double kDocumentsGone = 0.25;
constexpr double kCategoriesGone = 0.5;
constexpr double kLocalesGone = 0.75;

using Report = std::function<void(double fraction)>;

void saveLogged(store::Context& context) {
    if (const std::optional<Error> error = context.save()) {
        LOG_ERROR(error->logText());
    }
}

// Deletes the records `ids` of type `Record` (each with its deletion hook and delete rules), `batch` to a transaction;
// `deleted` hears how many are gone after each. False when the run was cancelled before the last batch.
template <typename Record>
bool deleteInBatches(store::Context& context, const std::vector<store::ObjectID>& ids, std::size_t batch,
                     const std::atomic<bool>& cancelled, const std::function<void(std::size_t)>& deleted) {
    for (std::size_t start = 0; start < ids.size(); start += batch) {
        if (cancelled.load()) {
            return false;
        }
        const std::size_t end = std::min(ids.size(), start + batch);
        std::vector<Record*> records;
        for (std::size_t i = start; i < end; ++i) {
            if (Record* record = context.existing<Record>(ids[i])) {
                records.push_back(record);
            }
        }
        if constexpr (std::is_same_v<Record, File>) {
            // The documents' deletion notices reach the main thread in one visit per batch: one visit per document
            // would make the worker wait for the GUI thread thousands of times.
            const File::DeletionNotice notice(records);
            for (File* record : records) {
                context.deleteObject(record);
            }
        } else {
            for (Record* record : records) {
                context.deleteObject(record);
            }
        }
        saveLogged(context);
        if (deleted) {
            deleted(end);
        }
    }
    return !cancelled.load();
}

// The worker's part: everything the sync brought, kind after kind. True when it all went.
bool deleteSyncedData(const std::atomic<bool>& cancelled, const Report& report) {
    store::Store* persistent = store::Store::defaultStore();
    if (!persistent) {
        return true;
    }
    const std::unique_ptr<store::Context> context = persistent->newPrivateContext();
    // The categories' deletion drops their stamps one by one; they are stored once.
    const TimestampManager::DeferredStore oneStampWrite;
    // The covers go with the documents: nothing else refers to them, and their images would otherwise stay on the
    // device for good.
    const std::vector<store::ObjectID> documents = context->fetchIDs(File::fetchRequest());
    const std::vector<store::ObjectID> covers = context->fetchIDs(Thumbnail::fetchRequest());
    // The bar moves with each batch; the step's own end is reported once, below.
    const std::size_t firstStep = documents.size() + covers.size();
    const auto reportFirstStep = [&](std::size_t gone) {
        if (gone < firstStep) {
            report(kDocumentsGone * double(gone) / double(firstStep));
        }
    };
    if (!deleteInBatches<File>(*context, documents, kDocumentsPerBatch, cancelled, reportFirstStep)) {
        return false;
    }
    // A cover's record is small and its deletion removes two images: more of them fit into a transaction.
    if (!deleteInBatches<Thumbnail>(*context, covers, 4 * kDocumentsPerBatch, cancelled,
                                    [&](std::size_t gone) { reportFirstStep(documents.size() + gone); })) {
        return false;
    }
    report(kDocumentsGone);
    const std::vector<store::ObjectID> categories = context->fetchIDs(FileCategory::fetchRequest());
    if (!deleteInBatches<FileCategory>(*context, categories, std::max<std::size_t>(1, categories.size()), cancelled,
                                       {})) {
        return false;
    }
    report(kCategoriesGone);
    const std::vector<store::ObjectID> locales = context->fetchIDs(Locale::fetchRequest());
    if (!deleteInBatches<Locale>(*context, locales, std::max<std::size_t>(1, locales.size()), cancelled, {})) {
        return false;
    }
    report(kLocalesGone);
    return true;
}

}  // namespace datareset
}  // namespace

void SyncManager::resetDataWithProgressBlock(ProgressBlock progress, VoidBlock ended) {
    if (m_reset) {
        LOG_WARN(QStringLiteral("A reset of the data is under way already; the second one starts nothing"));
        datareset::onMain(std::move(ended));
        return;
    }
    // A category sync still importing would bring back rows of the data being deleted.
    if (m_isActive || InterfaceManager::sharedInstance().isSyncingAllFiles()) {
        stop();
    }
    // A list answer still on its way, or an import of one still running, would write into the store being emptied:
    // the answers are dropped from here on, and the worker deletes nothing before the running imports have saved.
    DataResetFence::resetBegins();
    TimestampManager::resetAllTimestamps();
    auto run = std::make_shared<ResetRun>();
    m_reset = run;
    const datareset::Report report = [progress](double fraction) {
        if (progress) {
            datareset::onMain([progress, fraction] { progress(fraction); });
        }
    };
    std::weak_ptr<SyncManager> weak = weak_from_this();
    dispatch::globalQueue().async([weak, run, report, progress, ended = std::move(ended)] {
        DataResetFence::waitForImportsUnderWay();
        const bool complete = datareset::deleteSyncedData(run->cancelled, report);
        // From here on the worker only posts: the app's end may stop waiting for it.
        run->finished = true;
        datareset::onMain([weak, run, complete, progress, ended] {
            const std::shared_ptr<SyncManager> self = weak.lock();
            if (self && self->m_reset == run) {
                self->m_reset.reset();
            }
            if (complete && !run->cancelled.load()) {
                if (progress) {
                    progress(1.0);
                }
                TimestampManager::resetAllTimestamps();
                LocaleManager::removeCurrentLocale();
                // No country is stored any more: the login screen that follows speaks what a first start speaks.
                LocaleManager::returnToSystemLanguage();
                LoginManager::logout();
                if (self && self->m_loginScreenPresenter) {
                    self->m_loginScreenPresenter();
                }
            } else {
                LOG_INFO(QStringLiteral("The reset of the data ended early; the next sync fetches everything again"));
            }
            if (ended) {
                ended();
            }
        });
    });
}

void SyncManager::cancelReset() {
    if (m_reset) {
        m_reset->cancelled = true;
    }
}

void SyncManager::cancelResetAndWait() {
    const std::shared_ptr<ResetRun> run = m_reset;
    if (!run) {
        return;
    }
    run->cancelled = true;
    dispatch::MainQueue::serveUntil([&run] { return run->finished.load(); });
    m_reset.reset();
}

void SyncManager::resetDataTimestamps() {
    if (m_isActive) {
        stop();
    }
    std::weak_ptr<SyncManager> weak = weak_from_this();
    datareset::onMain([weak] {
        TimestampManager::resetAllTimestamps();
        LoginManager::logout();
        if (const std::shared_ptr<SyncManager> self = weak.lock(); self && self->m_loginScreenPresenter) {
            self->m_loginScreenPresenter();
        }
    });
}
