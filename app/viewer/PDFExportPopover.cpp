#include "app/viewer/PDFExportPopover.h"

#include "QVPDFKit/QVPDFDocument.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/sharing/LinkBasketManager.h"
#include "app/sharing/MailComposer.h"
#include "app/viewer/PDFExportViewController.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

using lang::text;

constexpr int kSendByMail = 0;
constexpr int kAddToLinkBasket = 1;

QList<qint64> pageNumbers(const QList<int>& pages) {
    QList<qint64> numbers;
    numbers.reserve(pages.size());
    for (const int page : pages) {
        numbers.append(page);
    }
    return numbers;
}

// Whether the kit already has the document at `path` open. The PDF screen shares its document with the export:
// opening it again would close the document under the screen's own viewer.
bool isOpenAt(const QString& path) {
    QVPDFDocument& document = QVPDFDocument::getInstance();
    if (!document.isOpen()) {
        return false;
    }
    const QUrl openUrl(document.getFilePath());
    const QString openPath = openUrl.isLocalFile() ? openUrl.toLocalFile() : document.getFilePath();
    // By its path first: a copy that has gone from disk since it was opened is still the document open, and opening
    // it again would fail after closing it.
    if (QDir::cleanPath(QFileInfo(openPath).absoluteFilePath()) ==
        QDir::cleanPath(QFileInfo(path).absoluteFilePath())) {
        return true;
    }
    const QString wanted = QFileInfo(path).canonicalFilePath();
    return !wanted.isEmpty() && QFileInfo(openPath).canonicalFilePath() == wanted;
}

// The pages just picked from a link-basket item's copy, as a record the mail composer can attach: the item's
// document and title, the source pages the picked ones stand for, and the file written for them. It is hidden from
// the start: it exists for one mail and never shows in the basket.
ShareFile* pickedPagesOf(ShareFile* item, const QList<int>& pages, const QString& savePath) {
    const QList<qint64> itemPages = item->exportPages();
    QList<qint64> sourcePages;
    sourcePages.reserve(pages.size());
    for (const int page : pages) {
        // A page of the copy stands for the source page listed at its place; a copy without that list, for itself.
        sourcePages.append(page >= 1 && page <= itemPages.size() ? itemPages.at(page - 1) : qint64(page));
    }
    ShareFile* picked = ShareFile::createShareFileWithFile(item->file(), sourcePages, Path::getRelativePath(savePath));
    if (!picked) {
        return nullptr;
    }
    picked->setCustomTitle(item->customTitle());
    picked->setPretendDeletion(true);
    return picked;
}

// Deletes the record made for one mail of picked pages (with whatever file of it is left), once its mail is over.
void forgetMailedPages(const store::ObjectID& id) {
    if (!store::Store::defaultStore()) {
        return;  // the store closed first; the hidden record is harmless and its file is gone already
    }
    store::Context& context = store::records::defaultContext();
    if (ShareFile* record = context.existing<ShareFile>(id)) {
        context.deleteObject(record);
        lookup::saveLogged(context);
    }
}

}  // namespace

PDFExportPopover::PDFExportPopover(ui::ViewController* parentViewController, QWidget* parentView, ui::TabBarController*,
                                   File* file, const QRect& rect, QObject* parent)
    : QObject(parent),
      m_parentViewController(parentViewController),
      m_parentView(parentView),
      m_rect(rect),
      m_file(file) {}

PDFExportPopover::PDFExportPopover(ui::ViewController* parentViewController, QWidget* parentView, ui::TabBarController*,
                                   ShareFile* shareFile, const QRect& rect, QObject* parent)
    : QObject(parent), m_parentViewController(parentViewController), m_parentView(parentView), m_rect(rect) {
    if (shareFile && shareFile->localPath().isEmpty()) {
        m_file = shareFile->file();
    } else {
        m_shareFile = shareFile;
    }
}

PDFExportPopover::PDFExportPopover(File* file, QObject* parent) : QObject(parent), m_file(file) {}

PDFExportPopover::~PDFExportPopover() {
    if (m_actionSheet && m_actionSheet->isPending()) {
        // The choice must not answer a menu that is gone.
        m_actionSheet->setCompletion({});
        m_actionSheet->dismissWithButtonIndex(-1);
    }
}

void PDFExportPopover::present() {
    showChoice(nullptr);
}

void PDFExportPopover::presentFromBarButtonItem(ui::BarButtonItem* item, ui::ViewController* viewController) {
    m_parentViewController = viewController;
    showChoice(item);
}

void PDFExportPopover::showChoice(ui::BarButtonItem* item) {
    if (!ui::Device::isPad()) {
        // A phone has no link basket to offer and no page export: the document goes to the mail composer.
        m_dismissed = true;
        mailDocument();
        return;
    }
    auto sheet = ui::AlertController::create(QString(), QString(), ui::AlertStyle::ActionSheet);
    sheet->addButton(text("SEND_VIA_EMAIL", "Send via Email"));
    sheet->addButton(text("ADD_TO_LINK_BASKET", "Add to link basket"));
    // A phone shows the sheet along the bottom of the window whatever its anchor; the anchor still names the window.
    if (item) {
        sheet->setAnchor(item);
    } else if (m_parentView) {
        sheet->setAnchor(m_parentView, m_rect);
    }
    const QPointer<PDFExportPopover> self(this);
    sheet->setCompletion([self](int index, const QStringList&) {
        if (self) {
            self->actionSheetDismissed(index);
        }
    });
    m_actionSheet = sheet;
    sheet->show();
}

void PDFExportPopover::actionSheetDismissed(int buttonIndex) {
    const bool firstDismissal = !m_dismissed;
    m_dismissed = true;
    if (buttonIndex == kAddToLinkBasket) {
        addToLinkBasket();
    } else if (buttonIndex == kSendByMail) {
        sendByMail();
    } else if (firstDismissal && m_cleanBlock) {
        m_cleanBlock();
    }
}

void PDFExportPopover::sendByMail() {
    const QPointer<PDFExportPopover> self(this);
    File* file = m_file;
    ShareFile* shareFile = m_shareFile;
    presentExportView(
        m_parentViewController, file, shareFile, m_closePDFDocumentAfterExport,
        [self, file, shareFile](const QList<int>& pages, const QString& savePath, bool) {
            if (!self) {
                return;
            }
            MailComposer* composer = nullptr;
            ShareFile* mailedPages = nullptr;
            if (shareFile && !savePath.isEmpty()) {
                mailedPages = pickedPagesOf(shareFile, pages, savePath);
                if (!mailedPages) {
                    QFile::remove(savePath);
                    return;
                }
                composer = new MailComposer(QList<ShareFile*>{mailedPages}, self);
            } else if (shareFile) {
                composer = new MailComposer(QList<ShareFile*>{shareFile}, self);
            } else if (!savePath.isEmpty()) {
                ShareFile* exported =
                    ShareFile::createShareFileWithFile(file, pageNumbers(pages), Path::getRelativePath(savePath));
                if (!exported) {
                    QFile::remove(savePath);
                    return;
                }
                // Made for this mail, not put into the basket by the user: hidden from the start, and gone with its
                // copy when the mail does not go.
                exported->setPretendDeletion(true);
                lookup::saveLogged(*exported->managedObjectContext());
                composer = new MailComposer(QList<ShareFile*>{exported}, self);
                composer->setRemoveShareFilesAfterSending(true);
                const store::ObjectID id = exported->objectID();
                connect(composer, &MailComposer::notSent, composer, [id] {
                    // Later: the composer still holds the item while it reports.
                    dispatch::mainQueue().async([id] { forgetMailedPages(id); });
                });
            } else {
                composer = new MailComposer(QList<File*>{file}, self);
            }
            if (self->m_mailComposer) {
                self->m_mailComposer->deleteLater();
            }
            self->m_mailComposer = composer;
            connect(composer, &MailComposer::sent, self, [self] {
                if (self) {
                    self->shared();
                }
            });
            composer->presentMailPickerForViewController(self->m_parentViewController);
            if (mailedPages) {
                // An exported copy goes as an attachment and never as a link, so the mail is built at once: by now
                // the mail program has the pages' bytes, or the mail could not go. Either way the file has done its
                // work. The record goes with the composer, which may still look at its items until then.
                QFile::remove(savePath);
                const store::ObjectID id = mailedPages->objectID();
                connect(composer, &QObject::destroyed, composer, [id] { forgetMailedPages(id); });
            }
        },
        *m_clock, givesBack());
}

void PDFExportPopover::mailDocument() {
    if (m_mailComposer) {
        m_mailComposer->deleteLater();
    }
    auto* composer = m_shareFile ? new MailComposer(QList<ShareFile*>{m_shareFile}, this)
                                 : new MailComposer(QList<File*>{m_file}, this);
    m_mailComposer = composer;
    const QPointer<PDFExportPopover> self(this);
    connect(composer, &MailComposer::sent, this, [self] {
        if (self) {
            self->shared();
        }
    });
    composer->presentMailPickerForViewController(m_parentViewController);
}

void PDFExportPopover::addToLinkBasket() {
    File* target = m_shareFile ? m_shareFile->file() : m_file;
    if (!target) {
        return;
    }
    const QString address = m_shareFile ? m_shareFile->localPath() : target->fileURL();
    const QString extension = QFileInfo(QUrl(address).path()).suffix().toLower();
    if (extension != QLatin1String("pdf")) {
        LinkBasketManager::sharedInstance().addFileToShare(target);
        shared();
        return;
    }
    const QPointer<PDFExportPopover> self(this);
    presentExportView(
        m_parentViewController, m_file, m_shareFile, m_closePDFDocumentAfterExport,
        [self, target](const QList<int>& pages, const QString& savePath, bool drawingsBurnedIn) {
            addExportToLinkBasket(target, pages, savePath, drawingsBurnedIn);
            if (self) {
                self->shared();
            }
        },
        *m_clock, givesBack());
}

std::function<void()> PDFExportPopover::givesBack() {
    // The export screen could not be shown, or was left without a result: whoever made itself ready to be covered
    // by it takes over again, as after a choice dismissed without one. Without this a step that never covered its
    // presenter would leave it waiting for a return that does not come.
    const QPointer<PDFExportPopover> self(this);
    return [self] {
        if (self && self->m_cleanBlock) {
            self->m_cleanBlock();
        }
    };
}

void PDFExportPopover::shared() {
    if (m_sharedBlock) {
        m_sharedBlock();
    }
}

void PDFExportPopover::addExportToLinkBasket(File* file, const QList<int>& pages, const QString& savePath,
                                             bool drawingsBurnedIn) {
    if (!file) {
        return;
    }
    if (savePath.isEmpty()) {
        LinkBasketManager::sharedInstance().addFileToShare(file);
    } else {
        // The basket stores paths relative to the container, like every stored path.
        LinkBasketManager::sharedInstance().addFileToShare(file, pageNumbers(pages), Path::getRelativePath(savePath),
                                                           drawingsBurnedIn);
    }
}

void PDFExportPopover::presentExportView(ui::ViewController* parentViewController, File* file, ShareFile* shareFile,
                                         bool closeDocumentAfterExport, ExportCompletion completion,
                                         dispatch::Clock& clock, std::function<void()> cancelled) {
    const auto notShown = [cancelled] {
        if (cancelled) {
            cancelled();
        }
    };
    // An export that cannot start says why; the technical reason is logged where it is found.
    const auto cannotStart = [notShown](const char* key, const char* english) {
        auto alert = ui::AlertController::create(lang::text("ERROR", "Error"), lang::text(key, english));
        alert->addButton(lang::text("OK", "Ok"), ui::AlertButtonStyle::Cancel);
        alert->show();
        notShown();
    };
    // A document opened only for the export (the file details) is closed again however the export ends, as after
    // a finished one; the PDF screen keeps its own.
    const auto leftWithoutResult = [closeDocumentAfterExport, notShown] {
        if (closeDocumentAfterExport) {
            QVPDFDocument::getInstance().closeDocument();
        }
        notShown();
    };
    if (!parentViewController) {
        LOG_ERROR(QStringLiteral("No screen to present the export screen on"));
        notShown();
        return;
    }
    // A link-basket item is exported from its own copy when it has one, else from its document's stored copy.
    File* source = shareFile ? shareFile->file() : file;
    const QString stored = shareFile && !shareFile->localPath().isEmpty() ? shareFile->localPath()
                                                                          : (source ? source->filePath() : QString());
    // Only a copy inside the container is opened: a stored path is data.
    const QString path = Path::getContainedPath(stored);
    if (path.isEmpty()) {
        // Nothing to open; trying would only close the document that is open now, perhaps under a viewer.
        LOG_ERROR(QStringLiteral("The document has no stored copy to export"));
        cannotStart("EXPORT_NO_COPY", "This document is not stored on this device. Please download it first.");
        return;
    }
    const QPointer<ui::ViewController> parent(parentViewController);
    auto showScreen = [parent, file, shareFile, closeDocumentAfterExport, completion, &clock, leftWithoutResult]() {
        if (!parent) {
            leftWithoutResult();
            return;
        }
        auto done = [closeDocumentAfterExport, completion](const QList<int>& pages, const QString& savePath,
                                                           bool drawingsBurnedIn) {
            if (closeDocumentAfterExport) {
                QVPDFDocument::getInstance().closeDocument();
            }
            if (completion) {
                completion(pages, savePath, drawingsBurnedIn);
            }
        };
        PDFExportViewController* screen = shareFile ? new PDFExportViewController(shareFile, done, nullptr, clock)
                                                    : new PDFExportViewController(file, done, nullptr, clock);
        screen->setCancelBlock(leftWithoutResult);
        auto* navigation = new ui::NavigationController(screen);
        parent->present(navigation, ui::PresentationStyle::FullScreen, true);
    };
    if (isOpenAt(path)) {
        showScreen();
        return;
    }
    QVPDFDocument::getInstance().openDocument(QUrl::fromLocalFile(path), showScreen, [cannotStart](const Error& error) {
        LOG_ERROR(error.logText());
        cannotStart("EXPORT_NOT_READABLE", "This document could not be read, so it cannot be exported.");
    });
}
