// The content requests of the REST client and the category sync built on them.
//
// The sync of all files runs in two shapes. The first time (all-files stamp "0") it imports the category list and
// then the file list of every category of the locale. Afterwards it asks the server what changed since the stamp,
// deletes the categories the server deleted, brings the category list up to date when categories were added or
// changed, and imports the file lists of exactly those categories. File lists are imported by ImportOperation on
// a queue that runs at most 4 at a time; a dispatch group joins them.
//
// The all-files stamp moves on only when the whole sync succeeded: every category's list imported and the sync
// not cancelled. A sync that failed part-way keeps the old stamp, so the next one asks the server again for what
// this one missed; categories that did import keep their own stamps and cost little the second time.
#include "app/backend/DataImporter.h"
#include "app/backend/DataResetFence.h"
#include "app/backend/ImportOperation.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/RecordSaving.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/account/UserSession.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/ContentScope.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/TimestampManager.h"
#include "app/foundation/values/Conversion.h"
#include "app/foundation/values/NumberFromString.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Group.h"
#include "platform/core/OperationQueue.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Predicate.h"
#include "platform/store/Store.h"

#include <QUrl>

#include <nlohmann/json.hpp>

namespace {

using store::recordValue;

using store::Predicate;

constexpr int kMaxConcurrentCategoryImports = 4;

Error importError(const char* what) {
    return Error(QStringLiteral("QVErrorDomain"), -1, QString::fromLatin1(what));
}

Error categoriesImportError() {
    return importError("Error while importing categories.");
}

// Hands a failed request's error on, then logs it.
void requestFailed(const InterfaceManager::ErrorBlock& failure, const Error& error) {
    if (failure) {
        failure(error);
    }
    LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error.code).arg(error.description));
}

QString escaped(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// "&timestamp=<stamp>", or nothing for "0", which asks for the complete list.
QString timestampQuery(const QString& stamp) {
    return stamp == QLatin1String("0") ? QString() : QStringLiteral("&timestamp=") + escaped(stamp);
}

// The answer's "timestamp" as it came (text or number); null when there is none.
QVariant answerTimestamp(const nlohmann::json& answer) {
    if (!answer.is_object()) {
        return {};
    }
    const auto found = answer.find("timestamp");
    if (found == answer.end()) {
        return {};
    }
    if (found->is_string()) {
        return QString::fromStdString(found->get<std::string>());
    }
    if (found->is_number_integer()) {
        return QVariant::fromValue(found->get<qint64>());
    }
    if (found->is_number()) {
        return found->get<double>();
    }
    return {};
}

QVariantList idList(const nlohmann::json& answer, const char* key) {
    return answer.is_object() && answer.contains(key) ? Conversion::stringToNumber(answer[key]) : QVariantList();
}

void appendIDs(std::vector<qint64>& ids, const QVariantList& values) {
    for (const QVariant& value : values) {
        const qint64 id = value.toLongLong();
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
    }
}

// The current content locale for a list request, or nothing when no request is to be sent: in offline mode the
// completion runs at once, and without a locale the locale choice runs with the caller's blocks.
std::optional<QString> localeForListRequest(InterfaceManager& client, const InterfaceManager::VoidBlock& completion,
                                            const InterfaceManager::ErrorBlock& failure) {
    if (InterfaceManager::isInOfflineMode()) {
        if (completion) {
            completion();
        }
        return std::nullopt;
    }
    const QString localeID = LocaleManager::getCurrentLocaleID();
    if (localeID.isEmpty()) {
        LOG_ERROR(QStringLiteral("No Locale set"));
        client._showLocaleSelectionWithCompletionBlock(completion, failure);
        return std::nullopt;
    }
    return localeID;
}

// What a list request was asked for, noted as it goes out: the user's session, the content scope (user and locale),
// the resets of the data, and the stamp it sent.
struct AskedFor {
    std::uint64_t session = UserSession::generation();
    std::uint64_t resets = DataResetFence::generation();
    ListRequest list;

    explicit AskedFor(const QString& sentStamp) : list{sentStamp == QLatin1String("0"), ContentScope::generation()} {}
};

// Why an answer to `asked` is not to be imported or its stamp stored, if it is not: a logout (the answer must never
// be written under the next user) or a switch of the content locale (it would be written into the new one).
std::optional<Error> droppedAnswer(const AskedFor& asked) {
    if (UserSession::endedSince(asked.session)) {
        return Error(QStringLiteral("QV"), InterfaceManager::kLoggedOutCode,
                     QStringLiteral("The user logged out; the answer was not imported."));
    }
    if (InterfaceManager::answerOfLocaleLeft(asked.list.scope)) {
        return InterfaceManager::localeSwitchedError();
    }
    return std::nullopt;
}

// Reports `error` when there is one; true then.
bool reported(const std::optional<Error>& error, const InterfaceManager::ErrorBlock& failure) {
    if (error && failure) {
        failure(*error);
    }
    return error.has_value();
}

// The lists are imported on a worker, so the main thread stays free for the answers of the requests still out
// and the imports of several categories overlap. The answer's stamp is stored on the main thread, and only after
// the import succeeded, so a failed import is asked for again.
void importOnWorker(nlohmann::json answer, const AskedFor& asked, std::function<bool(const nlohmann::json&)> import,
                    std::function<void(const QVariant& stamp)> storeStamp, InterfaceManager::VoidBlock completion,
                    InterfaceManager::ErrorBlock failure) {
    // Dropped before any work when the user or the locale is no longer the one asked for. The import itself checks
    // the scope again once it has read the locale, and the stamp is stored only if the scope still holds then: the
    // check and the store run on the main thread, where the locale switches.
    if (reported(droppedAnswer(asked), failure)) {
        return;
    }
    // Nor is it written into a store that a reset of the data began to empty since: a reset waits for the imports
    // under way, and those it overtook are dropped, quietly, since the reset ends at the login screen.
    dispatch::globalQueue().async([answer = std::move(answer), import = std::move(import),
                                   storeStamp = std::move(storeStamp), completion = std::move(completion), failure,
                                   asked] {
        bool imported = false;
        const bool ran =
            DataResetFence::runImport(asked.resets, [&] { imported = !droppedAnswer(asked) && import(answer); });
        dispatch::mainQueue().async(
            [ran, imported, asked, stamp = answerTimestamp(answer), storeStamp, completion, failure] {
                if (reported(droppedAnswer(asked), failure)) {
                    return;
                }
                if (!ran || DataResetFence::resetSince(asked.resets)) {
                    if (failure) {
                        failure(Error(QStringLiteral("QV"), InterfaceManager::kDataResetCode,
                                      QStringLiteral("The data were reset; the answer was not imported.")));
                    }
                    return;
                }
                if (!imported) {
                    if (failure) {
                        failure(categoriesImportError());
                    }
                    return;
                }
                if (stamp.isValid()) {
                    storeStamp(stamp);
                }
                if (completion) {
                    completion();
                }
            });
    });
}

// Deletes the categories the server deleted ("deleted": in every locale) or removed from the locale `localeID`, with
// the documents only they held, in a context of this worker's own. False when the deletion could not be saved, or
// was not made because the content locale changed since the changes were asked for: then the changes' stamp must
// stay, so that the next sync hears of them again.
bool deleteCategories(const QVariantList& deleted, const QVariantList& removed, const QString& localeID,
                      std::uint64_t scope) {
    store::Store* persistent = store::Store::defaultStore();
    if (!persistent) {
        return false;
    }
    if (ContentScope::changedSince(scope)) {
        return false;
    }
    const std::unique_ptr<store::Context> context = persistent->newPrivateContext();
    if (!deleted.isEmpty()) {
        for (FileCategory* category : context->fetch<FileCategory>(
                 FileCategory::fetchRequest().where(Predicate::in(QStringLiteral("cmsID"), deleted)))) {
            context->deleteObject(category);
        }
    }
    // The locale the changes were asked for, not the current one: after a switch these ids are the old locale's.
    const std::optional<qint64> localeNumber = Conversion::serverIDFromText(localeID.toStdString());
    if (!removed.isEmpty() && localeNumber) {
        for (FileCategory* category : context->fetch<FileCategory>(
                 FileCategory::fetchRequest().where(Predicate::in(QStringLiteral("cmsID"), removed) &&
                                                    Predicate::equal(QStringLiteral("localeID"), *localeNumber)))) {
            if (!category->isDeleted()) {
                context->deleteObject(category);
            }
        }
    }
    if (const std::optional<Error> error = context->save()) {
        LOG_ERROR(QStringLiteral("Cannot delete the categories the server deleted: %1").arg(error->logText()));
        return false;
    }
    return true;
}

}  // namespace

// One run of the sync of all files, shared by every caller that asked while it ran.
struct InterfaceManager::AllFilesSync {
    struct Caller {
        VoidBlock completion;
        ProgressBlock progress;
        ErrorBlock failure;
    };
    std::vector<Caller> callers;
    // The all-files stamp to store once the whole sync succeeded; null: keep the stored one.
    QVariant stampToStore;
    std::unique_ptr<dispatch::OperationQueue> queue;
    bool cancelled = false;
    bool categoryFailed = false;
    // The content scope the sync began in: its lists, its categories and its stamp are that locale's.
    std::uint64_t scope = ContentScope::generation();

    // Whether the sync is to end now, without going on to its next step: cancelled, or the locale switched.
    bool ended() const { return cancelled || ContentScope::changedSince(scope); }

    void reportProgress(double progress) const {
        for (const Caller& caller : callers) {
            if (caller.progress) {
                caller.progress(progress);
            }
        }
    }
};

void InterfaceManager::getCategoriesFromAPIWithCompletionBlock(VoidBlock completion, ErrorBlock failure) {
    const std::optional<QString> localeID = localeForListRequest(*this, completion, failure);
    if (!localeID) {
        return;
    }
    const QString sentStamp = timestampManager().timestampForCategoryList();
    const QString path =
        _pathForRestMethod(QStringLiteral("list"), QStringLiteral("category"), {*localeID}) + timestampQuery(sentStamp);
    const AskedFor asked(sentStamp);
    _sendRequest(
        path,
        [this, asked, localeID = *localeID, completion, failure](const nlohmann::json& answer) {
            importOnWorker(
                answer, asked,
                [asked, localeID](const nlohmann::json& list) {
                    return DataImporter::importCategoriesWithJSON(list, localeID, asked.list);
                },
                [this](const QVariant& stamp) { timestampManager().saveTimestampForCategoryList(stamp); }, completion,
                failure);
        },
        [failure](const Error& error) { requestFailed(failure, error); });
}

void InterfaceManager::getHighlightsFromAPIWithCompletionBlock(VoidBlock completion, ErrorBlock failure) {
    const std::optional<QString> localeID = localeForListRequest(*this, completion, failure);
    if (!localeID) {
        return;
    }
    const QString sentStamp = timestampManager().timestampForHighlights();
    const QString path = _pathForRestMethod(QStringLiteral("list"), QStringLiteral("highlight"), {*localeID}) +
                         timestampQuery(sentStamp);
    const AskedFor asked(sentStamp);
    _sendRequest(
        path,
        [this, asked, completion, failure](const nlohmann::json& answer) {
            importOnWorker(
                answer, asked,
                [asked](const nlohmann::json& list) {
                    return DataImporter::insertFilesWithJSON(list, FileCategory::kHighlightsID, asked.list);
                },
                [this](const QVariant& stamp) { timestampManager().saveTimeStampForHighlights(stamp); }, completion,
                failure);
        },
        [failure](const Error& error) { requestFailed(failure, error); });
}

void InterfaceManager::getFilesForCategoryFromAPI(const QString& categoryID, VoidBlock completion, ErrorBlock failure) {
    if (isInOfflineMode()) {
        if (completion) {
            completion();
        }
        return;
    }
    // A category of a locale left behind (still listed by a screen that has not caught up with a switch) or one the
    // server deleted: its list would be refused by the import, and the failure would read like a lost connection.
    const std::optional<qint64> cmsID = NumberFromString::numberWithString(categoryID.toStdString());
    if (!FileCategory::currentCategoryWithID(cmsID)) {
        LOG_INFO(
            QStringLiteral("Files of category %1 not asked for: it is not one of the current locale").arg(categoryID));
        if (failure) {
            failure(categoryGoneError());
        }
        return;
    }
    // The same when the category left the current locale while its list was on its way.
    ErrorBlock reportGone = [failure, cmsID](const Error& error) {
        if (!failure) {
            return;
        }
        const bool gone = !isDroppedAnswerError(error) && !FileCategory::currentCategoryWithID(cmsID);
        failure(gone ? categoryGoneError() : error);
    };
    const QString sentStamp = timestampManager().timestampForCategoryID(categoryID);
    const QString path = _pathForRestMethod(QStringLiteral("items"), QStringLiteral("category"), {categoryID}) +
                         QStringLiteral("&locale=") + escaped(LocaleManager::getCurrentLocaleID()) +
                         timestampQuery(sentStamp);
    const AskedFor asked(sentStamp);
    _sendRequest(
        path,
        [this, asked, categoryID, completion, reportGone](const nlohmann::json& answer) {
            importOnWorker(
                answer, asked,
                [asked, categoryID](const nlohmann::json& list) {
                    const std::optional<qint64> id = NumberFromString::numberWithString(categoryID.toStdString());
                    return id && DataImporter::insertFilesWithJSON(list, *id, asked.list);
                },
                [this, categoryID](const QVariant& stamp) {
                    timestampManager().saveTimestamp(stamp.toString(), categoryID);
                },
                completion, reportGone);
        },
        [reportGone](const Error& error) { requestFailed(reportGone, error); });
}

void InterfaceManager::searchFilesWithKeyword(const QString& keyword, VoidBlock completion, ErrorBlock failure) {
    if (isInOfflineMode()) {
        if (completion) {
            completion();
        }
        return;
    }
    // Every reserved character of the keyword is escaped, so "&" or "#" cannot end the value.
    const QString path =
        QStringLiteral("search/%1?keyword=%2&token=%3")
            .arg(escaped(LocaleManager::getCurrentLocaleID()), escaped(keyword), KeychainBridge::token());
    const AskedFor asked(QStringLiteral("0"));
    _sendRequest(
        path,
        [asked, completion, failure](const nlohmann::json& answer) {
            // Imported here, on the main thread, where the locale switches: the check holds for the import.
            if (reported(droppedAnswer(asked), failure)) {
                return;
            }
            if (!DataImporter::importFilesWithJSON(answer)) {
                if (failure) {
                    failure(importError("Error while importing files."));
                }
                return;
            }
            if (completion) {
                completion();
            }
        },
        [failure](const Error& error) { requestFailed(failure, error); });
}

void InterfaceManager::getAllIDsWithCompletionBlock(JsonBlock completion, ErrorBlock failure) {
    if (isInOfflineMode()) {
        if (completion) {
            completion(nlohmann::json());
        }
        return;
    }
    const QString path = _pathForRestMethod(QStringLiteral("dump"), QStringLiteral("category")) +
                         QStringLiteral("&locale=") + escaped(LocaleManager::getCurrentLocaleID());
    _sendRequest(path, std::move(completion), [failure](const Error& error) { requestFailed(failure, error); });
}

void InterfaceManager::getCategoryModifiedFromAPIWithCompletionBlock(ChangesBlock completion, ErrorBlock failure) {
    const std::optional<QString> localeID = localeForListRequest(
        *this, [completion] { completion ? completion({}) : void(); }, failure);
    if (!localeID) {
        return;
    }
    const QString sentStamp = timestampManager().timestampForAllFilesForSync();
    const QString path = _pathForRestMethod(QStringLiteral("modified"), QStringLiteral("category"), {*localeID}) +
                         timestampQuery(sentStamp);
    const AskedFor asked(sentStamp);
    _sendRequest(
        path,
        [this, asked, localeID = *localeID, completion, failure](const nlohmann::json& answer) {
            if (reported(droppedAnswer(asked), failure)) {
                return;
            }
            if (!answer.is_object()) {
                LOG_ERROR(QStringLiteral("The list of changed categories is not an object"));
                if (failure) {
                    failure(categoriesImportError());
                }
                return;
            }
            CategoryChanges changes;
            changes.timestamp = answerTimestamp(answer);
            // Modified categories count as much as added ones: a category's documents change far more often than
            // the category list does.
            const QVariantList modified = idList(answer, "modified");
            const QVariantList added = idList(answer, "added");
            appendIDs(changes.categoryIDs, modified);
            appendIDs(changes.categoryIDs, added);
            const bool listChanged = !modified.isEmpty() || !added.isEmpty();
            deleteChangedCategories(answer, localeID, asked.list.scope,
                                    [this, asked, changes, listChanged, completion, failure](bool deleted) {
                                        if (reported(droppedAnswer(asked), failure)) {
                                            return;
                                        }
                                        if (!deleted) {
                                            // The deletions are not saved: the changes count as not imported, so that
                                            // their stamp stays and the next sync asks for them again.
                                            if (failure) {
                                                failure(categoriesImportError());
                                            }
                                            return;
                                        }
                                        if (!listChanged) {
                                            if (completion) {
                                                completion(changes);
                                            }
                                            return;
                                        }
                                        // Added categories need their rows, and modified ones may carry a new title or
                                        // new links.
                                        getCategoriesFromAPIWithCompletionBlock(
                                            [changes, completion] {
                                                if (completion) {
                                                    completion(changes);
                                                }
                                            },
                                            failure);
                                    });
        },
        [failure](const Error& error) { requestFailed(failure, error); });
}

void InterfaceManager::deleteChangedCategories(const nlohmann::json& answer, const QString& localeID,
                                               std::uint64_t scope, std::function<void(bool deleted)> done) {
    const QVariantList deleted = idList(answer, "deleted");
    const QVariantList removed = idList(answer, "removed");
    if (deleted.isEmpty() && removed.isEmpty()) {
        done(true);
        return;
    }
    // Deleting a category deletes the documents it alone held, which reports to the main thread; so the deletion
    // runs on a worker and the main thread goes on when it is saved, instead of waiting for it. A reset of the data
    // that began meanwhile deletes them anyway.
    const std::uint64_t resets = DataResetFence::generation();
    dispatch::globalQueue().async([deleted, removed, localeID, scope, done, resets] {
        bool saved = false;
        const bool ran =
            DataResetFence::runImport(resets, [&] { saved = deleteCategories(deleted, removed, localeID, scope); });
        // A reset that overtook the deletion deletes the categories anyway.
        dispatch::mainQueue().async([done, saved = saved || !ran] { done(saved); });
    });
}

InterfaceManager::SyncStart InterfaceManager::getAllFilesForSync(VoidBlock completion, ProgressBlock progress,
                                                                 ErrorBlock failure) {
    if (isInOfflineMode()) {
        if (completion) {
            completion();
        }
        return SyncStart::Offline;
    }
    if (m_allFilesSync) {
        // Two syncs at once would import the same lists twice and race to store the stamp.
        LOG_INFO(QStringLiteral("A sync of all files is running; joining it"));
        m_allFilesSync->callers.push_back({std::move(completion), std::move(progress), std::move(failure)});
        return SyncStart::Joined;
    }
    auto sync = std::make_shared<AllFilesSync>();
    sync->callers.push_back({std::move(completion), std::move(progress), std::move(failure)});
    m_allFilesSync = sync;

    auto completeImport = [this, sync](bool advanceStamp) {
        return [this, sync, advanceStamp] {
            if (sync->ended()) {
                finishAllFilesSync(sync, std::nullopt);
                return;
            }
            if (advanceStamp) {
                sync->stampToStore = timestampManager().timestampForCategoryList();
            }
            _performCompleteCategoryImport(sync);
        };
    };
    auto failed = [this, sync](const Error& error) { finishAllFilesSync(sync, error); };

    if (timestampManager().timestampForAllFilesForSync() == QLatin1String("0")) {
        getCategoriesFromAPIWithCompletionBlock(completeImport(true), failed);
        return SyncStart::Started;
    }
    getCategoryModifiedFromAPIWithCompletionBlock(
        [this, sync](const CategoryChanges& changes) {
            if (sync->ended()) {
                finishAllFilesSync(sync, std::nullopt);
                return;
            }
            sync->stampToStore = changes.timestamp;
            _performIncrementCategoryImportWidthIds(sync, changes.categoryIDs);
        },
        [this, sync, completeImport, failed](const Error& changesError) {
            if (sync->ended()) {
                finishAllFilesSync(sync, std::nullopt);
                return;
            }
            if (isDroppedAnswerError(changesError)) {
                // Nobody is waiting for this user's or this locale's content any more.
                failed(changesError);
                return;
            }
            // Without the list of changes everything is imported again; the stamp stays, so the next sync asks
            // for the same changes once more.
            getCategoriesFromAPIWithCompletionBlock(completeImport(false), [failed](const Error& error) {
                LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error.code).arg(error.description));
                failed(error);
            });
        });
    return SyncStart::Started;
}

void InterfaceManager::_performCompleteCategoryImport(const std::shared_ptr<AllFilesSync>& sync) {
    store::Context& context = store::records::defaultContext();
    Locale* locale = LocaleManager::getCurrentLocaleInContext(&context);
    std::vector<QString> ids;
    if (locale) {
        for (FileCategory* category : context.fetch<FileCategory>(
                 FileCategory::fetchRequest().where(Predicate::equal(QStringLiteral("locale"), recordValue(locale))))) {
            if (const std::optional<qint64> id = category->cmsID()) {
                ids.push_back(QString::number(*id));
            }
        }
    }
    importCategories(sync, ids);
}

void InterfaceManager::_performIncrementCategoryImportWidthIds(const std::shared_ptr<AllFilesSync>& sync,
                                                               const std::vector<qint64>& ids) {
    store::Context& context = store::records::defaultContext();
    Locale* locale = LocaleManager::getCurrentLocaleInContext(&context);
    std::vector<QString> found;
    if (!ids.empty() && locale) {
        QVariantList wanted;
        for (qint64 id : ids) {
            wanted.append(id);
        }
        for (FileCategory* category : context.fetch<FileCategory>(
                 FileCategory::fetchRequest().where(Predicate::equal(QStringLiteral("locale"), recordValue(locale)) &&
                                                    Predicate::in(QStringLiteral("cmsID"), wanted)))) {
            if (const std::optional<qint64> id = category->cmsID()) {
                found.push_back(QString::number(*id));
            }
        }
    }
    importCategories(sync, found);
}

void InterfaceManager::importCategories(const std::shared_ptr<AllFilesSync>& sync,
                                        const std::vector<QString>& categoryIDs) {
    if (categoryIDs.empty()) {
        finishAllFilesSync(sync, std::nullopt);
        return;
    }
    sync->queue = std::make_unique<dispatch::OperationQueue>(kMaxConcurrentCategoryImports);
    dispatch::Group group;
    auto imported = std::make_shared<int>(0);
    const double total = static_cast<double>(categoryIDs.size());
    for (const QString& id : categoryIDs) {
        group.enter();
        auto operation = std::make_shared<ImportOperation>(
            id,
            [sync, imported, total] {
                ++*imported;
                sync->reportProgress(*imported / total);
            },
            [sync, id](const Error& error) {
                // The other categories go on; the sync as a whole counts as failed and keeps its stamp.
                LOG_WARN(QStringLiteral("Category %1 not imported: %2").arg(id, error.logText()));
                sync->categoryFailed = true;
            });
        // Leaves also for an operation cancelled before it started, which calls neither block; posted, so that it
        // follows the operation's own blocks on the main queue.
        operation->setCompletionBlock(
            [group]() mutable { dispatch::mainQueue().async([group]() mutable { group.leave(); }); });
        sync->queue->addOperation(std::move(operation));
    }
    group.notify(dispatch::mainQueue(), [this, sync] {
        if (const std::optional<Error> error = store::records::defaultContext().save()) {
            LOG_ERROR(QStringLiteral("Cannot save after the category sync: %1").arg(error->logText()));
        }
        if (!sync->cancelled) {
            sync->reportProgress(1.0);
        }
        finishAllFilesSync(sync, std::nullopt);
    });
}

void InterfaceManager::finishAllFilesSync(const std::shared_ptr<AllFilesSync>& sync,
                                          const std::optional<Error>& error) {
    if (m_allFilesSync == sync) {
        m_allFilesSync.reset();
    }
    // Every operation has finished by now; the queue only goes once the main queue is free of its last posts.
    if (sync->queue) {
        dispatch::mainQueue().async([queue = std::shared_ptr<dispatch::OperationQueue>(std::move(sync->queue))] {});
    }
    std::optional<Error> outcome = error;
    if (!outcome && sync->cancelled) {
        outcome = Error(QStringLiteral("QV"), kSyncCancelledCode, QStringLiteral("The sync was cancelled."));
    }
    if (!outcome && ContentScope::changedSince(sync->scope)) {
        // The stamp is the old locale's: stored now it would be the new one's.
        outcome = localeSwitchedError();
    }
    if (!outcome && !sync->categoryFailed && sync->stampToStore.isValid()) {
        timestampManager().saveTimestampForAllFilesForSync(sync->stampToStore);
    }
    for (const AllFilesSync::Caller& caller : sync->callers) {
        if (outcome) {
            if (caller.failure) {
                caller.failure(*outcome);
            }
        } else if (caller.completion) {
            caller.completion();
        }
    }
}

bool InterfaceManager::cancelAllFilesSync() {
    if (!m_allFilesSync) {
        return false;
    }
    LOG_INFO(QStringLiteral("Cancelling the sync of all files"));
    m_allFilesSync->cancelled = true;
    if (m_allFilesSync->queue) {
        m_allFilesSync->queue->cancelAllOperations();
    }
    return true;
}

bool InterfaceManager::isSyncingAllFiles() const {
    return m_allFilesSync != nullptr;
}

dispatch::OperationQueue* InterfaceManager::categoryImportQueue() const {
    return m_allFilesSync ? m_allFilesSync->queue.get() : nullptr;
}
