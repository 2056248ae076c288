/*
 * Runs a document screen's action menu: favourite, download and share, plus the read-confirmation
 * warning and question. The document and its link-basket copy are held as object ids and looked up
 * on each use, so every action first checks that the document still exists and that there is still
 * a host to present on. The anchor chosen by showActionMenu, a bar item or a widget and rectangle,
 * is reused by the follow-up sheets, the folder chooser and the export popover. Each asynchronous
 * step holds a QPointer to this object and drops its work once it is gone.
 */
#include "app/viewer/DocumentActions.h"

#include "app/backend/FavoriteToggle.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/alerts/ErrorWords.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/files/FileSize.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "app/sharing/LinkBasketManager.h"
#include "app/sharing/MailComposer.h"
#include "app/shell/sync/DownloadSpaceQuestion.h"
#include "app/viewer/PDFExportPopover.h"
#include "app/viewer/ProgressViewController.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"

#include <QDateTime>
#include <QWidget>

using lang::text;

// Parented to the host, so these actions are deleted together with the host controller.
DocumentActions::DocumentActions(ui::ViewController* host) : QObject(host), m_host(host) {
    setObjectName(QStringLiteral("documentActions"));
}

DocumentActions::~DocumentActions() {
    if (m_actionSheet && m_actionSheet->isPending()) {
        // The completion is cleared first so the forced dismissal, with index -1, runs no action
        // on an object being destroyed.
        m_actionSheet->setCompletion({});
        m_actionSheet->dismissWithButtonIndex(-1);
    }
}

void DocumentActions::setDocument(File* file, ShareFile* shareFile) {
    // Only the ids are kept; file() and showExportMenu look the records up again when they are
    // needed.
    m_file = file ? std::optional(file->objectID()) : std::nullopt;
    m_shareFile = shareFile ? std::optional(shareFile->objectID()) : std::nullopt;
}

File* DocumentActions::file() const {
    // The document may be deleted by a sync while the screen is up; looked up by id it is then simply gone.
    return m_file ? store::records::defaultContext().existing<File>(*m_file) : nullptr;
}

void DocumentActions::setCoverHooks(std::function<void()> willCover, std::function<void()> uncovered) {
    m_willCover = std::move(willCover);
    m_uncovered = std::move(uncovered);
}

QWidget* DocumentActions::anchorWidget() const {
    if (m_anchorWidget) {
        return m_anchorWidget;
    }
    // Without an explicit widget the host's whole view is used, but only once it is loaded, so
    // anchoring never makes the view load.
    return m_host && m_host->isViewLoaded() ? m_host->view() : nullptr;
}

void DocumentActions::anchorSheet(ui::AlertController& sheet) const {
    if (m_anchorItem) {
        sheet.setAnchor(m_anchorItem);
    } else if (QWidget* anchor = anchorWidget()) {
        // The rectangle is used only with an explicit widget; on the host's view an empty
        // rectangle is passed.
        sheet.setAnchor(anchor, m_anchorWidget ? m_anchorRect : QRect());
    }
}

// ---- Action menu ----

void DocumentActions::showActionMenu(ui::BarButtonItem* item) {
    m_anchorItem = item;
    // A bar item replaces any widget anchor, so later sheets and popovers anchor to the item.
    m_anchorWidget = nullptr;
    m_anchorRect = QRect();
    showActionMenu(nullptr, QRect());
}

void DocumentActions::showActionMenu(QWidget* anchor, const QRect& rect) {
    // A null anchor keeps whatever anchor was set before, which is how the bar-item overload
    // reuses this one.
    if (anchor) {
        m_anchorItem = nullptr;
        m_anchorWidget = anchor;
        m_anchorRect = rect;
    }
    File* document = file();
    if (!document) {
        return;
    }
    // An open sheet is closed silently before the new one, so two menus never answer for the same
    // document.
    if (m_actionSheet && m_actionSheet->isPending()) {
        m_actionSheet->setCompletion({});
        m_actionSheet->dismissWithButtonIndex(-1);
    }
    const FileState* state = document->fileStateForCurrentUser();
    const bool favorite = state && state->favorite();
    auto sheet = ui::AlertController::create(QString(), QString(), ui::AlertStyle::ActionSheet);
    const int favoriteButton =
        sheet->addButton(favorite ? text("FAV_REMOVE", "Remove from favorites") : text("FAV_ADD", "Add to favorites"));
    const int downloadButton = sheet->addButton(text("DOWNLOAD", "Download"));
    // Only a document the company lets its staff pass on can be shared.
    const int shareButton = document->shareable() ? sheet->addButton(text("SHARE", "Share")) : -2;
    anchorSheet(*sheet);
    const QPointer<DocumentActions> self(this);
    sheet->setCompletion([self, favoriteButton, downloadButton, shareButton](int button, const QStringList&) {
        if (!self) {
            return;
        }
        if (button == favoriteButton) {
            self->showFavoriteFolderSelection();
        } else if (button == downloadButton) {
            self->download();
        } else if (button == shareButton) {
            self->showShareSelection();
        }
    });
    // Kept so that a later menu or the destructor can close the sheet while it is still pending.
    m_actionSheet = sheet;
    sheet->show();
}

// ---- Usage events ----

void DocumentActions::track(int type) const {
    // Nothing is tracked once the document is gone; the label is built from its cmsID and title.
    if (const File* document = file()) {
        TrackEvent::eventWithType(type, TrackEvent::documentLabel(document->cmsID(), document->title()), std::nullopt,
                                  QString::fromLatin1(kScreenName))
            .track();
    }
}

void DocumentActions::trackShare() const {
    track(TrackEvent::kDocShare);
}

// ---- Favourite ----

void DocumentActions::showFavoriteFolderSelection() {
    File* document = file();
    FileState* state = document ? document->fileStateForCurrentUser() : nullptr;
    if (!state || !m_host) {
        return;
    }
    // When no folder choice is needed the favourite flips at once, and tracking happens only if
    // the toggle reports that it changed something.
    if (!FavoriteToggle::needsFolderChoice()) {
        if (FavoriteToggle::toggleWithoutFolder(state)) {
            track(TrackEvent::kDocFavorite);
        }
        return;
    }
    if (m_folderChooser && m_folderChooser->presentingViewController()) {
        // An earlier chooser still on screen is closed without animation before the new one is
        // presented.
        m_folderChooser->dismiss(false);
    }
    auto* chooser = new FavFolderPopoverViewController;
    chooser->setDelegate(this);
    chooser->setFileState(state);
    auto* navigation = new ui::NavigationController(chooser, this);
    navigation->setTranslucent(false);
    navigation->setObjectName(QStringLiteral("favoriteFolderChooser"));
    // The view is loaded before the title is set, so the navigation item picks up the title from
    // the start.
    chooser->loadViewIfNeeded();
    chooser->setTitle(text("FOLDER_SELECT", "Select Folder"));
    chooser->navigationItem()->setTitle(chooser->title());
    m_folderChooser = navigation;
    if (ui::Device::isPad()) {
        if (m_anchorItem) {
            navigation->setPopoverSource(m_anchorItem);
        } else if (QWidget* anchor = anchorWidget()) {
            // Unlike the sheets, a host view used as anchor gives its full rectangle here rather
            // than an empty one.
            navigation->setPopoverSource(anchor, m_anchorWidget ? m_anchorRect : anchor->rect());
        }
        m_host->present(navigation, ui::PresentationStyle::Popover, true);
    } else {
        m_host->present(navigation, ui::PresentationStyle::FullScreen, true);
    }
}

void DocumentActions::favFolderPopoverDidSelectFavFolder(FavoriteFolder*) {
    // The folder list saves, sends and reports each change itself.
}

// ---- Download ----

void DocumentActions::download() {
    File* document = file();
    if (!document || !document->cmsID() || !m_host) {
        return;
    }
    const qint64 id = *document->cmsID();
    const std::shared_ptr<SyncManager> sync = SyncManager::sharedInstance();
    // A document already queued, or a missing sync manager, makes the download do nothing, without
    // an alert.
    if (!sync || sync->isInDownloadQueueWithFileID(id)) {
        return;
    }
    // The same question as wherever else a download starts: too little free space stops it here, before any transfer.
    const QPointer<DocumentActions> self(this);
    DownloadSpaceQuestion::ask(
        *sync, document->completeFileSize(), text("DOWNLOAD", "Download"),
        text("DOWNLOAD_SPACE", "The download uses %@ disk space. Do you want to start the sync process?"),
        FileSize::stringForCompleteFilesize(document), [self, id] {
            if (self) {
                self->startDownload(id);
            }
        });
}

void DocumentActions::startDownload(qint64 id) {
    const std::shared_ptr<SyncManager> sync = SyncManager::sharedInstance();
    // The question waited for the user: the document may have been queued or the screen closed meanwhile.
    if (!sync || !m_host || sync->isInDownloadQueueWithFileID(id)) {
        return;
    }
    // A progress cover still left from an earlier download is removed so that only one covers the
    // host.
    removeProgress();
    auto* progress = new ProgressViewController;
    m_host->addChild(progress);
    QWidget* cover = progress->view();
    // The progress view is put on top of the host's view, covering all of it, until
    // removeProgress.
    cover->setParent(m_host->view());
    cover->setGeometry(m_host->view()->rect());
    cover->show();
    cover->raise();
    m_progress = progress;
    const QPointer<DocumentActions> self(this);
    const QPointer<ProgressViewController> screen(progress);
    sync->downloadFileWithID(
        id,
        [self, screen] {
            if (screen) {
                screen->setProgress(1.0);
            }
            if (self) {
                self->removeProgress();
            }
        },
        [screen](double fraction) {
            if (screen) {
                screen->setProgress(fraction);
            }
        },
        [self](const Error& error) {
            // The error is shown even when these actions are gone; only the cover removal needs
            // them.
            showDownloadError(error);
            if (self) {
                self->removeProgress();
            }
        },
        [self] {
            if (self) {
                self->removeProgress();
            }
        });
}

void DocumentActions::removeProgress() {
    if (!m_progress) {
        return;
    }
    ProgressViewController* progress = m_progress;
    // The member is cleared before the teardown, so a second call, from another callback, returns
    // at once.
    m_progress = nullptr;
    progress->view()->hide();
    progress->removeFromParent();
    progress->deleteLater();
}

// ---- Share ----

void DocumentActions::showShareSelection() {
    File* document = file();
    if (!document || !document->shareable() || !m_host) {
        return;
    }
    // A phone has no link basket and no page export: its share is the mail of the document.
    if (!ui::Device::isPad()) {
        presentMail();
        return;
    }
    // On a pad a PDF goes to the export popover, which offers its own ways to share.
    if (document->isPDFFile()) {
        showExportMenu();
        return;
    }
    auto sheet = ui::AlertController::create(QString(), QString(), ui::AlertStyle::ActionSheet);
    const int mail = sheet->addButton(text("SEND_VIA_EMAIL", "Send via Email"));
    const int basket = sheet->addButton(text("ADD_TO_LINK_BASKET", "Add to link basket"));
    anchorSheet(*sheet);
    const QPointer<DocumentActions> self(this);
    sheet->setCompletion([self, mail, basket](int button, const QStringList&) {
        if (!self) {
            return;
        }
        if (button == mail) {
            self->presentMail();
        } else if (button == basket) {
            self->addToLinkBasket();
        }
    });
    m_actionSheet = sheet;
    sheet->show();
}

void DocumentActions::presentMail() {
    File* document = file();
    if (!document || !m_host) {
        return;
    }
    // An earlier composer may still be settling its links: each is kept until these actions go.
    auto* composer = new MailComposer(QList<File*>{document}, this);
    const QPointer<DocumentActions> self(this);
    // Sharing by mail is tracked only when the composer reports that the mail was sent.
    connect(composer, &MailComposer::sent, this, [self] {
        if (self) {
            self->trackShare();
        }
    });
    m_mailComposer = composer;
    composer->presentMailPickerForViewController(m_host);
}

void DocumentActions::addToLinkBasket() {
    if (File* document = file()) {
        LinkBasketManager::sharedInstance().addFileToShare(document);
        // Tracked as soon as the document is handed to the basket, without waiting for any send.
        trackShare();
    }
}

void DocumentActions::showExportMenu() {
    File* document = file();
    if (!document || !m_host) {
        return;
    }
    if (m_willCover) {
        // willCover runs before the popover is built, and the clean block below calls uncovered
        // when the popover is done.
        m_willCover();
    }
    if (m_exportPopover) {
        // A popover from an earlier call is released later, not at once, in case it is still
        // finishing an event.
        m_exportPopover->deleteLater();
    }
    // A copy that still exists takes precedence, so its own exported pages are used; otherwise the
    // document itself.
    ShareFile* shareFile = m_shareFile ? store::records::defaultContext().existing<ShareFile>(*m_shareFile) : nullptr;
    QWidget* anchor = anchorWidget();
    const QRect rect = m_anchorWidget ? m_anchorRect : QRect();
    auto* popover = shareFile ? new PDFExportPopover(m_host, anchor, m_host->tabBarController(), shareFile, rect, this)
                              : new PDFExportPopover(m_host, anchor, m_host->tabBarController(), document, rect, this);
    const QPointer<DocumentActions> self(this);
    popover->setCleanBlock([self] {
        if (self && self->m_uncovered) {
            self->m_uncovered();
        }
    });
    popover->setSharedBlock([self] {
        if (self) {
            self->trackShare();
        }
    });
    m_exportPopover = popover;
    // A bar-item anchor presents from the item; otherwise the popover uses the anchor widget and
    // rectangle it was given.
    if (m_anchorItem) {
        popover->presentFromBarButtonItem(m_anchorItem, m_host);
    } else {
        popover->present();
    }
}

// ---- Read confirmation ----

void DocumentActions::showDownloadError(const Error& error) {
    LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error.code).arg(error.description));
    // The user asked for this download and waits for it: a failure is said, not only written to the log.
    AlertManager::sharedInstance().forceShowAlertWithTitle(
        text("ERROR", "Error"),
        error.description.isEmpty() ? text("DOWNLOAD_FAILED", "The download failed.") : ErrorWords::forAlert(error),
        nullptr, text("OK", "Ok"));
}

bool DocumentActions::needsReadConfirmation(const File* file) {
    // Only a document that asks for confirmation and has no valid confirmation date yet needs one;
    // a null file does not.
    return file && file->needsReadConfirmation() && !file->confirmationDate().isValid();
}

void DocumentActions::showReadConfirmationWarning() {
    if (m_warned || !needsReadConfirmation(file())) {
        return;
    }
    // Set before the alert, so each DocumentActions warns at most once.
    m_warned = true;
    AlertManager::sharedInstance().forceShowAlertWithTitle(
        text("READ_CONFIRMATION", "Read confirmation"),
        text("FILE_REQUIRES_READ_CONFIRMATION", "This file requires a read confirmation!"), nullptr, text("OK", "Ok"));
}

namespace {

// Relays the question's answer to a block.
class ConfirmationAnswer final : public AlertViewDelegate {
public:
    explicit ConfirmationAnswer(std::function<void(int)> answer) : m_answer(std::move(answer)) {}
    void alertViewDidDismissWithButtonIndex(ui::AlertController&, int buttonIndex) override {
        // The block is moved out before it runs, so a second dismissal of the same alert does
        // nothing.
        if (auto answer = std::move(m_answer)) {
            answer(buttonIndex);
        }
    }

private:
    std::function<void(int)> m_answer;
};

}  // namespace

void DocumentActions::showReadConfirmationDialog(std::function<void()> close) {
    if (!needsReadConfirmation(file())) {
        // With nothing to confirm, the close block runs at once, so callers can always go through
        // here to close.
        if (close) {
            close();
        }
        return;
    }
    // The id is captured, not the record, so an answer given after a sync deleted the document
    // records nothing.
    const std::optional<store::ObjectID> id = m_file;
    // Answers: No (0, the cancel button), Yes (1).
    auto answer = std::make_shared<ConfirmationAnswer>([id, close = std::move(close)](int button) {
        File* document = id ? store::records::defaultContext().existing<File>(*id) : nullptr;
        if (button == 1 && document) {
            // The date is set and saved first; the request that follows may fail without losing
            // it.
            document->setConfirmationDate(QDateTime::currentDateTimeUtc());
            if (store::Context* context = document->managedObjectContext()) {
                if (const std::optional<Error> error = context->save()) {
                    LOG_ERROR(error->logText());
                }
            }
            // Offline the request is not made; the stored date is sent by the sync manager once the server is
            // back, as is a confirmation whose request failed.
            InterfaceManager::sharedInstance().sendReadConfirmationForFile(document, nullptr, nullptr);
        }
        // close runs after any answer, No included, and after a Yes whose document is gone.
        if (close) {
            close();
        }
    });
    AlertManager::sharedInstance().forceShowAlertWithTitle(
        text("READ_CONFIRMATION", "Read confirmation"),
        text("FILE_READ_CONFIRMATION", "Have you read the document and acknowledged the content?"), answer,
        text("NO", "No"), {text("YES", "Yes")});
}
