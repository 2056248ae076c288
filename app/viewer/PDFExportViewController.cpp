/*
 * Runs the page-export screen: a grid of page thumbnails under a bar with Cancel, "Select all" and
 * Export, which writes the picked pages to a new PDF and hands the pages and path to its
 * completion. viewDidLoad builds the bar and the grid and loads the drawings for redliningId().
 * viewDidAppear schedules an automatic export for a one-page document. exportButtonTouched asks
 * about drawings when the document has them, then exportPages either reports the whole document or
 * runs QVPDFExporter behind a dimming veil with progress. Page counts come from the shared
 * QVPDFDocument instance. m_alive and m_cancelled are shared flags that let delayed and exporter
 * callbacks see that the screen is gone or was cancelled.
 */
#include "app/viewer/PDFExportViewController.h"

#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVRedlining/QVPDFExporter.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "app/foundation/alerts/AlertView.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/files/QVProtectedFileManager.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/theme/ThemeImageBuilder.h"
#include "app/viewer/PDFThumbCoverCell.h"
#include "platform/core/Timer.h"
#include "platform/log/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace {

using lang::text;

// The exporter describes its failures for the log (paths, the writer's words); the user reads what went wrong in the
// interface language.
QString exportFailureWords(const Error& error) {
    // Only the exporter's source and write errors get their own message; any other domain or code
    // falls through to the general one.
    if (error.domain == QLatin1String(QVPDFExporter::kErrorDomain) && error.code == QVPDFExporter::kSourceError) {
        return text("NOT_POSSIBLE_OPEN", "It was not possible to open the file!");
    }
    if (error.domain == QLatin1String(QVPDFExporter::kErrorDomain) && error.code == QVPDFExporter::kWriteError) {
        return text("EXPORT_WRITE_FAILED",
                    "The exported document could not be written. Please check the free space on the device.");
    }
    return text("EXPORT_FAILED", "The document could not be exported.");
}

// layoutContent centres a band kProgressHeight tall, inset kProgressInset on each side, with the
// bar at its bottom. For a 400×300 view the band is x 50, y (300−50)/2 = 125, width 300; the label
// is 50−8−8 = 34 high; the bar runs from y 174+1−8 = 167 and is 8 high.
constexpr int kProgressInset = 50;
constexpr int kProgressHeight = 50;
constexpr int kProgressBarHeight = 8;

// The black veil over the grid while an export runs; it swallows the taps meant for the pages under it.
class DimmingView final : public QWidget {
public:
    // Without a system background, only the translucent fill from paintEvent is drawn, so the grid
    // shows through the veil.
    explicit DimmingView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor veil(Qt::black);
        veil.setAlphaF(0.8f);
        painter.fillRect(rect(), veil);
    }
    // Empty handlers leave the events accepted, so presses do not propagate to the grid beneath.
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
};

}  // namespace

// The screen's view: it hands resizes to layoutContent and Escape to cancelButtonTouched.
class PDFExportViewController::Root final : public QWidget {
public:
    explicit Root(PDFExportViewController* owner) : m_owner(owner) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        m_owner->layoutContent();
    }
    // Escape leaves the screen as "Cancel" does; the grid passes the key on to here.
    void keyPressEvent(QKeyEvent* event) override {
        // Escape with any modifier goes to the base handler like any other key.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            event->accept();
            m_owner->cancelButtonTouched();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    PDFExportViewController* m_owner;
};

// Only the file is set here; redliningId and sourcePath pick between the file and the item by
// which one is set.
PDFExportViewController::PDFExportViewController(File* file, CompletionBlock completion, QObject* parent,
                                                 dispatch::Clock& clock)
    : ui::ViewController(parent), m_clock(clock), m_file(file), m_completion(std::move(completion)) {}

PDFExportViewController::PDFExportViewController(ShareFile* shareFile, CompletionBlock completion, QObject* parent,
                                                 dispatch::Clock& clock)
    : ui::ViewController(parent), m_clock(clock), m_shareFile(shareFile), m_completion(std::move(completion)) {}

// Cleared first, so that every delayed task or sheet completion holding a weak copy returns
// without touching this screen.
PDFExportViewController::~PDFExportViewController() {
    *m_alive = false;
    if (m_singlePageTask) {
        m_clock.cancel(m_singlePageTask);
    }
    if (m_drawingsSheet && m_drawingsSheet->isPending()) {
        m_drawingsSheet->setCompletion({});
        m_drawingsSheet->dismissWithButtonIndex(m_drawingsSheet->cancelButtonIndex());
    }
}

void PDFExportViewController::loadView() {
    setView(new Root(this));
}

// Export starts disabled; it is enabled by the grid when pages are picked, and exportFailed
// re-enables it only when a pick remains.
void PDFExportViewController::viewDidLoad() {
    m_cancelButton = new ui::BarButtonItem(text("CANCEL", "Cancel"));
    m_cancelButton->setAction([this] { cancelButtonTouched(); });
    m_cancelButton->setClosesScreen(true);
    navigationItem()->setLeftBarButtonItem(m_cancelButton);

    m_exportButton = new ui::BarButtonItem(text("EXPORT", "Export"));
    m_exportButton->setStyle(ui::BarButtonStyle::Done);
    m_exportButton->setEnabled(false);
    m_exportButton->setAction([this] { exportButtonTouched(); });
    m_selectButton = new ui::BarButtonItem(text("SELECT_ALL", "Select all"));
    m_selectButton->setAction([this] { selectButtonTouched(); });
    // From the right edge leftwards: "Export" outermost, where the grid looks for the button it enables.
    navigationItem()->setRightBarButtonItems({m_exportButton, m_selectButton});

    // The grid shares this screen's clock; its view is moved into Root and sized by layoutContent.
    m_thumbs = new PDFThumbViewController(nullptr, m_clock);
    m_thumbs->setDelegate(this);
    addChild(m_thumbs);
    m_thumbs->view()->setParent(view());
    m_thumbs->view()->show();
    m_thumbs->setNavItem(navigationItem());
    layoutContent();

    // The badges and the export read the drawings of the document as this user sees them (the link-basket item's
    // own drawings for an exported selection).
    QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
    // The ID must be set before loading, so the loaded drawings are this user's for this file or
    // item; the badges and the "with Annotations" question read them.
    drawings.setPDFID(redliningId());
    drawings.loadRedliningFromFile();
}

void PDFExportViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // The keyboard comes here, so that Escape reaches the screen and not the one it covers.
    if (!view()->isAncestorOf(QApplication::focusWidget())) {
        view()->setFocus(Qt::OtherFocusReason);
    }
    // Appearing again replaces the pending task, so at most one is waiting.
    if (m_singlePageTask) {
        m_clock.cancel(m_singlePageTask);
    }
    const std::weak_ptr<bool> alive = m_alive;
    // A one-page document is selected and exported without a tap after kSinglePageExportDelay,
    // unless an export is already running.
    m_singlePageTask = dispatch::after(m_clock, kSinglePageExportDelay, [this, alive] {
        if (alive.expired() || !*alive.lock()) {
            return;
        }
        // Reset so the destructor does not cancel a task that has already run.
        m_singlePageTask = 0;
        // Nothing to choose in a one-page document.
        if (!m_exporting && QVPDFDocument::getInstance().getNumberOfPages() == 1) {
            m_thumbs->selectAllPages();
            m_selectButton->setTitle(text("DESELECT_ALL", "Deselect all"));
            exportButtonTouched();
        }
    });
}

// Called on every resize as well as when the grid or the veil is built; the checks cover a resize
// before either exists.
void PDFExportViewController::layoutContent() {
    const QRect bounds = view()->rect();
    if (m_thumbs && m_thumbs->isViewLoaded()) {
        m_thumbs->view()->setGeometry(bounds);
    }
    if (m_dimmingView) {
        m_dimmingView->setGeometry(bounds);
        const QRect bar(kProgressInset, (bounds.height() - kProgressHeight) / 2, bounds.width() - 2 * kProgressInset,
                        kProgressHeight);
        if (m_progressLabel) {
            m_progressLabel->setGeometry(bar.x(), bar.y(), bar.width(), bar.height() - kProgressBarHeight - 8);
        }
        if (m_progressView) {
            m_progressView->setGeometry(bar.x(), bar.bottom() + 1 - kProgressBarHeight, bar.width(),
                                        kProgressBarHeight);
        }
    }
}

// The file's ID wins; with neither set the ID is empty, and the badges are skipped.
QString PDFExportViewController::redliningId() const {
    if (m_file) {
        return m_file->getUserRedliningId();
    }
    return m_shareFile ? m_shareFile->getUserRedliningId() : QString();
}

// Only pages with drawings get a badge: it is placed on the cell's cover image at x 10, at the
// image's own size.
void PDFExportViewController::pdfThumbViewControllerWillDisplayCell(PDFThumbViewController&, PDFThumbCoverCell* cell) {
    if (!cell || redliningId().isEmpty()) {
        return;
    }
    QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
    if (!drawings.pageHasRedlining(cell->pageNumber())) {
        return;
    }
    const QImage badgeImage = ThemeImageBuilder::activeImageBuilder().imageForRedlinedPage();
    auto* badge = new ui::ImageView(QPixmap::fromImage(badgeImage), cell->coverImage());
    badge->setObjectName(QStringLiteral("drawingBadge"));
    badge->setContentMode(ui::ContentMode::AspectFit);
    const QSize size = badgeImage.deviceIndependentSize().toSize();
    badge->setGeometry(10, 0, size.width(), size.height());
    badge->show();
}

// The title follows whether any page is picked; selectButtonTouched reads this title to decide
// what to do next.
void PDFExportViewController::pdfThumbViewControllerCellWasTouched(PDFThumbViewController& grid, PDFThumbCoverCell*) {
    m_selectButton->setTitle(grid.getSelectedIndexes().isEmpty() ? text("SELECT_ALL", "Select all")
                                                                 : text("DESELECT_ALL", "Deselect all"));
}

// The flag is shared with the exporter's completion, so a Cancel during writing makes that
// completion delete its file instead of reporting it.
void PDFExportViewController::cancelButtonTouched() {
    // Once the screen leaves with a result, or has been cancelled already, there is nothing left to cancel.
    if (*m_cancelled || m_finished) {
        return;
    }
    *m_cancelled = true;
    // Copied before dismissing so the block runs only once the screen is gone.
    const std::function<void()> cancelled = m_cancelBlock;
    dismiss(true, [cancelled] {
        if (cancelled) {
            cancelled();
        }
    });
}

void PDFExportViewController::selectButtonTouched() {
    // The localized title is the state: it is compared with the same text that set it.
    if (m_selectButton->title() == text("SELECT_ALL", "Select all")) {
        m_thumbs->selectAllPages();
        m_selectButton->setTitle(text("DESELECT_ALL", "Deselect all"));
    } else {
        m_thumbs->deselectAllPages();
        m_selectButton->setTitle(text("SELECT_ALL", "Select all"));
    }
}

// Repeated taps while writing, or with nothing picked, do nothing.
void PDFExportViewController::exportButtonTouched() {
    if (m_exporting || m_thumbs->getSelectedIndexes().isEmpty()) {
        return;
    }
    // The store, not only the drawing file: drawings made on the PDF screen and not saved yet go with the pages too,
    // as the badges show them.
    const bool hasDrawings = m_file && QVRedliningObjectManager::getInstance().pdfHasRedlining();
    if (!hasDrawings) {
        exportPages(false);
        return;
    }
    m_drawingsSheet = ui::AlertController::create(QString(), QString(), ui::AlertStyle::ActionSheet);
    const int with = m_drawingsSheet->addButton(text("WITH_ANNOTATIONS", "with Annotations"));
    const int without = m_drawingsSheet->addButton(text("WITHOUT_ANNOTATIONS", "without Annotations"));
    // On a phone the sheet stands at the bottom and needs a way out; on a tablet a tap beside it does the same.
    m_drawingsSheet->addButton(text("CANCEL", "Cancel"), ui::AlertButtonStyle::Cancel);
    m_drawingsSheet->setAnchor(m_exportButton);
    const std::weak_ptr<bool> alive = m_alive;
    // The Cancel button's index matches neither branch, so it closes the sheet and leaves the
    // screen as it was.
    m_drawingsSheet->setCompletion([this, alive, with, without](int index, const QStringList&) {
        if (alive.expired() || !*alive.lock()) {
            return;
        }
        if (index == with) {
            exportPages(true);
        } else if (index == without) {
            exportPages(false);
        }
    });
    m_drawingsSheet->show();
}

// Order of preference: the item's own copy, then the item's document, then the file.
QString PDFExportViewController::sourcePath() const {
    QString stored;
    if (m_shareFile && !m_shareFile->localPath().isEmpty()) {
        stored = m_shareFile->localPath();
    } else if (m_shareFile && m_shareFile->file()) {
        stored = m_shareFile->file()->filePath();
    } else if (m_file) {
        stored = m_file->filePath();
    }
    // Read through the container's own folders only: a stored path must not lead the exporter elsewhere.
    return stored.isEmpty() ? QString() : Path::getContainedPath(stored);
}

// The export folder is made owner-only; mkpath is the fallback when parent folders are missing. An
// empty folder path gives an empty result, which exportPages reports as a failure.
QString PDFExportViewController::makeSavePath() {
    const QString folder = QVProtectedFileManager::sharedInstance().pathForDirectory(
        QVProtectedFileManager::kDocumentsDirectory, QString::fromLatin1(kExportFolder));
    if (folder.isEmpty()) {
        return {};
    }
    if (!QFileInfo(folder).isDir() &&
        !QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) &&
        !QDir().mkpath(folder)) {
        // The exporter reports the write failure that follows.
        LOG_ERROR(
            QStringLiteral("Error[%1]: %2").arg(0).arg(QStringLiteral("Cannot create the folder %1").arg(folder)));
    }
    return Path::uniqueFileInDirectoryPath(folder, QStringLiteral("pdf"));
}

// Set before anything else, so a second start (the automatic one and a tap, say) returns here.
void PDFExportViewController::exportPages(bool withDrawings) {
    if (m_exporting) {
        return;
    }
    m_exporting = true;
    showDimmingView();

    QList<int> pages;
    // Grid indexes count from zero and pages from one: indexes {3, 0} become pages {1, 4} after
    // sorting.
    for (const int index : m_thumbs->getSelectedIndexes()) {
        pages.append(index + 1);
    }
    std::sort(pages.begin(), pages.end());

    const bool exportDrawings = withDrawings && QVRedliningObjectManager::getInstance().pdfHasRedlining();
    const CompletionBlock completion = m_completion;
    // A file exported without drawings with as many pages picked as the document has is not
    // written: a 12-page document with all 12 picked ends with completion({}, {}, false).
    if (!m_shareFile && !exportDrawings && pages.size() == QVPDFDocument::getInstance().getNumberOfPages()) {
        // The whole document as it is: the caller sends or adds the document itself.
        m_finished = true;
        // This refers to the clock object itself rather than to this screen, so the delayed call
        // still reaches it after the screen is gone.
        dispatch::Clock& clock = m_clock;
        dismiss(true, [&clock, completion] {
            dispatch::after(clock, kWholeDocumentCallbackDelay, [completion] {
                if (completion) {
                    completion({}, {}, false);
                }
            });
        });
        return;
    }

    const QString source = sourcePath();
    const QString savePath = makeSavePath();
    // A missing source or save path ends like a failed export: an alert is shown and the screen
    // stays open.
    if (source.isEmpty() || savePath.isEmpty()) {
        exportFailed(text("NOT_POSSIBLE_OPEN", "It was not possible to open the file!"));
        return;
    }
    const std::weak_ptr<bool> alive = m_alive;
    const QPointer<PDFExportViewController> self(this);
    QVPDFExporter::printRedliningToPDF(
        source, pages, exportDrawings, savePath,
        [self](double progress) {
            if (self) {
                self->setProgress(progress);
            }
        },
        [self, cancelled = m_cancelled, completion, pages, savePath, exportDrawings] {
            if (*cancelled || !self) {
                // "Cancel" while the pages were being written: the action ends without a result, and the file that
                // nobody is told about would only fill the folder.
                QFile::remove(savePath);
                return;
            }
            // Marked finished before dismissing, so a late Cancel or Escape cannot run the cancel
            // block as well.
            self->m_finished = true;
            self->dismiss(true, [completion, pages, savePath, exportDrawings] {
                if (completion) {
                    completion(pages, savePath, exportDrawings);
                }
            });
        },
        [self](const Error& error) {
            // The full error goes to the log; the user sees only the words from
            // exportFailureWords.
            LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error.code).arg(error.description));
            if (self) {
                self->exportFailed(exportFailureWords(error));
            }
        });
}

// Any earlier veil is removed first, so calling this twice never stacks two veils.
void PDFExportViewController::showDimmingView() {
    removeDimmingView();
    m_dimmingView = new DimmingView(view());
    m_progressLabel = new ui::Label(m_dimmingView);
    m_progressLabel->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    m_progressLabel->setFollowsAppearanceShadow(false);
    m_progressLabel->setTextColor(Qt::white);
    QFont body = m_progressLabel->font();
    body.setPixelSize(17);
    m_progressLabel->setFont(body);
    m_progressView = new ui::ProgressView(m_dimmingView, m_clock);
    m_progressView->setProgressTintColor(Theme::activeTheme().highlightColor());
    QColor track(Qt::white);
    track.setAlphaF(0.25f);
    m_progressView->setTrackTintColor(track);
    setProgress(0.0);
    layoutContent();
    m_dimmingView->show();
    m_dimmingView->raise();
    m_exportButton->setEnabled(false);
    m_selectButton->setEnabled(false);
}

void PDFExportViewController::removeDimmingView() {
    if (m_dimmingView) {
        m_dimmingView->hide();
        // The pointers are cleared even when there was no veil, so layoutContent and setProgress
        // skip the parts that are gone.
        m_dimmingView->deleteLater();
    }
    m_dimmingView = nullptr;
    m_progressView = nullptr;
    m_progressLabel = nullptr;
}

void PDFExportViewController::setProgress(double progress) {
    if (m_progressView) {
        // Out-of-range values are clamped: a progress of 0.4567 shows as "45.67 %", and a progress
        // of 1.2 shows as "100.00 %".
        m_progressView->setProgress(std::clamp(progress, 0.0, 1.0));
    }
    if (m_progressLabel) {
        m_progressLabel->setText(QStringLiteral("%1 %").arg(std::clamp(progress, 0.0, 1.0) * 100.0, 0, 'f', 2));
    }
}

void PDFExportViewController::exportFailed(const QString& message) {
    // The screen stays open with the pick as it was, so that the user can try again or cancel.
    m_exporting = false;
    removeDimmingView();
    m_selectButton->setEnabled(true);
    // Select is always available again; Export only when pages are still picked.
    m_exportButton->setEnabled(!m_thumbs->getSelectedIndexes().isEmpty());
    std::make_shared<AlertView>(text("ERROR", "Error"), message, text("OK", "Ok"), QStringList(), AlertView::Block())
        ->show();
}
