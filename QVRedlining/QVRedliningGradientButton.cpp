/*
 * Draws a square toolbar button in this order: an optional rounded fill, an icon recoloured to one
 * tint, a border while active, then a dark veil while pressed. setActive switches between the
 * active look and the plain one. iconTint picks the icon colour from that state, the fill and the
 * theme, and paintEvent puts the layers together.
 */
#include "QVRedlining/QVRedliningGradientButton.h"

#include "QVPDFKit/QVPDFKitImages.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Contrast.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The side, in pixels, of the square that sizeHint reports.
constexpr int kSide = 44;

// SourceIn paints the tint only where the icon has coverage and keeps each pixel's alpha, so a
// multicoloured icon becomes a single-colour silhouette.
QImage tinted(const QImage& image, const QColor& tint) {
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), tint);
    return result;
}

}  // namespace

QVRedliningGradientButton::QVRedliningGradientButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void QVRedliningGradientButton::setFillColor(const QColor& color) {
    m_fillColor = color;
    m_fillWithOneColor = true;
    update();
}

void QVRedliningGradientButton::setButtonActiveBorderColor(const QColor& color) {
    m_buttonActiveBorderColor = color;
    update();
}

void QVRedliningGradientButton::setActive(bool active) {
    if (active) {
        // setFillColor also turns the fill on, so the button shows the dark translucent layer that
        // the white active tint is meant for.
        setFillColor(QColor::fromRgbF(0, 0, 0, 0.25f));
        m_borderWidth = kActiveBorderWidth;
        m_borderColor = m_buttonActiveBorderColor;
    } else {
        // Turning inactive also drops a fill set earlier through setFillColor. The border colour
        // keeps its value but is not drawn at width 0.
        m_borderWidth = 0.0;
        m_fillColor = QColor();
        m_fillWithOneColor = false;
    }
    m_active = active;
    update();
}

void QVRedliningGradientButton::setImage(const QImage& image) {
    m_image = image;
    update();
}

void QVRedliningGradientButton::setImageNamed(const QString& name) {
    m_imageName = name;
    setImage(QVPDFKitImages::icon(name));
}

QColor QVRedliningGradientButton::iconTint() const {
    if (m_active) {
        return QColor(Qt::white);
    }
    // Only a fill more than half opaque decides the tint. For example, a fill of lightness 0.4
    // gets a white icon and one of 0.7 a black icon.
    if (m_fillWithOneColor && m_fillColor.isValid() && m_fillColor.alphaF() > 0.5f) {
        // On a colour of its own (the colour button) the icon takes whichever of black and white stands out.
        return m_fillColor.lightnessF() < 0.55f ? QColor(Qt::white) : QColor(Qt::black);
    }
    // Otherwise on the toolbar's plain background, which a server theme may pair badly with its text colour.
    const ui::Appearance& appearance = ui::Appearance::shared();
    const QColor text = ui::contrast::readableTextColor(appearance.textColor(), {appearance.backgroundColorLight()});
    // A disabled button uses the same colour at alpha 90 of 255, so it looks faded.
    return isEnabled() ? text : QColor(text.red(), text.green(), text.blue(), 90);
}

QSize QVRedliningGradientButton::sizeHint() const {
    return {kSide, kSide};
}

void QVRedliningGradientButton::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by one pixel keeps the antialiased rounded edge inside the widget; a 44 x 44
    // button gets a 42 x 42 box at (1, 1).
    const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_fillWithOneColor && m_fillColor.isValid()) {
        QPainterPath rounded;
        rounded.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
        painter.fillPath(rounded, m_fillColor);
    }
    drawContent(painter);
    if (m_borderWidth > 0 && m_borderColor.isValid()) {
        painter.setPen(QPen(m_borderColor, m_borderWidth));
        painter.setBrush(Qt::NoBrush);
        // A pen straddles its path, so moving in by half the width keeps the whole stroke inside
        // bounds; a 2-point border moves in by 1.
        const qreal inset = m_borderWidth / 2;
        painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), kCornerRadius, kCornerRadius);
    }
    // The pressed veil is drawn last, so it darkens the fill, icon and border alike.
    if (isDown()) {
        QPainterPath rounded;
        rounded.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
        painter.fillPath(rounded, QColor(0, 0, 0, 40));
    }
}

void QVRedliningGradientButton::drawContent(QPainter& painter) {
    if (m_image.isNull()) {
        return;
    }
    const QImage icon = tinted(m_image, iconTint());
    // Dividing by the device pixel ratio gives the icon's logical size; an 88-pixel icon at ratio
    // 2 takes 44 units.
    const QSizeF size = QSizeF(icon.size()) / icon.devicePixelRatio();
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawImage(target, icon);
}
