#pragma once

#include "app/sharing/MailComposer.h"
#include "platform/core/Clock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class File;
class ShareFile;
class QWidget;

namespace ui {
class AlertController;
class BarButtonItem;
class TabBarController;
class ViewController;
}  // namespace ui

// The share menu of a document: by e-mail or into the link basket. For a PDF both go through the export screen,
// where the user picks pages and whether the drawings go with them; the result goes to the mail composer or the
// link basket. The whole document without drawings is not exported: the document itself is mailed or added.
//
// One menu serves one share action; its presenter keeps it until the action is over (the mail composer it makes
// lives here while the mail is open).
class PDFExportPopover : public QObject {
    Q_OBJECT

public:
    // The pages picked on the export screen and the absolute path of the file written; both empty when the whole
    // document goes unexported. `drawingsBurnedIn`: the drawings were drawn into the written pages.
    using ExportCompletion =
        std::function<void(const QList<int>& pages, const QString& savePath, bool drawingsBurnedIn)>;

    // The tab bar is where a phone's sheet stands; the sheet finds the bottom of the window by itself, so it is not
    // kept.
    PDFExportPopover(ui::ViewController* parentViewController, QWidget* parentView, ui::TabBarController* tabBar,
                     File* file, const QRect& rect, QObject* parent = nullptr);
    // A link-basket item without an exported copy stands for its whole document and is shared as that document.
    PDFExportPopover(ui::ViewController* parentViewController, QWidget* parentView, ui::TabBarController* tabBar,
                     ShareFile* shareFile, const QRect& rect, QObject* parent = nullptr);
    // Only the document; the parent comes with presentFromBarButtonItem.
    explicit PDFExportPopover(File* file, QObject* parent = nullptr);
    ~PDFExportPopover() override;

    // The choice as an action sheet at the anchor rectangle. A phone has no link basket and no page export: there
    // the document goes straight to the mail composer.
    void present();
    // The choice anchored at a bar button; `viewController` becomes the parent.
    void presentFromBarButtonItem(ui::BarButtonItem* item, ui::ViewController* viewController);

    // The document opened for the export is closed again when the export ends.
    bool closePDFDocumentAfterExport() const { return m_closePDFDocumentAfterExport; }
    void setClosePDFDocumentAfterExport(bool close) { m_closePDFDocumentAfterExport = close; }
    // Runs when the menu gives its presenter back without a share: the choice dismissed without one, or the export
    // screen that a choice needs could not be shown or was left without a result.
    void setCleanBlock(std::function<void()> block) { m_cleanBlock = std::move(block); }
    // Runs each time the share is made: the mail was sent, or the document or its pages went into the link basket.
    void setSharedBlock(std::function<void()> block) { m_sharedBlock = std::move(block); }

    // The export screen's delays run on this clock (the system's by default).
    void setClock(dispatch::Clock& clock) { m_clock = &clock; }

    File* file() const { return m_file; }
    ShareFile* shareFile() const { return m_shareFile; }
    // The choice while it is up (tests answer it).
    std::shared_ptr<ui::AlertController> actionSheet() const { return m_actionSheet; }
    MailComposer* mailComposer() const { return m_mailComposer; }

    // Opens the document (unless it is already the open one) and presents the export screen for the link-basket
    // item when one is given, else for the file, full screen in a navigation controller; `completion` follows the
    // export screen's. `cancelled` runs instead when the export ends without a result: the screen could not be
    // shown (no parent, a document that does not open) or was left with "Cancel". Also used by the PDF screen to
    // export a link-basket item's drawings when it closes.
    static void presentExportView(ui::ViewController* parentViewController, File* file, ShareFile* shareFile,
                                  bool closeDocumentAfterExport, ExportCompletion completion,
                                  dispatch::Clock& clock = dispatch::Clock::system(),
                                  std::function<void()> cancelled = {});

    // Hands an export's result to the link basket: the pages and the file written, or the whole document when
    // nothing was written. Drawings burned into the pages are not added again as the item's drawing layer.
    static void addExportToLinkBasket(File* file, const QList<int>& pages, const QString& savePath,
                                      bool drawingsBurnedIn);

private:
    void showChoice(ui::BarButtonItem* item);
    void actionSheetDismissed(int buttonIndex);
    void sendByMail();
    // The document (or the item) as it is, straight to the mail composer.
    void mailDocument();
    void addToLinkBasket();
    void shared();
    // The clean block, for an export screen that ends without a result.
    std::function<void()> givesBack();

    QPointer<ui::ViewController> m_parentViewController;
    QPointer<QWidget> m_parentView;
    QRect m_rect;
    File* m_file = nullptr;
    ShareFile* m_shareFile = nullptr;
    std::shared_ptr<ui::AlertController> m_actionSheet;
    bool m_dismissed = false;
    QPointer<MailComposer> m_mailComposer;
    bool m_closePDFDocumentAfterExport = false;
    std::function<void()> m_cleanBlock;
    std::function<void()> m_sharedBlock;
    dispatch::Clock* m_clock = &dispatch::Clock::system();
};
