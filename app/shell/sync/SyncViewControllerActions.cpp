// The sync screen's answers to the user: reloads, download and delete all with their questions, the filter and
// keyword, the row buttons, the imprint, and the locking of the buttons while downloads run.
#include "app/backend/InterfaceManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/alerts/ErrorWords.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/FileSize.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "app/shell/common/ImprintOpener.h"
#include "app/shell/sync/CategorySyncTableViewCell.h"
#include "app/shell/sync/DownloadSpaceQuestion.h"
#include "app/shell/sync/SyncViewCell.h"
#include "app/shell/sync/SyncViewController.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/SearchBar.h"

#include <algorithm>
#include <vector>

using lang::text;

namespace {

// Filter indices run from 0 to kFilterCount - 1: chooseFilter rejects anything outside that range,
// and showFilterChoice adds one button per index, so a button's offset from the first filter
// button is the filter it picks.
constexpr int kFilterCount = 5;
// Documents whose removal delete all announces to the main thread in one visit.
constexpr std::size_t kDocumentsPerNotice = 200;

}  // namespace

// Called only from the main-queue block of deleteAllStoredCopies when the worker reports that its
// save failed; a single dismiss button and no completion, because there is nothing more to do.
void showDeletionNotSaved() {
    auto alert = ui::AlertController::create(
        text("DELETE", "Delete"),
        text("DELETE_NOT_SAVED",
             "The deletion could not be saved (is the device full?). The files concerned stay on "
             "the device and remain usable."));
    alert->addButton(text("OK", "Ok"), ui::AlertButtonStyle::Cancel);
    alert->show();
}

// ---- Buttons ----

void SyncViewController::setupButtonsForSyncInProgress(bool inProgress) {
    // The flag holds the opposite of the argument, so true locks and false unlocks;
    // applyButtonsEnabled then pushes it to the bar items and the visible category rows.
    m_buttonsEnabled = !inProgress;
    applyButtonsEnabled();
}

void SyncViewController::applyButtonsEnabled() {
    // The QPointers yield null for an item not yet made or already deleted, which is skipped.
    // Refresh and imprint are never locked here.
    for (ui::BarButtonItem* item : {m_downloadAllItem.data(), m_deleteAllItem.data(), m_actionItem.data()}) {
        if (item) {
            item->setEnabled(m_buttonsEnabled);
        }
    }
    // The filter stays usable while downloads run.
    if (m_filterItem) {
        m_filterItem->setEnabled(true);
    }
    if (m_outline) {
        // Only rows on screen are touched. reloadVisibleRows calls this again after every reload,
        // so the rows it has just reloaded get the current state too.
        for (ui::CollectionViewCell* cell : m_outline->visibleCells()) {
            // Only category rows carry a download button that follows this lock; document rows set
            // their own buttons through setupButton.
            if (auto* row = qobject_cast<CategorySyncTableViewCell*>(cell)) {
                row->downloadButton()->setEnabled(m_buttonsEnabled);
            }
        }
    }
}

void SyncViewController::reloadVisibleRows() {
    if (m_outline) {
        m_outline->reloadVisibleRows();
    }
    // Runs after the reload so that the rows the reload has just redrawn also end up with the
    // current lock.
    applyButtonsEnabled();
}

void SyncViewController::showNotice(const QString& message) {
    // What went wrong with a sync or its list is read whole and in its own time: an alert that stays until it is
    // closed, never a passing toast too short and too narrow for the sentence.
    auto alert = ui::AlertController::create(text("ERROR", "Error"), message);
    alert->addButton(text("OK", "Ok"), ui::AlertButtonStyle::Cancel);
    alert->show();
}

// ---- Loading overlay ----

void SyncViewController::showLoadView(bool withProgress) {
    // One overlay at a time: a second call while one shows is ignored, including its withProgress.
    // Before the view exists nothing is shown, which is why reloadSyncData loads the view first.
    if (m_loadView || !isViewLoaded()) {
        return;
    }
    m_loadView = LoadView::initWithFrame(view(), view()->rect(), m_clock);
    m_loadView->show();
    m_loadView->raise();
    if (withProgress) {
        // The bar is a child of the overlay, so it goes with it. It is 250 wide and 5 high,
        // centred horizontally and 40 below the centre: with a centre at (400, 300) it spans x 275
        // to 525 at y 340.
        m_loadProgress = new ui::ProgressView(m_loadView);
        const QPoint centre = m_loadView->rect().center();
        m_loadProgress->setGeometry(centre.x() - 125, centre.y() + 40, 250, 5);
        m_loadProgress->setProgress(0);
        m_loadProgress->show();
    }
}

void SyncViewController::hideLoadView() {
    if (m_loadView) {
        m_loadView->hide();
        // The overlay is removed later rather than at once. Both pointers are cleared now so that
        // a showLoadView right after this one creates a new overlay instead of returning early on
        // the one being removed.
        m_loadView->deleteLater();
    }
    m_loadView = nullptr;
    m_loadProgress = nullptr;
}

void SyncViewController::setLoadProgress(double fraction) {
    if (m_loadProgress) {
        // Fractions outside 0..1 are pinned: 1.2 shows a full bar and -0.1 an empty one.
        m_loadProgress->setProgress(std::clamp(fraction, 0.0, 1.0));
    }
}

// ---- Reloads ----

void SyncViewController::refreshTouched() {
    // Offline, the offline question comes first. It retries only if the user did not decline and
    // the network is back by then; otherwise nothing happens.
    if (!InterfaceManager::isReachable()) {
        QPointer<SyncViewController> self(this);
        InterfaceManager::sharedInstance().showOfflineModeAlertWithCompletionBlock([self](bool declined) {
            if (self && !declined && InterfaceManager::isReachable()) {
                self->refreshTouched();
            }
        });
        return;
    }
    reloadSyncData();
}

void SyncViewController::reloadSyncData() {
    // Makes sure the outline and the overlay's parent view exist before they are used below.
    loadViewIfNeeded();
    auto endRefreshing = [this] {
        if (m_outline && m_outline->refreshControl()) {
            m_outline->refreshControl()->endRefreshing();
        }
    };
    // While the manager is active and the root IDs of an earlier tree are held, nothing is
    // fetched: the rows on screen are redrawn and every category is opened.
    if (m_syncManager->isActive() && !m_rootCategoryIDs.empty()) {
        reloadVisibleRows();
        expandAll();
        endRefreshing();
        return;
    }
    if (!InterfaceManager::isReachable()) {
        // Offline is the user's choice: the tree shows what the device holds, without a question.
        rebuildDataSource();
        endRefreshing();
        return;
    }
    // The overlay gets a progress bar here, which the second callback below feeds.
    showLoadView(true);
    QPointer<SyncViewController> self(this);
    // Three callbacks: success, progress and failure. Each one first checks that the screen still
    // exists.
    m_syncManager->getDataForSyncWithCompletionBlock(
        [self] {
            if (!self) {
                return;
            }
            // rebuildDataSource only starts the build, so the overlay can go at once; the list's
            // busy indicator covers the wait until the tree is shown.
            self->rebuildDataSource();
            self->hideLoadView();
            if (self->m_outline && self->m_outline->refreshControl()) {
                self->m_outline->refreshControl()->endRefreshing();
            }
        },
        [self](double fraction) {
            if (self) {
                self->setLoadProgress(fraction);
            }
        },
        [self](const Error& error) {
            if (!self) {
                return;
            }
            LOG_ERROR(error.logText());
            // What the store holds is still worth showing; the user is told it may be out of date.
            self->rebuildDataSource();
            self->hideLoadView();
            if (self->m_outline && self->m_outline->refreshControl()) {
                self->m_outline->refreshControl()->endRefreshing();
            }
            // An answer dropped on purpose (a logout, a reset of the data) says nothing about the server.
            if (!InterfaceManager::isDroppedAnswerError(error)) {
                // What happened (no connection, or an answer that could not be used), then what the list shows.
                self->showNotice(ErrorWords::forAlert(error) + QStringLiteral("\n\n") +
                                 text("SYNC_LOAD_FAILED", "The list shows what is stored on this device."));
            }
        });
}

// ---- Filter and keyword ----

void SyncViewController::chooseFilter(int filterType) {
    // Out-of-range values and the filter already in force are ignored, so picking the current
    // filter again does not rebuild.
    if (filterType < 0 || filterType >= kFilterCount || filterType == m_filterType) {
        return;
    }
    m_filterType = filterType;
    rebuildDataSource();
}

void SyncViewController::showFilterChoice() {
    auto sheet = ui::AlertController::create(text("FILTER", "Filter"), QString(), ui::AlertStyle::ActionSheet);
    sheet->addButton(text("CANCEL", "Cancel"), ui::AlertButtonStyle::Cancel);
    // The count taken after the cancel button is the index of filter 0. If cancel sits at 0, first
    // is 1, button 3 picks filter 2, and cancel (below first) picks nothing.
    const int first = sheet->buttonCount();
    for (int filter = 0; filter < kFilterCount; ++filter) {
        sheet->addButton(titleForFilter(filter));
    }
    // The filter in force stands out.
    sheet->setPreferredButtonIndex(first + m_filterType);
    // On phones the sheet is shown without an anchor; only tablets pin it to the filter button.
    if (m_filterItem && ui::Device::isPad()) {
        sheet->setAnchor(m_filterItem.data());
    }
    QPointer<SyncViewController> self(this);
    sheet->setCompletion([self, first](int button, const QStringList&) {
        if (self && button >= first) {
            self->chooseFilter(button - first);
        }
    });
    sheet->show();
}

void SyncViewController::showActionSheet() {
    auto sheet = ui::AlertController::create(QString(), QString(), ui::AlertStyle::ActionSheet);
    // The indices returned by addButton are captured and compared in the completion; the cancel
    // index matches none of them, so cancelling does nothing.
    const int download = sheet->addButton(text("DOWN_ALL", "Download all"));
    const int remove = sheet->addButton(text("DELETE_ALL", "Delete all"));
    const int filter = sheet->addButton(text("FILTER", "Filter"));
    sheet->addButton(text("CANCEL", "Cancel"), ui::AlertButtonStyle::Cancel);
    QPointer<SyncViewController> self(this);
    sheet->setCompletion([self, download, remove, filter](int button, const QStringList&) {
        if (!self) {
            return;
        }
        if (button == download) {
            self->downloadAll();
        } else if (button == remove) {
            self->deleteAll();
        } else if (button == filter) {
            // After this sheet has gone.
            dispatch::mainQueue().async([self] {
                if (self) {
                    self->showFilterChoice();
                }
            });
        }
    });
    sheet->show();
}

void SyncViewController::searchTextChanged(const QString& typed) {
    // Each keystroke cancels the pending timer, so only the last text is applied. Typing "abc"
    // quickly starts three timers, two are cancelled, and applyKeyword runs once with "abc".
    if (m_searchTimer) {
        m_clock.cancel(*m_searchTimer);
    }
    // The tree of an earlier keyword is no longer wanted; the list stays busy until this one's is built.
    if (m_buildingTree) {
        cancelTreeBuild();
    }
    QPointer<SyncViewController> self(this);
    m_searchTimer = m_clock.callAfter(kSearchDelay, [self, typed] {
        if (self) {
            // The spent task ID is dropped before applying, so the next keystroke does not try to
            // cancel a task that has already run.
            self->m_searchTimer.reset();
            self->applyKeyword(typed);
        }
    });
}

void SyncViewController::applyKeyword(const QString& typed) {
    loadViewIfNeeded();
    // Surrounding spaces are ignored. An empty or blank keyword sets the filter back to all and
    // rebuilds the full tree, whatever filter was chosen before.
    const QString keyword = typed.trimmed();
    if (keyword.isEmpty()) {
        m_filterType = FileCategory::kFilterAll;
        rebuildDataSource();
        return;
    }
    CategoryWrapper::Selection selection;
    selection.byKeyword = true;
    selection.keyword = keyword;
    // requestTree builds the keyword's tree and shows it only if no later build was asked for in
    // the meantime.
    requestTree(selection);
}

// ---- Download all ----

void SyncViewController::downloadAll() {
    // The same button stops a run: while the manager or an automatic sync is active, everything is
    // stopped, the buttons come back and the rows are redrawn.
    if (m_syncManager->isActive() || m_syncManager->isAutoSyncActive()) {
        // The same button stops what runs.
        m_ownDownloadsRunning = false;
        setupButtonsForSyncInProgress(false);
        m_syncManager->stop();
        reloadVisibleRows();
        expandAll();
        return;
    }
    if (!InterfaceManager::isReachable()) {
        QPointer<SyncViewController> self(this);
        InterfaceManager::sharedInstance().showOfflineModeAlertWithCompletionBlock([self](bool declined) {
            if (self && !declined && InterfaceManager::isReachable()) {
                self->downloadAll();
            }
        });
        return;
    }
    // The space is counted for what the download would fetch: the keyword's documents if a keyword
    // is set, otherwise the filter of the tree on screen. That filter can differ from m_filterType
    // while a rebuild is running.
    const std::vector<FileCategory*> roots = fileCategories();
    const quint64 needed = m_searchText ? m_syncManager->neededDiskspaceForCategories(roots, *m_searchText)
                                        : m_syncManager->neededDiskspaceForCategories(roots, m_shownFilterType);
    // Zero bytes needed means nothing to fetch, so the user gets a notice instead of the space
    // question.
    if (needed == 0) {
        AlertManager::sharedInstance().forceShowAlertWithTitle(
            text("SYNC", "Sync"), text("SYNC_NO_DOWNLOAD", "There are no files to download"), nullptr,
            text("OK", "Ok"));
        return;
    }
    QPointer<SyncViewController> self(this);
    // The size is formatted for the question's text, and the last block is what starts the
    // download.
    DownloadSpaceQuestion::ask(
        *m_syncManager, needed, text("Start sync", "Start sync"),
        text("SYNC_SPACE", "The sync process uses %@ disk space. Do you want to start the sync process."),
        FileSize::stringFromFileSize(needed), [self] {
            if (self) {
                self->startBulkDownload();
            }
        });
}

void SyncViewController::startBulkDownload() {
    // Own downloads are marked before the lock, so the other completions keep the buttons locked
    // until this run reports its end.
    m_ownDownloadsRunning = true;
    setupButtonsForSyncInProgress(true);
    QPointer<SyncViewController> self(this);
    auto completion = [self] {
        if (!self) {
            return;
        }
        self->m_ownDownloadsRunning = false;
        // If an automatic sync is still running when this run ends, the buttons stay locked.
        if (!self->m_syncManager->isAutoSyncActive()) {
            self->setupButtonsForSyncInProgress(false);
        }
        self->reloadVisibleRows();
    };
    auto fileCompletion = [self](const store::ObjectID& file) {
        if (self) {
            self->fileDone(file);
        }
    };
    if (m_searchText) {
        m_syncManager->downloadAllFilesWithKeyword(*m_searchText, completion, fileCompletion);
    } else {
        m_syncManager->downloadAllFilesWithFilter(m_shownFilterType, completion, fileCompletion);
    }
    // Redraws at once so that the rows show their queued state before the first document arrives.
    reloadVisibleRows();
}

void SyncViewController::fileDone(const store::ObjectID& fileID) {
    // The ID is looked up in the main context. A document missing there or without a CMS ID is
    // skipped, and only its visible row, if it has one, is refreshed.
    File* file = store::records::defaultContext().existing<File>(fileID);
    if (!file || !file->cmsID()) {
        return;
    }
    if (SyncViewCell* cell = cellForFileID(*file->cmsID())) {
        cell->setFile(file);
    }
}

// ---- Delete all ----

void SyncViewController::deleteAll() {
    auto question = ui::AlertController::create(
        text("DELETE_ALL", "Delete all"), text("DELETE_ALL_FROM_DEVICE_QUEST",
                                               "Do you really want to delete all files from the device? Your drawings "
                                               "and link basket items stay and come back when you download the files "
                                               "again."));
    question->addButton(text("NO", "No"), ui::AlertButtonStyle::Cancel);
    // Only Yes goes on. The No button and a dismissed question delete nothing.
    const int yes = question->addButton(text("YES", "Yes"));
    QPointer<SyncViewController> self(this);
    question->setCompletion([self, yes](int button, const QStringList&) {
        if (self && button == yes) {
            self->deleteAllStoredCopies();
        }
    });
    question->show();
}

void SyncViewController::deleteAllStoredCopies() {
    QPointer<SyncViewController> self(this);
    // Downloads still running would bring files back as they are deleted.
    if (m_syncManager->isSyncActive() || !m_syncManager->filesInQueue().empty()) {
        m_syncManager->stop();
    }
    m_ownDownloadsRunning = false;
    // The buttons stay locked and the overlay stays up until the worker reports back.
    setupButtonsForSyncInProgress(true);
    showLoadView(false);
    // Removing thousands of copies takes a while: it runs on a worker in a context of its own, and the main context
    // takes each saved batch in turn.
    dispatch::globalQueue().async([self] {
        bool saved = true;
        // With no default store nothing is deleted, saved stays true, and the screen is simply
        // redrawn and unlocked.
        if (store::Store* persistent = store::Store::defaultStore()) {
            const std::unique_ptr<store::Context> context = persistent->newPrivateContext();
            // Documents are removed in batches of kDocumentsPerNotice. The result is false when a
            // save failed, which leads to the alert below.
            saved = File::deleteStoredCopiesOfCurrentUser(*context, kDocumentsPerNotice);
        }
        LOG_INFO(QStringLiteral("deleting files finished"));
        dispatch::mainQueue().async([self, saved] {
            if (!self) {
                return;
            }
            self->reloadVisibleRows();
            self->expandAll();
            self->hideLoadView();
            // The buttons unlock unless an automatic sync is running.
            self->setupButtonsForSyncInProgress(self->m_syncManager->isAutoSyncActive());
            if (!saved) {
                showDeletionNotSaved();
            }
        });
    });
}

// ---- Row buttons ----

void SyncViewController::startDownloadWithSyncCell(ui::TableViewCell* cell) {
    if (!cell) {
        return;
    }
    if (!InterfaceManager::isReachable()) {
        QPointer<SyncViewController> self(this);
        // The row is held weakly as well, so a row destroyed while the question is open is not
        // used for the retry.
        QPointer<ui::TableViewCell> row(cell);
        InterfaceManager::sharedInstance().showOfflineModeAlertWithCompletionBlock([self, row](bool declined) {
            if (self && row && !declined && InterfaceManager::isReachable()) {
                self->startDownloadWithSyncCell(row);
            }
        });
        return;
    }
    // Category rows download their whole category; document rows download one document. Any other
    // cell is ignored.
    if (auto* category = qobject_cast<CategorySyncTableViewCell*>(cell)) {
        FileCategory* record = category->category();
        if (record && record->cmsID()) {
            downloadCategoryRow(*record->cmsID());
        }
        return;
    }
    if (auto* row = qobject_cast<SyncViewCell*>(cell)) {
        downloadFileRow(row);
    }
}

void SyncViewController::downloadFileRow(SyncViewCell* cell) {
    File* file = cell->getFile();
    if (!file || !file->cmsID()) {
        return;
    }
    const qint64 cmsID = *file->cmsID();
    FileState* state = file->fileStateForCurrentUser();
    // The document is still on the device, has no update and was only hidden for this user:
    // clearing that mark and saving brings it back without a download. A failed save is only
    // logged.
    if (file->downloaded() && !file->updateAvailable() && state && state->pretendDeletion()) {
        // Still on the device: taking the removal back is enough.
        state->setPretendDeletion(false);
        if (const std::optional<Error> error = store::records::defaultContext().save()) {
            LOG_ERROR(error->logText());
        }
        reloadVisibleRows();
        return;
    }
    setupButtonsForSyncInProgress(true);
    // A download already queued elsewhere is followed rather than queued again, and the buttons
    // come back once it leaves the queue.
    if (m_syncManager->isInDownloadQueueWithFileID(cmsID)) {
        followQueuedDownload(cmsID);
        cell->setupButton();
        return;
    }
    QPointer<SyncViewController> self(this);
    // The row is looked up again by ID, because the cell passed in may no longer show this
    // document by the time this runs. The buttons unlock only when no sync, no run of this screen
    // and no followed download is left.
    auto ended = [self, cmsID] {
        if (!self) {
            return;
        }
        if (SyncViewCell* row = self->cellForFileID(cmsID)) {
            row->setupButton();
        }
        if (!self->m_syncManager->isSyncActive() && !self->m_ownDownloadsRunning && self->m_followed.empty()) {
            self->setupButtonsForSyncInProgress(false);
        }
    };
    // The label is built now, while the record is at hand, so the completion captures only the
    // string.
    const QString label = TrackEvent::documentLabel(cmsID, file->title());
    auto downloaded = [ended, label] {
        ended();
        TrackEvent::eventWithType(TrackEvent::kDocDownload, label, std::nullopt, QStringLiteral("SyncView")).track();
    };
    // `ended` is passed for errors and as the last callback too; only a successful download also
    // sends the tracking event.
    m_syncManager->downloadFileWithID(
        cmsID, downloaded, nullptr, [ended](const Error&) { ended(); }, ended);
    cell->setupButton();
}

void SyncViewController::downloadCategoryRow(qint64 categoryID) {
    // The credentials are read once and captured, so the pair stored with the new token is the
    // pair it was issued for.
    const QString username = KeychainBridge::username();
    const QString password = KeychainBridge::password();
    QPointer<SyncViewController> self(this);
    InterfaceManager::sharedInstance().renewTokenWithUsername(
        username, password,
        [self, categoryID, username, password](const std::optional<QString>& token, const std::optional<QString>&) {
            if (!self) {
                return;
            }
            // Without a usable token nothing is downloaded, and the user is told why.
            if (!token || token->isEmpty()) {
                LOG_ERROR(QStringLiteral("Token was empty"));
                self->showNotice(text("SYNC_TOKEN_FAILED", "The server refused the login. Nothing was downloaded."));
                return;
            }
            // The new token is stored before the downloads start.
            KeychainBridge::saveUsername(username, password, *token);
            self->m_ownDownloadsRunning = true;
            self->setupButtonsForSyncInProgress(true);
            // The category is downloaded under the filter of the tree on screen, so its rows and
            // what is fetched agree.
            self->m_syncManager->downloadFilesInCategoryWithID(
                categoryID, self->m_shownFilterType,
                [self] {
                    if (!self) {
                        return;
                    }
                    self->m_ownDownloadsRunning = false;
                    if (!self->m_syncManager->isSyncActive() && self->m_followed.empty()) {
                        self->setupButtonsForSyncInProgress(false);
                    }
                    self->reloadVisibleRows();
                },
                [self](const store::ObjectID& file) {
                    if (self) {
                        self->fileDone(file);
                    }
                });
            self->reloadVisibleRows();
        },
        [self](const Error& error) {
            // Logged even when the screen is gone or the answer was dropped on purpose; only the
            // notice depends on those.
            LOG_ERROR(error.logText());
            // A logout or another login since: nobody waits for these downloads any more.
            if (self && !InterfaceManager::isDroppedAnswerError(error)) {
                self->showNotice(text("SYNC_TOKEN_FAILED", "The server refused the login. Nothing was downloaded."));
            }
        });
}

void SyncViewController::cancelDownloadWithSyncCell(SyncViewCell* cell) {
    // Rows without a file ID have nothing to cancel.
    if (!cell || !cell->fileID()) {
        return;
    }
    const qint64 cmsID = *cell->fileID();
    m_syncManager->cancelDownloadForFileWithID(cmsID);
    // A cancelled download no longer holds the buttons locked through the followed set.
    m_followed.erase(cmsID);
    // When nothing else is active the run is over: the buttons follow only whether an automatic
    // sync is running.
    if (!m_syncManager->isActive()) {
        m_ownDownloadsRunning = false;
        setupButtonsForSyncInProgress(m_syncManager->isAutoSyncActive());
    }
}

void SyncViewController::followQueuedDownload(qint64 cmsID) {
    // Each ID joins the set, but the dequeue observer is registered only once. Later calls only
    // add IDs, and the observer ignores any ID not in the set.
    m_followed.insert(cmsID);
    if (m_followingQueue) {
        return;
    }
    m_followingQueue = true;
    QPointer<SyncViewController> self(this);
    m_syncManager->addDequeueObserver(this, [self](qint64 id) {
        if (!self || !self->m_followed.count(id)) {
            return;
        }
        self->m_followed.erase(id);
        self->queueChanged();
    });
}

void SyncViewController::queueChanged() {
    reloadVisibleRows();
    // The buttons come back only when no followed ID is left, no run of this screen is active and
    // no sync is active.
    if (m_followed.empty() && !m_ownDownloadsRunning && !m_syncManager->isSyncActive()) {
        setupButtonsForSyncInProgress(false);
    }
}

void SyncViewController::imprintButtonTouched() {
    QPointer<SyncViewController> self(this);
    // The opener reports whether it is busy; the overlay is shown for true and hidden for false.
    imprintopener::openImprint(this, [self](bool busy) {
        if (!self) {
            return;
        }
        if (busy) {
            self->showLoadView(false);
        } else {
            self->hideLoadView();
        }
    });
}
