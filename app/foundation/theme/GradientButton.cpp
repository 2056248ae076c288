#include "app/foundation/theme/GradientButton.h"

#include "app/foundation/theme/ThemeImageBuilder.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Label.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kDarkVeil = QColor::fromRgbF(0.6f, 0.6f, 0.6f, 0.6f);

}  // namespace

GradientButton::GradientButton(QWidget* parent) : GradientButton(QString(), parent) {}

GradientButton::GradientButton(const QString& title, QWidget* parent) : ui::Button(title, parent) {
    setUp();
}

void GradientButton::setUp() {
    // Released covers both lifting the finger inside and dragging out first: either way the press is over.
    connect(this, &QAbstractButton::pressed, this, [this] { setDarkButton(true); });
    connect(this, &QAbstractButton::released, this, [this] { setDarkButton(false); });
    setDarkButton(!isEnabled());
}

void GradientButton::setDarkButton(bool dark) {
    if (m_darkButton == dark)
        return;
    m_darkButton = dark;
    update();
}

void GradientButton::setBackgroundImage(const QImage& image) {
    m_background = image;
    update();
}

void GradientButton::setTitleColor(const QColor& color) {
    m_titleColor = color;
    update();
}

QColor GradientButton::faceColor() const {
    // A face of its own is judged by its middle pixel: the patterns are vertical gradients of one hue.
    const QColor button = m_background.isNull() ? ui::Appearance::shared().buttonColor()
                                                : m_background.pixelColor(0, m_background.height() / 2);
    if (!m_darkButton)
        return button;
    return ui::contrast::gradientColorAt(button, kDarkVeil, kDarkVeil.alphaF());
}

QColor GradientButton::titleColor() const {
    const QColor wanted = m_titleColor.isValid() ? m_titleColor : ui::Appearance::shared().textColor();
    const QColor face = faceColor();
    if (!m_readable.isValid() || wanted != m_readableFor || face != m_readableOn) {
        m_readableFor = wanted;
        m_readableOn = face;
        m_readable = ui::contrast::readableTextColor(wanted, {face});
    }
    return m_readable;
}

void GradientButton::changeEvent(QEvent* event) {
    // A disabled button gets no presses, so its darkening comes from here rather than from the press handlers.
    if (event->type() == QEvent::EnabledChange)
        setDarkButton(!isEnabled());
    ui::Button::changeEvent(event);
}

void GradientButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());

    QPainterPath clip;
    clip.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    painter.setClipPath(clip);
    // The background is read from the theme at each paint, so a theme that arrives later restyles the button.
    const QImage face =
        m_background.isNull() ? ThemeImageBuilder::activeImageBuilder().downloadButtonBackgroundImage() : m_background;
    painter.fillRect(bounds, QBrush(face));
    if (m_darkButton)
        painter.fillRect(bounds, kDarkVeil);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), kOutlineRadius, kOutlineRadius);

    const QPixmap picture = renderedImage();
    const QFontMetrics metrics(font());
    QRect textRect = rect();
    if (!picture.isNull()) {
        const QSize imageSize = picture.deviceIndependentSize().toSize();
        const QRect imageRect(QPoint(8, (height() - imageSize.height()) / 2), imageSize);
        painter.drawPixmap(imageRect, picture);
        textRect.setLeft(imageRect.right() + 6);
    }
    if (!text().isEmpty()) {
        painter.setPen(titleColor());
        painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                         ui::elideWords(text(), font(), textRect.width()));
    }
}
