#pragma once

#include "QVPDFKit/QVPDFBookmarkViewController.h"
#include "QVPDFKit/QVPDFTOCViewController.h"
#include "QVPDFKit/QVPDFThumbScrollView.h"
#include "QVPDFKit/QVPDFViewController.h"
#include "QVRedlining/QVRedliningMenuViewController.h"
#include "app/viewer/PDFExportPopover.h"
#include "platform/core/Clock.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

#include <QByteArray>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class DocumentActions;
class File;
class QVPDFBookmarkDataSource;
class QWidget;
class ShareFile;

namespace ui {
class Animation;
class BarButtonItem;
}  // namespace ui

// The PDF screen: the kit's paging viewer over one document (a synced File or a link-basket copy) with the
// document's drawings bound, a navigation bar, a thumbnail strip at the bottom, bookmarks, the outline and the
// presentation pointer. The file screen adds it as a child filling its view, calls openPDFWithFile (or
// openPDFWithShareFile) and then shows it; the screen puts its bar items on the parent's navigation item too.
//
// The kit viewer's allowDealloc says whether leaving the screen now is final: it is set on every appearance and
// cleared just before the screen covers itself with a screen it comes back from (the pushed lists on phones).
// Only a final disappearance switches presentation mode off and closes the document (the kit viewer does so as it
// disappears). The screen's end, and the application's quit while it is up, close the document as well and
// release its drawings, so nothing of the document is left to the process-wide holders' late destruction.
class PDFViewController : public ui::ViewController, public QVRedliningMenuViewControllerDelegate {
    Q_OBJECT

public:
    inline static constexpr char kNibName[] = "PDFViewController";
    // Heights of the strip's container and of its thumbnails.
    static constexpr int kPreviewHeight = 140;
    static constexpr QSize kThumbSize{75, 100};
    static constexpr double kStripAnimationDuration = 0.2;
    // The widest the outline popover gets on a tablet.
    static constexpr int kTocPopoverMaxWidth = 480;

    // Taps and the strip's animation run on `clock`.
    explicit PDFViewController(QObject* parent = nullptr, dispatch::Clock& clock = dispatch::Clock::system());
    ~PDFViewController() override;

    // Bind and load the drawings, then open the stored document in the kit; true when it opened.
    bool openPDFWithFile(File* file);
    // The same for a link-basket item: its own drawing id, its exported copy when it has one.
    bool openPDFWithShareFile(ShareFile* shareFile);
    // The PDF converted from an office document (`pdfPath`, inside the container), read-only: paging, zoom, outline
    // and the page strip, but no drawing and no drawings shown.
    bool openConvertedPDF(File* file, const QString& pdfPath);
    bool isReadOnly() const { return m_readOnly; }
    // Items the bar shows after its own (the file screen's "Open in" for a converted document).
    void setExtraRightItems(const QList<ui::BarButtonItem*>& items) { m_extraRightItems = items; }

    void showNavBar(bool show, bool animated);
    bool isNavBarHidden() const { return m_navBarHidden; }
    // Turns the window's presentation pointer on or off; presentationMode() is the toggle's state.
    void setPrensentationMode(bool on);
    bool presentationMode() const { return m_presentationMode; }
    void setGestureRecognizersEnabled(bool enabled);

    // Bar actions.
    void buttonBookmarkTouched();
    void buttonTocTouched();
    void buttonPresentationTouched();
    // The action menu: favourite, download again, share.
    void buttonActionTouched();
    DocumentActions* documentActions() const { return m_actions; }
    // "Quit": asks about unsaved drawings (or saves them when the user's setting says so), then closes the screen
    // that holds this one (the file screen's presentation, else this screen's). A link-basket item with unsaved
    // drawings first offers to export them into the link basket.
    void _hideView();

    // The drawing toolbar (tablets): the bar's drawing button shows and hides it; while it is up the screen's own
    // taps are off, and the toolbar's last button decides whether the viewer pages and zooms.
    void buttonRedliningTouched();
    void _initMenu();
    void showRedliningToastMessage(bool started);
    void didTouchButton(QVRedliningGradientButton* button, int buttonType) override;
    void askForRedliningSave();
    // Saves the drawings and closes; when they cannot be written the user is told and the screen stays open.
    void saveDrawingsAndClose();
    // The toolbar's mail button: the export menu (by e-mail or into the link basket) at the button.
    void sendRedliningMail(QVRedliningGradientButton* button);
    void checkForRedlinedShareFile();
    void exportToLinkBasket();
    PDFExportPopover* exportPopover() const { return m_exportPopover; }
    QVRedliningMenuViewController* redliningMenuViewController() const { return m_redliningMenuVC; }
    bool isRedliningMenuVisible() const { return m_redliningMenuVisible; }

    // Taps on the kit viewer's view, in this screen's coordinates.
    void handleDoubleTap(const QPointF& location);
    void handleSingleTap();

    // A video annotation's frame changed (old and new, window coordinates): full screen or back.
    void videoBoundsChanged(const QRectF& oldBounds, const QRectF& newBounds);

    // The application is quitting with this screen up: the document is closed and the drawings released (saved
    // first when changed) now, while the application still exists. Connected to the application's quit.
    void applicationWillTerminate();

    // What runs on "Quit" in place of dismissing; the file screen sets it to close itself.
    void setHideHandler(std::function<void()> handler) { m_hideHandler = std::move(handler); }

    File* currentFile() const { return m_currentFile; }
    ShareFile* currentShareFile() const { return m_currentShareFile; }
    QVPDFViewController* pdfViewController() const { return m_pdfViewController; }
    QVPDFThumbScrollView* thumbScrollView() const { return m_thumbScrollView; }
    QVPDFBookmarkViewController* bookmarkViewController() const { return m_bookmarkVC; }
    QVPDFTOCViewController* tocViewController() const { return m_tocVC; }
    QWidget* previewView() const { return m_previewView; }
    bool isPresentingViewController() const { return m_isPresentingViewController; }
    bool isStripShown() const { return m_stripShown; }
    // The bar's right items, from the right edge leftwards, and the left "Quit" button.
    QList<ui::BarButtonItem*> rightBarItems() const { return m_rightItems; }
    ui::BarButtonItem* quitItem() const { return m_quitItem; }
    // The document address that was opened.
    QUrl documentUrl() const { return m_documentUrl; }
    // Whether `controller` was presented over this screen through its cover path (for tests: a presentation over the
    // screen that did not pass it would leave the screen unprepared for its return).
    bool wentThroughCoverPath(const ui::ViewController* controller) const;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The screen's one cover path: every screen, menu, sheet and popover presented over it, by this screen or by any
    // of its parts (the kit viewer, the drawing toolbar, the document actions), passes here, as do the lists a phone
    // pushes over it (pushCover).
    bool willPresentOver(ui::ViewController* controller, ui::PresentationStyle style) override;

private:
    bool openDocument(const QString& drawingId, const QString& path);
    void releaseDrawings();
    // Covers the screen with `cover`, full screen, as a screen it comes back from unchanged.
    void presentCover(ui::ViewController* cover);
    // Pushes `cover` onto the screen's navigation stack (the phone's lists) through the cover path.
    void pushCover(ui::ViewController* cover);
    // An alert or sheet is about to show: the drawings go to their file first when this screen is up.
    void alertWillShow();
    void saveDrawingsBeforeCover();
    void restoreDrawingFileFromBeforeCovers();
    void prepareDrawings(const QString& drawingId);
    void _configureNavigationBar();
    void _createPDFView();
    void createThumbScrollView();
    void showThumbScrollView();
    void hideThumbScrollView(bool animated = true);
    void placePreview(bool shown, bool animated);
    std::unique_ptr<QVPDFBookmarkDataSource> makeBookmarkDataSource() const;
    void makeBookmarkList();
    void togglePopover(ui::NavigationController* popover, ui::BarButtonItem* anchor);
    static void dismissPopover(ui::NavigationController* popover, bool animated);
    void dismissPopovers(bool animated);
    bool isPhone() const;
    QString documentTitle() const;
    void layoutContent();
    void placeRedliningMenu();
    void closeScreen();
    // The closing stopped short of closing: the screen is the user's again, its bars shown.
    void closingStopped();
    DocumentActions* ensureActions();

    dispatch::Clock& m_clock;
    QPointer<QVPDFThumbScrollView> m_thumbScrollView;
    QPointer<QVPDFBookmarkViewController> m_bookmarkVC;
    QPointer<ui::NavigationController> m_bookmarkPopover;
    QPointer<QVPDFTOCViewController> m_tocVC;
    QPointer<ui::NavigationController> m_tocPopover;
    File* m_currentFile = nullptr;
    ShareFile* m_currentShareFile = nullptr;
    bool m_presentationMode = false;
    bool m_isPresentingViewController = false;
    QPointer<QVPDFViewController> m_pdfViewController;
    QPointer<QWidget> m_previewView;
    // Carries the tap recognisers of the kit viewer's pages; see the relay in the source.
    std::unique_ptr<QWidget> m_tapSurface;
    QPointer<ui::Animation> m_previewAnimation;
    QList<ui::BarButtonItem*> m_rightItems;
    ui::BarButtonItem* m_actionItem = nullptr;
    ui::BarButtonItem* m_bookmarkItem = nullptr;
    ui::BarButtonItem* m_tocItem = nullptr;
    ui::BarButtonItem* m_presentationItem = nullptr;
    DocumentActions* m_actions = nullptr;
    ui::BarButtonItem* m_quitItem = nullptr;
    bool m_navBarHidden = false;
    bool m_stripShown = false;
    bool m_opened = false;
    QUrl m_documentUrl;
    std::function<void()> m_hideHandler;
    QPointer<QVRedliningMenuViewController> m_redliningMenuVC;
    ui::BarButtonItem* m_redliningItem = nullptr;
    bool m_redliningMenuVisible = false;
    bool m_menuPortrait = false;
    // "No" to the save question: the drawings are dropped, not saved, as the screen goes.
    bool m_discardDrawings = false;
    // The drawing file as it was before the first save made because something covered the page; put back when the
    // user chooses not to save the drawings.
    struct FileSnapshot {
        QString path;
        bool existed = false;
        QByteArray bytes;
    };
    std::optional<FileSnapshot> m_drawingFileBeforeCovers;
    // The drawing file was there but could not be read before the first such save: nothing is written over it until
    // the user saves, since "No" could not put it back.
    bool m_drawingFileUnreadable = false;
    // What the cover path saw, for wentThroughCoverPath.
    QList<QPointer<ui::ViewController>> m_covers;
    // Whether the strip was up when "Quit" was touched.
    bool m_stripShownBeforeClosing = false;
    QPointer<PDFExportPopover> m_exportPopover;
    bool m_readOnly = false;
    QList<ui::BarButtonItem*> m_extraRightItems;
};
