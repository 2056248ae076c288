#pragma once

#include "platform/ui/CollectionViewCell.h"

#include <QFont>
#include <QString>

class CoverView;
class GrabberView;
class FileState;

namespace ui {
class Label;
class ProgressView;
}  // namespace ui

// A grid cell of the shelves: the cover with its badges, and the title under it. While the document downloads, a
// progress bar takes the title's place and follows the download notifications of the document.
class ShelfCell final : public ui::CollectionViewCell {
    Q_OBJECT

public:
    // The reuse identifier the shelf registers grid cells under.
    inline static constexpr char kReuseIdentifier[] = "kShelfCellID";

    explicit ShelfCell(QWidget* parent = nullptr);
    ~ShelfCell() override;

    // Shows `state` (nullptr: nothing) and follows its download.
    void displayFileState(FileState* state);
    FileState* fileState() const { return m_state; }

    ui::Label* titleLabel() const { return m_title; }
    CoverView* coverView() const { return m_cover; }
    ui::ProgressView* progressView() const { return m_progress; }
    // The handle at the cell's bottom-left corner, shown where the shelf lets the user drag its cells into an order.
    GrabberView* grabberView() const { return m_grabber; }
    void setShowsGrabber(bool shows);
    // Whether the progress bar shows in place of the title.
    bool isShowingProgress() const;

    void prepareForReuse() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void reset();
    void progressChanged(double progress);
    void showProgress(bool show);
    void layoutSubviews();

    FileState* m_state = nullptr;
    QString m_fullTitle;
    qint64 m_observedID = 0;
    bool m_observing = false;
    ui::Label* m_title = nullptr;
    // The title's font as the theme styles it; a long word may make the shown one smaller.
    QFont m_styledTitleFont;
    static constexpr double kSmallestTitleFraction = 0.6;
    CoverView* m_cover = nullptr;
    ui::ProgressView* m_progress = nullptr;
    GrabberView* m_grabber = nullptr;
};
