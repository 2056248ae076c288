/*
 * Builds a table row from a content view holding a title label, an optional detail label and an
 * accessory glyph, with swipe buttons lying beneath it on the right. All geometry is computed in
 * layoutContents, and every state change (accessory, swipe actions, swipe offset, resize) ends by
 * calling it. Sliding the content view left by the swipe offset uncovers the buttons.
 * prepareForReuse goes through the same setters, so a recycled row starts with no text, accessory
 * or actions.
 */
#include "platform/ui/TableViewCell.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace ui {

namespace {

// The left inset of the title and of the separator, and the gap kept before the accessory on the
// right.
constexpr int kCellPadding = 16;
constexpr int kAccessoryWidth = 32;
// The fully open offset is this times the button count; two actions open at 160.
constexpr int kSwipeButtonWidth = 80;
// How far a title may shrink before it takes a second line or leaves words out: still readable in a list.
constexpr double kSmallestTitleScale = 0.7;

// Paints the row's background, its selection and the separator; it reads the selection from the
// cell so the state lives in one place.
class CellContentView : public QWidget {
public:
    // The view is a child of the cell, so the raw pointer cannot outlive it.
    CellContentView(TableViewCell* cell) : QWidget(cell), m_cell(cell) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The selection is read at paint time; setSelected schedules the repaint.
        painter.fillRect(rect(), m_cell->isSelected() ? QColor(0xd6, 0xe4, 0xf5) : QColor(Qt::white));
        painter.setPen(QColor(0xd0, 0xd0, 0xd4));
        // The separator runs along the bottom pixel row, inset on the left only.
        painter.drawLine(kCellPadding, height() - 1, width(), height() - 1);
    }

private:
    TableViewCell* m_cell;
};

class AccessoryView : public QWidget {
public:
    explicit AccessoryView(QWidget* parent) : QWidget(parent) {}
    // Set by setAccessoryType; None paints nothing.
    TableViewCellAccessory type = TableViewCellAccessory::None;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        if (type == TableViewCellAccessory::DisclosureIndicator) {
            painter.setPen(QPen(QColor(0xa0, 0xa0, 0xa6), 2));
            // A chevron 6 wide and 12 high, centred in the widget.
            painter.drawPolyline(QPolygonF({c + QPointF(-3, -6), c + QPointF(3, 0), c + QPointF(-3, 6)}));
        } else if (type == TableViewCellAccessory::Checkmark) {
            painter.setPen(QPen(QColor(0x1a, 0x6f, 0xd8), 2.5));
            painter.drawPolyline(QPolygonF({c + QPointF(-6, 0), c + QPointF(-2, 5), c + QPointF(7, -6)}));
        }
    }
};

}  // namespace

// A point size scales fractionally; a pixel size is truncated and kept at least 1, so 13 px at
// 0.85 becomes 11. A font with neither size positive comes back unchanged.
QFont scaledFont(QFont font, double factor) {
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(font.pixelSize() * factor)));
    return font;
}

TableViewCell::TableViewCell(TableViewCellStyle style, QWidget* parent) : CollectionViewCell(parent), m_style(style) {
    // The content view comes first so that labels and accessory are its children and slide with
    // it.
    m_contentView = new CellContentView(this);
    m_textLabel = new Label(m_contentView);
    m_textLabel->setTextColor(m_textLabel->palette().color(QPalette::WindowText));
    // A title with the row's height to itself may take a second line (as many as that height shows whole); above a
    // subtitle it has one.
    m_textLabel->setNumberOfLines(style == TableViewCellStyle::Subtitle ? 1 : 2);
    m_textLabel->setAdjustsFontSizeToFitWidth(true);
    m_textLabel->setMinimumScaleFactor(kSmallestTitleScale);
    // The Default style leaves m_detailLabel null, and its layout case never touches it.
    if (style != TableViewCellStyle::Default) {
        m_detailLabel = new QLabel(m_contentView);
        QPalette muted = m_detailLabel->palette();
        muted.setColor(QPalette::WindowText, QColor(0x6e, 0x6e, 0x73));
        m_detailLabel->setPalette(muted);
        if (style == TableViewCellStyle::Subtitle) {
            m_detailLabel->setFont(scaledFont(m_detailLabel->font(), 0.85));
        } else {
            // Right aligned so the value sits against the right end of its column.
            m_detailLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    m_accessoryView = new AccessoryView(m_contentView);
    m_accessoryView->hide();
}

void TableViewCell::setAccessoryType(TableViewCellAccessory accessory) {
    m_accessory = accessory;
    // The cast holds because the constructor always creates this widget as an AccessoryView.
    static_cast<AccessoryView*>(m_accessoryView)->type = accessory;
    m_accessoryView->setVisible(accessory != TableViewCellAccessory::None);
    m_accessoryView->update();
    // The text width depends on whether the accessory takes space.
    layoutContents();
}

void TableViewCell::setSelected(bool selected) {
    CollectionViewCell::setSelected(selected);
    m_contentView->update();
}

void TableViewCell::prepareForReuse() {
    CollectionViewCell::prepareForReuse();
    m_textLabel->setText(QString());
    if (m_detailLabel)
        m_detailLabel->clear();
    // Done through the setters so the glyph is hidden and the old buttons are deleted.
    setAccessoryType(TableViewCellAccessory::None);
    setSwipeActions({});
}

void TableViewCell::setSwipeActions(const QList<SwipeAction>& actions) {
    setSwipeOffset(0);
    // Old buttons are deleted at once, taking their click connections with them.
    qDeleteAll(m_swipeButtons);
    m_swipeButtons.clear();
    m_swipeActions = actions;
    for (int i = 0; i < actions.size(); ++i) {
        auto* button = new QPushButton(actions[i].title, this);
        button->setFlat(true);
        button->setAutoFillBackground(true);
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: white; border: none; }").arg(actions[i].color.name()));
        // The lambda keeps the index, not the action; value(i) yields an empty SwipeAction if the
        // list has shrunk, and its null handler is then skipped.
        connect(button, &QPushButton::clicked, this, [this, i] {
            // Copied first: the handler may reload the table, which resets this cell's actions.
            const SwipeAction action = m_swipeActions.value(i);
            const IndexPath row = indexPath();
            // The row closes before the handler runs.
            setSwipeOffset(0);
            if (action.handler)
                action.handler(row);
        });
        // Stacked beneath the content view, a button shows only where that view has slid away.
        button->lower();
        // Children added to a widget that is already shown stay hidden until told otherwise.
        button->show();
        m_swipeButtons.append(button);
    }
    layoutContents();
}

int TableViewCell::swipeButtonsWidth() const {
    // Zero without actions, so setSwipeOffset clamps to 0 and the row cannot open.
    return int(m_swipeButtons.size()) * kSwipeButtonWidth;
}

void TableViewCell::setSwipeOffset(int offset) {
    // With three buttons the range is 0 to 240; a drag asking for 300 stops at 240.
    m_swipeOffset = std::clamp(offset, 0, swipeButtonsWidth());
    layoutContents();
}

void TableViewCell::resizeEvent(QResizeEvent* event) {
    CollectionViewCell::resizeEvent(event);
    layoutContents();
}

void TableViewCell::layoutContents() {
    const int w = width();
    const int h = height();
    // The content view keeps full width and is only shifted left.
    m_contentView->setGeometry(-m_swipeOffset, 0, w, h);
    // Buttons fill the right end in list order; at width 400 with two buttons, button 0 starts at
    // 240 and button 1 at 320.
    for (int i = 0; i < m_swipeButtons.size(); ++i)
        m_swipeButtons[i]->setGeometry(w - (int(m_swipeButtons.size()) - i) * kSwipeButtonWidth, 0, kSwipeButtonWidth,
                                       h);

    const int accessory = m_accessory == TableViewCellAccessory::None ? 0 : kAccessoryWidth;
    // Placed even when hidden, 4 px in from the right edge.
    m_accessoryView->setGeometry(w - kAccessoryWidth - 4, 0, kAccessoryWidth, h);
    const int textRight = w - kCellPadding - accessory;
    // At width 375 with an accessory, textRight is 327 and available is 311; a very narrow row
    // gives 0 rather than a negative width.
    const int available = std::max(0, textRight - kCellPadding);
    switch (m_style) {
        case TableViewCellStyle::Default:
            m_textLabel->setGeometry(kCellPadding, 0, available, h);
            break;
        case TableViewCellStyle::Subtitle: {
            const int textHeight = m_textLabel->sizeHint().height();
            const int detailHeight = m_detailLabel->sizeHint().height();
            // Centres title, gap and detail as one block: height 44 with lines of 17 and 14 gives
            // top (44 − 17 − 14 − 2) / 2 = 5.
            const int top = (h - textHeight - detailHeight - 2) / 2;
            m_textLabel->setGeometry(kCellPadding, top, available, textHeight);
            m_detailLabel->setGeometry(kCellPadding, top + textHeight + 2, available, detailHeight);
            break;
        }
        case TableViewCellStyle::Value1: {
            // Three fifths for the title: available 311 gives 186 for the title and 125 for the
            // value.
            const int titleWidth = available * 3 / 5;
            m_textLabel->setGeometry(kCellPadding, 0, titleWidth, h);
            m_detailLabel->setGeometry(kCellPadding + titleWidth, 0, available - titleWidth, h);
            break;
        }
    }
}

}  // namespace ui
