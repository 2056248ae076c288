#pragma once

#include "app/shell/sync/SyncRowActions.h"
#include "platform/core/Error.h"
#include "platform/store/ObjectID.h"
#include "platform/ui/TableViewCell.h"

#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class CoverView;
class File;
class GradientButton;

namespace ui {
class Label;
class ProgressView;
}  // namespace ui

// The row of one document on the sync screen: its cover, title and size, a progress bar, and one button whose
// meaning follows the document's state: download, waiting (queued), cancel (downloading), delete (stored on the
// device), error (the last download failed), update (a newer version waits on the server).
//
// The row turns to delete only once the document is stored (its downloaded flag, which the download sets after
// the file is in place), never on a progress report alone: a transfer at 100 % may still fail its checks. The
// cover is the shelves' own: the shared cover cache and cover downloads, so each cover is fetched once however many
// rows and shelves show it.
class SyncViewCell final : public ui::TableViewCell {
    Q_OBJECT

public:
    enum class ButtonState { Download, Waiting, Cancel, Delete, Error, Update };

    static constexpr int kRowHeight = 60;
    static constexpr int kIndentPerLevel = 20;
    // How far a long title shrinks before it wraps and loses words.
    static constexpr qreal kSmallestTitleScale = 0.7;
    static inline const QString kReuseIdentifier = QStringLiteral("SyncViewCell");

    explicit SyncViewCell(QWidget* parent = nullptr);
    ~SyncViewCell() override;

    void setSyncViewController(SyncRowActions* screen);
    // Makes `file` the row's document and sets the row up; nullptr empties it.
    void setFile(File* file);
    // The row's document as the main context holds it now; nullptr when it is gone.
    File* getFile() const;
    std::optional<qint64> fileID() const { return m_cmsID; }
    // Chooses the state from the document and the sync manager.
    void setupButton();
    // The button's action.
    void touchButton();

    ButtonState buttonState() const { return m_state; }
    void setButtonState(ButtonState state);
    // The state for a document: stored and current -> delete; an update -> update; queued -> waiting; a kept
    // download error -> error; otherwise download.
    static ButtonState stateForFile(File* file, const SyncManager& manager);
    static QString titleForState(ButtonState state);

    // The depth of the row in the tree; its content moves right by kIndentPerLevel per level.
    void setLevel(int level);
    int level() const { return m_level; }

    GradientButton* button() const { return m_button; }
    ui::ProgressView* progressView() const { return m_progress; }
    ui::Label* fileLabel() const { return m_fileLabel; }
    ui::Label* sizeLabel() const { return m_sizeLabel; }
    CoverView* coverView() const { return m_cover; }
    // The error kept from the last error report, if any.
    const std::optional<Error>& error() const { return m_error; }

    void prepareForReuse() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    SyncRowActions* screen() const;
    SyncManager& syncManager() const;
    void observeFile(File* file);
    void stopObserving();
    void progressChanged(double progress);
    void errorReported(const Error& error);
    // On phones the bar takes the labels' place while a download runs.
    void showProgressBar(bool shown);
    void applyTheme();
    void layoutRow();

    QPointer<QObject> m_screenOwner;
    SyncRowActions* m_screen = nullptr;
    store::ObjectID m_fileID;
    std::optional<qint64> m_cmsID;
    ButtonState m_state = ButtonState::Download;
    std::optional<Error> m_error;
    int m_level = 0;
    std::vector<quint64> m_storeObservations;
    bool m_observingDownloads = false;

    SyncRowBackground* m_background;
    CoverView* m_cover;
    ui::Label* m_fileLabel;
    ui::Label* m_sizeLabel;
    ui::ProgressView* m_progress;
    GradientButton* m_button;
};
