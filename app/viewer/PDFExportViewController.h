#pragma once

#include "app/viewer/PDFThumbViewController.h"
#include "platform/core/Clock.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ViewController.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class File;
class ShareFile;

namespace ui {
class AlertController;
class BarButtonItem;
}  // namespace ui

// The export screen: a grid of the open document's pages in which the user picks pages and exports them, with or
// without the drawings, into a new PDF file in "Documents/LinkBasketExport". It is shown full screen inside a
// navigation controller and dismisses itself when the export is done; then the completion block gets the exported
// page numbers (ascending, from 1) and the absolute path of the new file. When the whole document goes without
// drawings nothing is written: the block gets two empty values a second after the screen went away. "Cancel" (or
// Escape) dismisses the screen without calling the block; the cancel block, when set, runs once it has gone.
class PDFExportViewController : public ui::ViewController, public PDFThumbViewControllerDelegate {
    Q_OBJECT

public:
    // `drawingsBurnedIn`: the drawings were drawn into the exported pages (the user chose "with Annotations").
    using CompletionBlock =
        std::function<void(const QList<int>& pages, const QString& savePath, bool drawingsBurnedIn)>;

    inline static constexpr char kExportFolder[] = "LinkBasketExport";
    // A one-page document exports by itself this long after the screen appeared.
    static constexpr dispatch::Clock::Duration kSinglePageExportDelay{300};
    // The whole document unexported: the block follows the dismissal after this long.
    static constexpr dispatch::Clock::Duration kWholeDocumentCallbackDelay{1000};

    PDFExportViewController(File* file, CompletionBlock completion, QObject* parent = nullptr,
                            dispatch::Clock& clock = dispatch::Clock::system());
    PDFExportViewController(ShareFile* shareFile, CompletionBlock completion, QObject* parent = nullptr,
                            dispatch::Clock& clock = dispatch::Clock::system());
    ~PDFExportViewController() override;

    // Runs once the screen has gone after "Cancel", so that whoever covered itself with it can take over again.
    void setCancelBlock(std::function<void()> block) { m_cancelBlock = std::move(block); }

    File* file() const { return m_file; }
    ShareFile* shareFile() const { return m_shareFile; }
    PDFThumbViewController* thumbViewController() const { return m_thumbs; }
    ui::BarButtonItem* selectButton() const { return m_selectButton; }
    ui::BarButtonItem* exportButton() const { return m_exportButton; }
    ui::BarButtonItem* cancelButton() const { return m_cancelButton; }
    // While an export runs: the dimming view over the grid and its bar.
    QWidget* dimmingView() const { return m_dimmingView; }
    ui::ProgressView* progressView() const { return m_progressView; }

    // "<Documents>/LinkBasketExport/<unique name>.pdf"; the folder is made when missing.
    static QString makeSavePath();

    void pdfThumbViewControllerWillDisplayCell(PDFThumbViewController& grid, PDFThumbCoverCell* cell) override;
    void pdfThumbViewControllerCellWasTouched(PDFThumbViewController& grid, PDFThumbCoverCell* cell) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    class Root;

    void layoutContent();
    QString redliningId() const;
    void cancelButtonTouched();
    void selectButtonTouched();
    void exportButtonTouched();
    void exportPages(bool withDrawings);
    void showDimmingView();
    void removeDimmingView();
    void setProgress(double progress);
    void exportFailed(const QString& message);
    QString sourcePath() const;

    dispatch::Clock& m_clock;
    File* m_file = nullptr;
    ShareFile* m_shareFile = nullptr;
    CompletionBlock m_completion;
    std::function<void()> m_cancelBlock;
    PDFThumbViewController* m_thumbs = nullptr;
    ui::BarButtonItem* m_selectButton = nullptr;
    ui::BarButtonItem* m_exportButton = nullptr;
    ui::BarButtonItem* m_cancelButton = nullptr;
    QPointer<QWidget> m_dimmingView;
    QPointer<ui::ProgressView> m_progressView;
    QPointer<ui::Label> m_progressLabel;
    std::shared_ptr<ui::AlertController> m_drawingsSheet;
    dispatch::Clock::TaskId m_singlePageTask = 0;
    bool m_exporting = false;
    // The screen is leaving with a result.
    bool m_finished = false;
    // Lets callbacks that outlive the screen (the exporter's, the clock's) find out that it is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Set by "Cancel"; an export still running then ends without a result.
    std::shared_ptr<bool> m_cancelled = std::make_shared<bool>(false);
};
