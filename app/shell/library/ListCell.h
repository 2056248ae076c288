#pragma once

#include "platform/ui/CollectionViewCell.h"

#include <QFont>

class CoverView;
class GrabberView;
class FileState;

namespace ui {
class Label;
class ProgressView;
}  // namespace ui

// A list row of the shelves: the cover beside the title and the document's creation and modification dates, size
// and file type. While the document downloads, a progress bar takes the place of those properties.
class ListCell final : public ui::CollectionViewCell {
    Q_OBJECT

public:
    // The reuse identifier the shelf registers list rows under.
    inline static constexpr char kReuseIdentifier[] = "kListCellID";

    explicit ListCell(QWidget* parent = nullptr);
    ~ListCell() override;

    // Shows `state` (nullptr: nothing) and follows its download and the UI language.
    void displayFileState(FileState* state);
    FileState* fileState() const { return m_state; }
    // Sets the four captions in the current UI language.
    void switchUILanguage();

    ui::Label* titleLabel() const { return m_title; }
    ui::Label* createdDateDescLabel() const { return m_createdDesc; }
    ui::Label* createdDateLabel() const { return m_created; }
    ui::Label* modifiedDateDescLabel() const { return m_modifiedDesc; }
    ui::Label* modifiedDateLabel() const { return m_modified; }
    ui::Label* sizeDescLabel() const { return m_sizeDesc; }
    ui::Label* sizeLabel() const { return m_size; }
    ui::Label* fileTypeDescLabel() const { return m_fileTypeDesc; }
    ui::Label* fileTypeLabel() const { return m_fileType; }
    QWidget* propertiesView() const { return m_properties; }
    CoverView* coverView() const { return m_cover; }
    ui::ProgressView* progressView() const { return m_progress; }
    // The handle at the cell's bottom-left corner, shown where the shelf lets the user drag its cells into an order.
    GrabberView* grabberView() const { return m_grabber; }
    void setShowsGrabber(bool shows);
    bool isShowingProgress() const;

    void prepareForReuse() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void reset();
    void progressChanged(double progress);
    void layoutSubviews();

    FileState* m_state = nullptr;
    QString m_fullTitle;
    // The title's font before fitting: every title is fitted from it, not from the last one's smaller size.
    QFont m_titleFont;
    static constexpr double kSmallestTitleFraction = 0.7;
    qint64 m_observedID = 0;
    bool m_observing = false;
    ui::Label* m_title = nullptr;
    QWidget* m_properties = nullptr;
    ui::Label* m_createdDesc = nullptr;
    ui::Label* m_created = nullptr;
    ui::Label* m_modifiedDesc = nullptr;
    ui::Label* m_modified = nullptr;
    ui::Label* m_sizeDesc = nullptr;
    ui::Label* m_size = nullptr;
    ui::Label* m_fileTypeDesc = nullptr;
    ui::Label* m_fileType = nullptr;
    CoverView* m_cover = nullptr;
    ui::ProgressView* m_progress = nullptr;
    GrabberView* m_grabber = nullptr;
};
