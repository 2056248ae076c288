#pragma once

#include "app/foundation/theme/CustProgressView.h"
#include "app/sharing/MailComposer.h"
#include "app/shell/favorites/FavFolderPopoverViewController.h"
#include "app/shell/library/CoverView.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/viewer/OverlayButton.h"
#include "app/viewer/PDFExportPopover.h"
#include "platform/store/ObjectID.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>

class File;
class FileState;

// The file-detail overlay that a single tap on a shelf document lays over the shelf: a panel with the document's
// title, dates, download size, type and cover, and five buttons: show, favourite, download, mail (mail, link basket
// and the PDF export) and action (the desktop's share sheet: open in another program or save a copy). It
// follows the document's download (the progress replaces the title while the document is queued) and, for every
// button that needs the document itself, first makes it ready through the shelf's opener.
//
// The overlay covers the whole shelf; a tap on the dimmed area beside the panel closes it, a tap inside the panel
// never does. It keeps the file state by its store id, so a sync that deletes the document leaves it harmless.
// Main thread only.
class OverlayViewController final : public ui::ViewController, public FavFolderPopoverViewControllerDelegate {
    Q_OBJECT

public:
    explicit OverlayViewController(QObject* parent = nullptr);
    ~OverlayViewController() override;

    // The shelf the overlay lies on: it opens documents and names the screen in the usage events.
    void setShelf(ShelfViewController* shelf);
    ShelfViewController* shelf() const { return m_shelf; }

    // Stores the state and fills the overlay from it.
    void showFileState(FileState* state);
    FileState* fileState() const;
    // Sets the caption texts and tooltips in the current UI language.
    void switchUILanguage();

    void showButtonTouched();
    void favoriteButtonTouched();
    void downloadButtonTouched();
    void mailButtonTouched();
    void actionButtonTouched();

    void favFolderPopoverDidSelectFavFolder(FavoriteFolder* folder) override;

    // Removes the overlay from its shelf and deletes it later.
    void close();

    // Parts of the overlay, for tests.
    QWidget* backgroundView() const { return m_backgroundView; }
    ui::Label* titleLabel() const { return m_titleLabel; }
    ui::Label* createdDateLabel() const { return m_createdDateLabel; }
    ui::Label* modifiedDateLabel() const { return m_modifiedDateLabel; }
    ui::Label* sizeLabel() const { return m_sizeLabel; }
    ui::Label* fileTypeLabel() const { return m_fileTypeLabel; }
    ui::Label* sizeDescLabel() const { return m_sizeDescLabel; }
    // The sentence under the buttons that says why the download button is disabled; hidden when it is not.
    ui::Label* downloadReasonLabel() const { return m_downloadReasonLabel; }
    ui::Label* progressLabel() const { return m_progressLabel; }
    ui::ProgressView* progressBar() const { return m_progressBar; }
    // The progress bar and its label: visible while the document is queued.
    bool isShowingProgress() const;
    // The circle that shows a document coming for the show, mail or action button (through the file opener).
    CustProgressView* downloadCircle() const { return m_downloadCircle; }
    // Whether the circle is seen: the opener has faded it in.
    bool isShowingDownloadCircle() const;
    CoverView* coverView() const { return m_coverView; }
    OverlayButton* showButton() const { return m_showButton; }
    OverlayButton* favoriteButton() const { return m_favoriteButton; }
    OverlayButton* downloadButton() const { return m_downloadButton; }
    OverlayButton* mailButton() const { return m_mailButton; }
    OverlayButton* actionButton() const { return m_actionButton; }
    ui::NavigationController* folderChooser() const { return m_folderChooser; }
    MailComposer* mailComposer() const { return m_mailComposer; }
    PDFExportPopover* exportPopover() const { return m_exportPopover; }

    // The percentage text of a fraction as the progress label shows it: "50.00%" for 0.5.
    static QString progressText(double fraction);

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void fill();
    // The heart is filled while the document is a favourite, however it became one (this overlay, the folder
    // chooser, a sync): the button follows the stored flag.
    void observeFavorite(FileState* state);
    void updateFavoriteButton();
    void observeProgress(std::optional<qint64> fileID);
    void progressChanged(double fraction);
    void setProgressShown(bool shown);
    void updateDownloadReason();
    bool isQueued() const;
    void startDownload();
    void restoreSoftDeleted();
    // Makes the document ready through the shelf, then runs `action` with it.
    void runAfterDownload(std::function<void(File* file)> action);
    void showFolderChooser();
    void presentMailComposer(File* file);
    void showShareChoice(File* file);
    // Reports a usage event (a TrackEvent type) about the overlay's document, named after the shelf it stands on.
    void track(std::int32_t type) const;
    ui::ViewController* presenter();

    QPointer<ShelfViewController> m_shelf;
    std::optional<store::ObjectID> m_state;
    std::optional<qint64> m_observedFileID;
    std::optional<store::ObjectID> m_favoriteObservedState;
    std::optional<quint64> m_favoriteObservation;

    QPointer<QWidget> m_backgroundView;
    QPointer<ui::Label> m_titleLabel;
    QPointer<ui::Label> m_createdDateDescLabel;
    QPointer<ui::Label> m_createdDateLabel;
    QPointer<ui::Label> m_modifiedDateDescLabel;
    QPointer<ui::Label> m_modifiedDateLabel;
    QPointer<ui::Label> m_sizeDescLabel;
    QPointer<ui::Label> m_sizeLabel;
    QPointer<ui::Label> m_fileTypeDescLabel;
    QPointer<ui::Label> m_fileTypeLabel;
    QPointer<ui::Label> m_downloadReasonLabel;
    QPointer<QWidget> m_progressArea;
    QPointer<ui::ProgressView> m_progressBar;
    QPointer<ui::Label> m_progressLabel;
    QPointer<CustProgressView> m_downloadCircle;
    QPointer<CoverView> m_coverView;
    QPointer<QWidget> m_showIconView;
    QPointer<OverlayButton> m_showButton;
    QPointer<OverlayButton> m_favoriteButton;
    QPointer<OverlayButton> m_downloadButton;
    QPointer<OverlayButton> m_mailButton;
    QPointer<OverlayButton> m_actionButton;

    QPointer<ui::NavigationController> m_folderChooser;
    QPointer<MailComposer> m_mailComposer;
    QPointer<PDFExportPopover> m_exportPopover;
    bool m_opening = false;
};
