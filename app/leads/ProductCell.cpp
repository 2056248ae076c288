/*
 * Lays out the product table's column header and its product lines from one shared set of column
 * rules, so marks line up with their titles at any width. The static markColumnWidth and
 * markColumnLeft compute column sizes from the total width alone, and both ProductSectionHeader
 * and ProductCell call them when resized. Wide, the header places its seven labels; narrow, it
 * hides them and paints the six mark titles rotated, growing its height to the longest wrapped
 * title. Each ProductCell writes its toggles straight into its ProductRow and leaves the note to
 * whoever listens to noteTouched.
 */
#include "app/leads/ProductCell.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/leads/LeadStyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

namespace {

// Six mark columns (five flags and the note) share what the name column leaves.
constexpr int kMarkColumns = 6;
constexpr int kPadding = 8;

// The name column takes what the six mark columns leave, at least 100 pixels: at width 600 the
// marks are (600-120)/6 = 80 wide and the name gets 600-480 = 120.
int nameWidth(int total) {
    return std::max(100, total - kMarkColumns * ProductSectionHeader::markColumnWidth(total));
}

QFont titleFont() {
    return leadstyle::font(13, true);
}

}  // namespace

int ProductSectionHeader::markColumnWidth(int totalWidth) {
    if (isNarrow(totalWidth)) {
        // Narrow, the marks split the whole width but never drop below the 44-pixel mark side: at
        // 400 each is 66; at 240 each stays 44, so the six need 264.
        return std::max(ProductCell::kMarkSide, totalWidth / kMarkColumns);
    }
    // Wide, 120 pixels are set aside for the name before the split, and the result is held between
    // 48 and 110: at 800, 680/6 = 113 becomes 110.
    return std::clamp((totalWidth - 120) / kMarkColumns, 48, 110);
}

int ProductSectionHeader::markColumnLeft(int totalWidth, int column) {
    const int mark = markColumnWidth(totalWidth);
    // Narrow, the columns span the whole line and what the division leaves is split at both ends.
    const int first = isNarrow(totalWidth) ? std::max(0, totalWidth - kMarkColumns * mark) / 2 : nameWidth(totalWidth);
    // Narrow at 400: mark 66, six columns take 396, so the first starts at (400-396)/2 = 2; when
    // the columns need more than the width, the start is 0.
    return first + column * mark;
}

ProductSectionHeader::ProductSectionHeader(QWidget* parent) : QWidget(parent) {
    const char* keys[] = {"machine",          "get brochure", "send me a brochure", "briefing", "make offer",
                          "make appointment", "note"};
    for (const char* key : keys) {
        // The key serves as its own fallback text.
        auto* label = new QLabel(lang::text(key, key), this);
        label->setFont(titleFont());
        label->setWordWrap(true);
        // The first label titles the name column and sits left; the six mark titles are centred
        // over their columns.
        label->setAlignment(m_labels.isEmpty() ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, leadstyle::text());
        label->setPalette(palette);
        m_labels.append(label);
    }
    setMinimumHeight(52);
}

int ProductSectionHeader::uprightLength(const QString& title, int columnWidth) const {
    const QFontMetrics metrics(titleFont());
    // The search starts at the widest word plus one pixel, since no wrapped line can be shorter
    // than a word, and ends at the whole title on one line.
    int length = 0;
    for (const QString& word : title.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        length = std::max(length, metrics.horizontalAdvance(word) + 1);
    }
    const int whole = metrics.horizontalAdvance(title) + 1;
    // Longer lines mean fewer of them; the shortest length whose lines fit side by side keeps the header low.
    while (length < whole &&
           metrics.boundingRect(QRect(0, 0, length, 10000), Qt::TextWordWrap, title).height() > columnWidth - 4) {
        // Each step widens the line by 2 pixels. The wrapped block's height is compared with the
        // column width less 4 because, once rotated, the lines stack across the column inside the
        // same 2-pixel insets uprightTitleRect uses.
        length += 2;
    }
    // Steps of 2 can pass the whole title's width; the min caps the result at one unbroken line.
    return std::min(length, whole);
}

QRect ProductSectionHeader::uprightTitleRect(int column) const {
    const int mark = markColumnWidth(width());
    // Insets of 2 on each side match the wide labels; top and bottom keep kPadding, clamped to 0
    // when the header is lower than twice that.
    return {markColumnLeft(width(), column) + 2, kPadding, mark - 4, std::max(0, height() - 2 * kPadding)};
}

int ProductSectionHeader::uprightTitleLength(int column) const {
    // Label 0 is the name title, so mark column n takes label n+1.
    return uprightLength(m_labels[column + 1]->text(), markColumnWidth(width()));
}

void ProductSectionHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutTitles();
}

void ProductSectionHeader::layoutTitles() {
    const bool narrow = isNarrow();
    for (QLabel* label : m_labels) {
        // Narrow, the labels are hidden and paintEvent draws the titles instead.
        label->setVisible(!narrow);
    }
    if (narrow) {
        int length = 0;
        for (int column = 0; column < kMarkColumns; ++column) {
            length = std::max(length, uprightTitleLength(column));
        }
        // The header grows to the longest upright title plus padding at top and bottom, so no
        // rotated title is cut off.
        setMinimumHeight(length + 2 * kPadding);
        update();
        return;
    }
    // Wide, the height falls back to the fixed 52 set in the constructor.
    setMinimumHeight(52);
    const int mark = markColumnWidth(width());
    // The name label runs from the padding up to where the first mark column starts.
    m_labels[0]->setGeometry(kPadding, 0, nameWidth(width()) - kPadding, height());
    for (int i = 1; i < m_labels.size(); ++i) {
        m_labels[i]->setGeometry(markColumnLeft(width(), i - 1) + 2, 0, mark - 4, height());
    }
}

void ProductSectionHeader::paintEvent(QPaintEvent*) {
    if (!isNarrow()) {
        return;
    }
    // Upright titles, read from the bottom up, starting level just above the marks.
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(titleFont());
    painter.setPen(leadstyle::text());
    for (int column = 0; column < kMarkColumns; ++column) {
        const QRect area = uprightTitleRect(column);
        painter.save();
        // The origin moves to the bottom of the column's centre line; after the -90 degree turn
        // the x axis points up, so text runs bottom to top. bottom()+1 is used because
        // QRect::bottom is one less than top plus height.
        painter.translate(area.center().x() + 0.5, area.bottom() + 1);
        painter.rotate(-90);
        // The rectangle is area.height() long upward and area.width() wide, centred on the origin
        // line; left alignment starts each line at the bottom, and word wrapping gives the lines
        // uprightLength measured.
        painter.drawText(QRectF(0, -area.width() / 2.0, area.height(), area.width()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_labels[column + 1]->text());
        painter.restore();
    }
}

ProductCell::ProductCell(const QString& name, ProductRow* content, QWidget* parent)
    : QWidget(parent), m_content(content) {
    m_name = new QLabel(name, this);
    m_name->setFont(leadstyle::font(15));
    m_name->setWordWrap(true);
    QPalette palette = m_name->palette();
    palette.setColor(QPalette::WindowText, leadstyle::text());
    m_name->setPalette(palette);
    bool ProductRow::*const flags[] = {&ProductRow::get, &ProductRow::send, &ProductRow::info, &ProductRow::create,
                                       &ProductRow::date};
    const char* names[] = {"b_getbrochure", "b_sendbrochure", "b_infomeeting", "b_createoffer", "b_makeappointment"};
    for (int i = 0; i < 5; ++i) {
        m_marks[i] = new RadioButton(0, this);
        m_marks[i]->setObjectName(QString::fromLatin1(names[i]));
        bool ProductRow::*flag = flags[i];
        // Each mark writes its flag into the row as soon as it is clicked, through the member
        // pointer captured in the lambda; flags and names follow the order of m_marks and of the
        // getters.
        connect(m_marks[i], &QAbstractButton::clicked, this, [this, flag](bool on) { m_content->*flag = on; });
    }
    m_note = new RadioButton(RadioButton::kNoteType, this);
    m_note->setObjectName(QStringLiteral("b_note"));
    // The note mark shows whether there is a note; only the note screen changes that, so a touch is undone.
    connect(m_note, &QAbstractButton::clicked, this, [this] {
        // Clicking a checkable button has already toggled it; this restores the check from the row
        // before the listener opens the note screen.
        m_note->setChecked(!m_content->notice.isEmpty());
        emit noteTouched(this);
    });
    setMinimumHeight(kRowHeight);
    // Reads the row once, so the marks start as the row holds them.
    refresh();
}

void ProductCell::setDisableEditing(bool disabled) {
    for (RadioButton* mark : m_marks) {
        // Only the five marks are disabled; the note mark stays clickable, and m_noteReadOnly
        // keeps the read-only state for disableNoteEditing.
        mark->setEnabled(!disabled);
    }
    m_noteReadOnly = disabled;
}

void ProductCell::refresh() {
    // Same order as the flags in the constructor, so mark i shows the flag it writes.
    const bool values[] = {m_content->get, m_content->send, m_content->info, m_content->create, m_content->date};
    for (int i = 0; i < 5; ++i) {
        m_marks[i]->setChecked(values[i]);
    }
    m_note->setChecked(!m_content->notice.isEmpty());
    update();
}

void ProductCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutLine();
}

void ProductCell::layoutLine() {
    const int mark = ProductSectionHeader::markColumnWidth(width());
    // Wide, the marks are centred vertically in the row.
    int marksTop = (height() - kMarkSide) / 2;
    if (ProductSectionHeader::isNarrow(width())) {
        // The name on its own line, as many lines as it needs, and the marks under it.
        const int textWidth = std::max(0, width() - 2 * kPadding);
        const int nameHeight = m_name->fontMetrics()
                                   .boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, m_name->text())
                                   .height();
        m_name->setGeometry(kPadding, kPadding, textWidth, nameHeight);
        // A name two lines and 40 pixels tall puts the marks at 8+40+4 = 52 and needs a line of
        // 52+44+4 = 100.
        marksTop = kPadding + nameHeight + 4;
        setMinimumHeight(marksTop + kMarkSide + 4);
    } else {
        setMinimumHeight(kRowHeight);
        // The name fills the row height and ends 4 pixels before the first mark column, since it
        // starts at 8 and is 12 narrower than nameWidth.
        m_name->setGeometry(kPadding, 0, nameWidth(width()) - 12, height());
    }
    int column = 0;
    for (QWidget* button :
         {static_cast<QWidget*>(m_marks[0]), static_cast<QWidget*>(m_marks[1]), static_cast<QWidget*>(m_marks[2]),
          static_cast<QWidget*>(m_marks[3]), static_cast<QWidget*>(m_marks[4]), static_cast<QWidget*>(m_note.data())}) {
        // Each 44-pixel mark is centred in its column: in an 80-wide column it starts 18 pixels
        // in, and in a 44-wide column the offset is 0.
        button->setGeometry(ProductSectionHeader::markColumnLeft(width(), column++) + (mark - kMarkSide) / 2, marksTop,
                            kMarkSide, kMarkSide);
    }
}

void ProductCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), leadstyle::surface());
    // A half-pixel line in the dimmed colour along the bottom separates one line from the next.
    painter.setPen(QPen(leadstyle::dimmedText(), 0.5));
    painter.drawLine(rect().bottomLeft(), rect().bottomRight());
}
