/*
 * Paints a borderless button whose image and title sit side by side, centred as one block, with 6
 * px between them only when both are present. A template image is recoloured to the tint. The
 * widget can have an optional rounded background fill, and it is dimmed while pressed or disabled.
 * sizeHint uses the same spacing and padding as paintEvent, so the two must change together.
 */
#include "platform/ui/Button.h"

#include "platform/ui/Appearance.h"
#include "platform/ui/Label.h"

#include <QPainter>

namespace ui {

namespace {
constexpr int kSpacing = 6;
constexpr int kButtonPadding = 8;
}  // namespace

Button::Button(QWidget* parent) : Button(QString(), parent) {}

Button::Button(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    // An unset tint is resolved at paint time from Appearance, so a change there only needs a
    // repaint.
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { update(); });
}

void Button::setTitle(const QString& title) {
    setText(title);
    updateGeometry();
}

void Button::setImage(const QPixmap& image) {
    m_image = image;
    updateGeometry();
    update();
}

// Only the colour changes, not the size, so there is no geometry update.
void Button::setImageIsTemplate(bool isTemplate) {
    m_template = isTemplate;
    update();
}

QColor Button::tintColor() const {
    return m_tint.isValid() ? m_tint : Appearance::shared().tintColor();
}

void Button::setTintColor(const QColor& color) {
    m_tint = color;
    update();
}

void Button::setBackgroundColor(const QColor& color) {
    m_background = color;
    update();
}

QPixmap Button::renderedImage() const {
    if (!m_template || m_image.isNull())
        return m_image;
    // Keep the image's alpha and replace its colour with the tint.
    QPixmap tinted(m_image.size());
    // The ratio is copied so the tinted copy draws at the source's logical size; the fill uses
    // logical units, e.g. a 44x44 pixmap at ratio 2 is filled as 22x22.
    tinted.setDevicePixelRatio(m_image.devicePixelRatio());
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawPixmap(0, 0, m_image);
    // SourceIn keeps the alpha just drawn and replaces every colour with the tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(), m_image.deviceIndependentSize().toSize()), tintColor());
    return tinted;
}

QSize Button::sizeHint() const {
    const QFontMetrics metrics(font());
    const QSize imageSize = m_image.isNull() ? QSize() : m_image.deviceIndependentSize().toSize();
    int w = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    int h = metrics.height();
    if (!imageSize.isEmpty()) {
        w += imageSize.width() + (text().isEmpty() ? 0 : kSpacing);
        h = std::max(h, imageSize.height());
    }
    // For example, a 40 px title, a 16 px image and a 14 px font height give w = 40 + 16 + 6 + 16
    // = 78 and h = max(14, 16) + 8 = 24.
    return QSize(w + 2 * kButtonPadding, h + kButtonPadding);
}

void Button::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_background.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_background);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    // The opacity is set after the background, so only the content dims.
    if (isDown())
        painter.setOpacity(0.2);
    else if (!isEnabled())
        painter.setOpacity(0.35);

    const QPixmap picture = renderedImage();
    const QSize imageSize = picture.isNull() ? QSize() : picture.deviceIndependentSize().toSize();
    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int total = imageSize.width() + textWidth + (imageSize.isEmpty() || text().isEmpty() ? 0 : kSpacing);
    int x = (width() - total) / 2;
    if (!imageSize.isEmpty()) {
        painter.drawPixmap(QRect(QPoint(x, (height() - imageSize.height()) / 2), imageSize), picture);
        x += imageSize.width() + kSpacing;
    }
    if (!text().isEmpty()) {
        painter.setPen(tintColor());
        // The text gets the width left after the image.
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         elideWords(text(), font(), width() - x));
    }
}

}  // namespace ui
