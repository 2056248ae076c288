/*
 * Paints a checkable square toggle whose look depends only on its check state, enabled state and
 * type; setButton_type repaints because the type picks the mark.
 */
#include "app/leads/RadioButton.h"

#include "app/leads/LeadStyle.h"

#include <QPainter>
#include <QPainterPath>

RadioButton::RadioButton(int buttonType, QWidget* parent) : QAbstractButton(parent), m_type(buttonType) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Strong focus lets the toggle be reached by tab as well as by click.
    setFocusPolicy(Qt::StrongFocus);
}

void RadioButton::setButton_type(int type) {
    m_type = type;
    update();
}

void RadioButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box keeps a 44-point target but draws a smaller square centred in it.
    const int side = std::min({width(), height(), 32});
    // The half-pixel offsets and side-1 size put the 1-pixel frame on pixel centres: in a 44x44
    // button the 32-pixel box spans 6.5 to 37.5.
    const QRectF box(QPointF((width() - side) / 2.0 + 0.5, (height() - side) / 2.0 + 0.5), QSizeF(side - 1, side - 1));
    const QColor frame = isEnabled() ? leadstyle::text() : leadstyle::dimmedText();
    painter.setPen(QPen(frame, 1));
    painter.setBrush(isChecked() ? leadstyle::highlight() : leadstyle::surface());
    painter.drawRoundedRect(box, side / 4.0, side / 4.0);
    if (!isChecked()) {
        return;
    }
    // The mark is inset 22% on each side and drawn at least 2 pixels thick: at side 32 that is
    // about 7 pixels in and 2.7 thick.
    const QRectF mark = box.adjusted(side * 0.22, side * 0.22, -side * 0.22, -side * 0.22);
    painter.setPen(
        QPen(leadstyle::onHighlight(), std::max(2.0, side / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (m_type == kNoteType) {
        for (int line = 0; line < 3; ++line) {
            // Three lines at 20%, 50% and 80% of the mark's height; the last ends at the centre.
            const double y = mark.top() + mark.height() * (0.2 + 0.3 * line);
            painter.drawLine(QPointF(mark.left(), y), QPointF(line == 2 ? mark.center().x() : mark.right(), y));
        }
        return;
    }
    QPainterPath check;
    check.moveTo(mark.left(), mark.center().y());
    check.lineTo(mark.left() + mark.width() * 0.38, mark.bottom() - mark.height() * 0.1);
    check.lineTo(mark.right(), mark.top() + mark.height() * 0.1);
    painter.drawPath(check);
}
