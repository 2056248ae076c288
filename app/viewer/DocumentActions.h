#pragma once

#include "app/sharing/MailComposer.h"
#include "app/shell/favorites/FavFolderPopoverViewController.h"
#include "app/viewer/PDFExportPopover.h"
#include "app/viewer/ProgressViewController.h"
#include "platform/core/Error.h"
#include "platform/store/ObjectID.h"
#include "platform/ui/NavigationController.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class File;
class ShareFile;
class QWidget;

namespace ui {
class AlertController;
class BarButtonItem;
class ViewController;
}  // namespace ui

// What a document screen offers from its action button, the same on the file screen and the PDF screen: favourite
// (into folders when the user has any), download again through the sync manager with a progress screen, and share
// by mail, into the link basket or through the PDF export menu (a phone, which has no basket, mails the document
// straight away). Also the read
// confirmation a document may ask for: a warning when it is shown, the question when it is closed.
//
// A share is counted as one when the mail was sent or the item went into the link basket, never when the composer
// merely opened. The host keeps these actions (they are its child); main thread only.
class DocumentActions final : public QObject, public FavFolderPopoverViewControllerDelegate {
    Q_OBJECT

public:
    // The screen name the usage events of these actions carry.
    static constexpr char kScreenName[] = "DocumentView";

    explicit DocumentActions(ui::ViewController* host);
    ~DocumentActions() override;

    void setDocument(File* file, ShareFile* shareFile = nullptr);
    File* file() const;

    // The PDF screen covers itself while a share or the folder list is up and must not tear down then: `willCover`
    // runs before, `uncovered` once the cover went without a share.
    void setCoverHooks(std::function<void()> willCover, std::function<void()> uncovered);

    // The action menu at a bar button, or at a rectangle of a widget.
    void showActionMenu(ui::BarButtonItem* item);
    void showActionMenu(QWidget* anchor, const QRect& rect);

    void showFavoriteFolderSelection();
    // Downloads the document again; nothing when it is queued already. Asks first, as every download does, and stops
    // when the free space is too small. The file shown stays untouched until the screen closes (the download writes
    // beside it).
    void download();
    void showShareSelection();

    // The warning, once per screen, when the document asks for a read confirmation it has not had.
    void showReadConfirmationWarning();
    // The last step of closing: asks for the confirmation when it is due, then runs `close` whatever the answer.
    void showReadConfirmationDialog(std::function<void()> close);
    static bool needsReadConfirmation(const File* file);
    // Says that a download the user asked for failed, and logs it; the overlay's download says it the same way.
    static void showDownloadError(const Error& error);

    void favFolderPopoverDidSelectFavFolder(FavoriteFolder* folder) override;

    // For tests.
    std::shared_ptr<ui::AlertController> actionSheet() const { return m_actionSheet; }
    ProgressViewController* progressViewController() const { return m_progress; }
    MailComposer* mailComposer() const { return m_mailComposer; }
    PDFExportPopover* exportPopover() const { return m_exportPopover; }
    ui::NavigationController* folderChooser() const { return m_folderChooser; }

private:
    void anchorSheet(ui::AlertController& sheet) const;
    void presentMail();
    void addToLinkBasket();
    void showExportMenu();
    void startDownload(qint64 id);
    void trackShare() const;
    void track(int type) const;
    void removeProgress();
    QWidget* anchorWidget() const;

    QPointer<ui::ViewController> m_host;
    std::optional<store::ObjectID> m_file;
    std::optional<store::ObjectID> m_shareFile;
    QPointer<ui::BarButtonItem> m_anchorItem;
    QPointer<QWidget> m_anchorWidget;
    QRect m_anchorRect;
    std::function<void()> m_willCover;
    std::function<void()> m_uncovered;
    std::shared_ptr<ui::AlertController> m_actionSheet;
    QPointer<ProgressViewController> m_progress;
    QPointer<MailComposer> m_mailComposer;
    QPointer<PDFExportPopover> m_exportPopover;
    QPointer<ui::NavigationController> m_folderChooser;
    bool m_warned = false;
};
