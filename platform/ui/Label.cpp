#include "platform/ui/Label.h"

#include "platform/ui/Appearance.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace ui {

namespace {
// Shrinking steps in small fractions of the size so the result is close to the largest font that fits.
constexpr qreal kShrinkStep = 0.02;
}  // namespace

Label::Label(QWidget* parent) : Label(QString(), parent) {}

Label::Label(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { update(); });
}

void Label::setText(const QString& text) {
    if (m_text == text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QColor Label::textColor() const {
    return m_textColor.isValid() ? m_textColor : Appearance::shared().textColor();
}

void Label::setTextColor(const QColor& color) {
    m_textColor = color;
    update();
}

void Label::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

void Label::setNumberOfLines(int lines) {
    m_lines = std::max(0, lines);
    updateGeometry();
    update();
}

void Label::setShadowColor(const QColor& color) {
    m_shadowColor = color;
    update();
}

void Label::setShadowOffset(QPointF offset) {
    m_shadowOffset = offset;
    update();
}

void Label::setFollowsAppearanceShadow(bool follows) {
    m_followsAppearanceShadow = follows;
    update();
}

bool Label::drawsShadow() const {
    return m_shadowColor.isValid() || (m_followsAppearanceShadow && Appearance::shared().showTextShadow());
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    m_shrinkToFit = adjusts;
    update();
}

void Label::setMinimumScaleFactor(qreal factor) {
    m_minimumScale = std::clamp(factor, 0.0, 1.0);
    update();
}

int Label::textFlags() const {
    int flags = static_cast<int>(m_alignment);
    if (m_lines != 1)
        flags |= Qt::TextWordWrap;
    else
        flags |= Qt::TextSingleLine;
    return flags;
}

QFont Label::scaled(const QFont& font, qreal factor) {
    QFont result = font;
    if (font.pointSizeF() > 0)
        result.setPointSizeF(font.pointSizeF() * factor);
    else
        result.setPixelSize(std::max(1, qRound(font.pixelSize() * factor)));
    return result;
}

bool Label::fits(const QFont& font, const QRect& box) const {
    const QFontMetricsF metrics(font);
    if (m_lines == 1)
        return metrics.horizontalAdvance(m_text) <= box.width();
    const QRectF needed = metrics.boundingRect(QRectF(box), textFlags(), m_text);
    if (needed.width() > box.width() || needed.height() > box.height())
        return false;
    return m_lines == 0 || needed.height() <= metrics.lineSpacing() * m_lines + 1;
}

QFont Label::effectiveFont() const {
    const QFont base = font();
    if (!m_shrinkToFit || m_text.isEmpty() || fits(base, contentsRect()))
        return base;
    // Take the largest scale that fits, but no smaller than the minimum: past that the text is
    // elided instead of becoming unreadable.
    for (qreal factor = 1.0 - kShrinkStep; factor > m_minimumScale; factor -= kShrinkStep) {
        const QFont candidate = scaled(base, factor);
        if (fits(candidate, contentsRect()))
            return candidate;
    }
    return scaled(base, m_minimumScale);
}

QSize Label::sizeHint() const {
    const QFontMetrics metrics(font());
    if (m_lines == 1)
        return QSize(metrics.horizontalAdvance(m_text), metrics.height()).grownBy(contentsMargins());
    const int lines = m_lines == 0 ? std::max<qsizetype>(1, m_text.count(QLatin1Char('\n')) + 1) : m_lines;
    return QSize(metrics.horizontalAdvance(m_text), metrics.lineSpacing() * lines).grownBy(contentsMargins());
}

QSize Label::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(0, metrics.height()).grownBy(contentsMargins());
}

void Label::paintEvent(QPaintEvent*) {
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    const QFont drawFont = effectiveFont();
    painter.setFont(drawFont);
    const QRect box = contentsRect();
    QString shown = m_text;
    if (m_lines == 1)
        shown = QFontMetrics(drawFont).elidedText(m_text, Qt::ElideRight, box.width());
    if (drawsShadow()) {
        const QColor shadow = m_shadowColor.isValid() ? m_shadowColor : Appearance::shared().textShadowColor();
        painter.setPen(shadow);
        painter.drawText(QRectF(box).translated(m_shadowOffset), textFlags(), shown);
    }
    painter.setPen(textColor());
    painter.drawText(box, textFlags(), shown);
}

void Label::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

}  // namespace ui
