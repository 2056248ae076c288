// The overlay's buttons: show, favourite, download, mail and action. Each button that needs the document itself
// makes it ready through the shelf first; favourites and downloads go through the app's shared paths
// (FavoriteToggle, the sync manager and its space question), the action button through the desktop hand-over.
#include "app/backend/FavoriteToggle.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "app/sharing/DocumentHandOver.h"
#include "app/sharing/LinkBasketManager.h"
#include "app/sharing/MailComposer.h"
#include "app/shell/favorites/FavFolderPopoverViewController.h"
#include "app/shell/sync/DownloadSpaceQuestion.h"
#include "app/viewer/DocumentActions.h"
#include "app/viewer/OverlayViewController.h"
#include "app/viewer/PDFExportPopover.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TabBarController.h"

using lang::text;

void OverlayViewController::runAfterDownload(std::function<void(File* file)> action) {
    FileState* state = fileState();
    if (!state || !m_shelf || isQueued()) {
        return;
    }
    m_opening = true;
    // A new fetch counts from nothing; the opener fades the circle in once the document starts coming.
    m_downloadCircle->setProgress(0.0f);
    QPointer<OverlayViewController> self(this);
    m_shelf->runAfterDownload(state, m_downloadCircle, [self, action = std::move(action)](File* file) {
        if (self) {
            self->m_opening = false;
        }
        action(file);
    });
}

void OverlayViewController::showButtonTouched() {
    QPointer<ShelfViewController> shelf(m_shelf);
    QPointer<OverlayViewController> self(this);
    runAfterDownload([self, shelf](File* file) {
        if (shelf) {
            // The shelf presents the document screen and then closes this overlay.
            shelf->fileOpened(file);
        }
    });
}

void OverlayViewController::favoriteButtonTouched() {
    FileState* state = fileState();
    if (!state) {
        return;
    }
    if (FavoriteToggle::needsFolderChoice()) {
        showFolderChooser();
        return;
    }
    if (FavoriteToggle::toggleWithoutFolder(state)) {
        track(TrackEvent::kDocFavorite);
    }
    fill();
}

void OverlayViewController::showFolderChooser() {
    if (m_folderChooser && m_folderChooser->presentingViewController()) {
        m_folderChooser->dismiss(false);
    }
    auto* chooser = new FavFolderPopoverViewController;
    chooser->setDelegate(this);
    chooser->setFileState(fileState());
    auto* navigation = new ui::NavigationController(chooser, this);
    navigation->setTranslucent(false);
    navigation->setObjectName(QStringLiteral("favoriteFolderChooser"));
    // The chooser names itself when its view loads; asked from here it is titled for the question it answers.
    chooser->loadViewIfNeeded();
    chooser->setTitle(text("FOLDER_SELECT", "Select Folder"));
    chooser->navigationItem()->setTitle(chooser->title());
    m_folderChooser = navigation;
    if (ui::Device::isPad()) {
        navigation->setPopoverSource(m_favoriteButton->parentWidget(), m_favoriteButton->geometry());
        presenter()->present(navigation, ui::PresentationStyle::Popover, true);
    } else {
        presenter()->present(navigation, ui::PresentationStyle::FullScreen, true);
    }
}

void OverlayViewController::favFolderPopoverDidSelectFavFolder(FavoriteFolder*) {
    // The folder chooser reports the favourite itself.
    if (isViewLoaded()) {
        fill();
    }
}

void OverlayViewController::downloadButtonTouched() {
    FileState* state = fileState();
    File* file = state ? state->file() : nullptr;
    if (!file || !file->cmsID()) {
        return;
    }
    if (!InterfaceManager::isReachable()) {
        m_downloadButton->setEnabled(false);
        updateDownloadReason();
        return;
    }
    if (isQueued()) {
        return;
    }
    // A document removed from the device whose file is still there only needs its mark lifted: no transfer, so
    // no question about disk space.
    if (state->pretendDeletion() && file->downloaded()) {
        restoreSoftDeleted();
        return;
    }
    QPointer<OverlayViewController> self(this);
    DownloadSpaceQuestion::ask(
        *SyncManager::sharedInstance(), file->completeFileSize(), text("DOWNLOAD", "Download"),
        text("DOWNLOAD_SPACE", "The download uses %@ disk space. Do you want to start the sync process?"),
        m_sizeLabel->text(), [self] {
            if (self) {
                self->startDownload();
            }
        });
}

void OverlayViewController::restoreSoftDeleted() {
    FileState* state = fileState();
    if (!state) {
        return;
    }
    state->setPretendDeletion(false);
    QPointer<OverlayViewController> self(this);
    state->managedObjectContext()->saveWithCompletion([self](bool, std::optional<Error> error) {
        if (error) {
            LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error->code).arg(error->description));
        }
        if (self) {
            self->fill();
        }
    });
    fill();
}

void OverlayViewController::startDownload() {
    FileState* state = fileState();
    File* file = state ? state->file() : nullptr;
    if (!file || !file->cmsID() || isQueued()) {
        return;
    }
    QPointer<OverlayViewController> self(this);
    SyncManager::sharedInstance()->downloadFileWithID(
        *file->cmsID(),
        [self] {
            if (self) {
                self->track(TrackEvent::kDocDownload);
                self->fill();
            }
        },
        [self](double fraction) {
            if (self) {
                self->progressChanged(fraction);
            }
        },
        [self](const Error& error) {
            DocumentActions::showDownloadError(error);
            if (self) {
                self->fill();
            }
        },
        [self] {
            if (self) {
                self->fill();
            }
        });
    fill();
}

void OverlayViewController::mailButtonTouched() {
    FileState* state = fileState();
    File* file = state ? state->file() : nullptr;
    if (!file || !file->shareable()) {
        return;
    }
    QPointer<OverlayViewController> self(this);
    if (ui::Device::isPad()) {
        runAfterDownload([self](File* ready) {
            if (!self) {
                return;
            }
            if (ready->isPDFFile()) {
                if (self->m_exportPopover) {
                    self->m_exportPopover->deleteLater();
                }
                auto* popover = new PDFExportPopover(self, self->m_backgroundView, self->tabBarController(), ready,
                                                     self->m_mailButton->geometry(), self);
                popover->setClosePDFDocumentAfterExport(true);
                // Counted as a share once the mail was sent or the pages went into the basket, as on the document
                // screen.
                const QPointer<OverlayViewController> owner(self);
                popover->setSharedBlock([owner] {
                    if (owner) {
                        owner->track(TrackEvent::kDocShare);
                    }
                });
                self->m_exportPopover = popover;
                popover->present();
            } else {
                self->showShareChoice(ready);
            }
        });
        return;
    }
    if (MailComposer::alwaysSendAsFile()) {
        runAfterDownload([self](File* ready) {
            if (self) {
                self->presentMailComposer(ready);
            }
        });
        return;
    }
    // A link needs no local copy: the mail goes at once.
    presentMailComposer(file);
}

void OverlayViewController::showShareChoice(File* file) {
    auto sheet = ui::AlertController::create(QString(), QString(), ui::AlertStyle::ActionSheet);
    const int mail = sheet->addButton(text("SEND_VIA_EMAIL", "Send via Email"));
    const int basket = sheet->addButton(text("ADD_TO_LINK_BASKET", "Add to link basket"));
    sheet->setAnchor(m_mailButton->parentWidget(), m_mailButton->geometry());
    QPointer<OverlayViewController> self(this);
    const store::ObjectID id = file->objectID();
    sheet->setCompletion([self, id, mail, basket](int button, const QStringList&) {
        File* chosen = store::records::defaultContext().existing<File>(id);
        if (!self || !chosen) {
            return;
        }
        if (button == mail) {
            self->presentMailComposer(chosen);
        } else if (button == basket) {
            LinkBasketManager::sharedInstance().addFileToShare(chosen);
            self->track(TrackEvent::kDocShare);
        }
    });
    sheet->show();
}

void OverlayViewController::presentMailComposer(File* file) {
    // An earlier composer may still be settling its mail's links, so it is not deleted here: the overlay keeps
    // every composer it made until it goes itself.
    auto* composer = new MailComposer(QList<File*>{file}, this);
    // A share counts once the mail program took the mail, never when the composer merely opened.
    const QPointer<OverlayViewController> self(this);
    connect(composer, &MailComposer::sent, this, [self] {
        if (self) {
            self->track(TrackEvent::kDocShare);
        }
    });
    m_mailComposer = composer;
    composer->presentMailPickerForViewController(presenter());
}

void OverlayViewController::actionButtonTouched() {
    FileState* state = fileState();
    File* file = state ? state->file() : nullptr;
    if (!file || !file->shareable()) {
        return;
    }
    QPointer<OverlayViewController> self(this);
    runAfterDownload([self](File* ready) {
        if (!self || !ready) {
            return;
        }
        // Other programs get a share copy named after the title, never the stored file's own path.
        DocumentHandOver::presentShareSheet(Path::getContainedPath(ready->filePath()), ready->title(),
                                            self->m_actionButton->parentWidget(), self->m_actionButton->geometry());
    });
}
