#pragma once

#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/Label.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace ui {

// The font at `factor` of its size, whether it was set in points or (as on some platforms) in pixels.
QFont scaledFont(QFont font, double factor);

enum class TableViewCellStyle {
    Default,   // one title
    Subtitle,  // title with a smaller line below
    Value1,    // title on the left, value on the right
};

enum class TableViewCellAccessory { None, DisclosureIndicator, Checkmark };

// A button that a horizontal swipe reveals on the right of a row (and that the row's context menu repeats).
struct SwipeAction {
    QString title;
    QColor color = QColor(0xd9, 0x3a, 0x2f);
    std::function<void(const IndexPath&)> handler;
};

// A table row. Its labels and accessory live in contentView(), which slides left over the swipe
// buttons, so subclasses add their own widgets there to have them move with the row.
class TableViewCell : public CollectionViewCell {
    Q_OBJECT
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, QWidget* parent = nullptr);

    TableViewCellStyle style() const { return m_style; }
    QWidget* contentView() const { return m_contentView; }
    // The title fits whole words as every title does (shrinking a little, then taking a second line where the row is
    // high enough, then leaving out whole words); it draws in the row's text colour unless given another.
    Label* textLabel() const { return m_textLabel; }
    // Null for the default style, which has one label only.
    QLabel* detailTextLabel() const { return m_detailLabel; }

    TableViewCellAccessory accessoryType() const { return m_accessory; }
    void setAccessoryType(TableViewCellAccessory accessory);

    void setSelected(bool selected) override;
    void prepareForReuse() override;

    // Swipe state, driven by the table view.
    void setSwipeActions(const QList<SwipeAction>& actions);
    QList<QPushButton*> swipeButtons() const { return m_swipeButtons; }
    int swipeButtonsWidth() const;
    int swipeOffset() const { return m_swipeOffset; }
    void setSwipeOffset(int offset);
    bool isSwipeOpen() const { return m_swipeOffset > 0 && m_swipeOffset == swipeButtonsWidth(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutContents();

    TableViewCellStyle m_style;
    QWidget* m_contentView = nullptr;
    Label* m_textLabel = nullptr;
    QLabel* m_detailLabel = nullptr;
    QWidget* m_accessoryView = nullptr;
    TableViewCellAccessory m_accessory = TableViewCellAccessory::None;
    QList<SwipeAction> m_swipeActions;
    QList<QPushButton*> m_swipeButtons;
    int m_swipeOffset = 0;
};

}  // namespace ui
