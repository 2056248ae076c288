/*
 * Sets up a fixed-size square icon button, with the title as tooltip and accessible name, an SVG
 * image rendered at 30 pixels, and a tint that follows whether it is enabled. applyTint runs at
 * construction, whenever the panel colour is set and on every enabled change. A disabled button is
 * light grey. An enabled one takes the theme highlight, adjusted against the panel colour once one
 * is set.
 */
#include "app/viewer/OverlayButton.h"

#include "app/foundation/settings/ResourceBundle.h"
#include "app/foundation/theme/Theme.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/SvgImage.h"

#include <QEvent>

namespace {

constexpr int kIconSide = 30;
// Icons are large features: 3:1 against the panel is enough for them to read.
constexpr double kIconContrast = 3.0;

}  // namespace

OverlayButton::OverlayButton(const QString& iconName, const QString& title, QWidget* parent) : ui::Button(parent) {
    setObjectName(iconName);
    setIconName(iconName);
    setImageIsTemplate(true);
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    setTitleText(title);
    applyTint();
}

void OverlayButton::setPanelColor(const QColor& color) {
    m_panel = color;
    applyTint();
}

void OverlayButton::setTitleText(const QString& title) {
    setToolTip(title);
    setAccessibleName(title);
}

void OverlayButton::setIconName(const QString& iconName) {
    // An unchanged name skips reloading and re-rendering the SVG.
    if (iconName == m_iconName) {
        return;
    }
    m_iconName = iconName;
    const QString path =
        ResourceBundle::pathForResource(QStringLiteral("images/%1").arg(iconName), QStringLiteral("svg"));
    setImage(QPixmap::fromImage(ui::svgImage(path, QSize(kIconSide, kIconSide))));
}

void OverlayButton::changeEvent(QEvent* event) {
    // The base handler runs first, so isEnabled already reflects the change when the tint is
    // chosen.
    ui::Button::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        applyTint();
    }
}

void OverlayButton::applyTint() {
    if (!isEnabled()) {
        setTintColor(QColor(Qt::lightGray));
        return;
    }
    const QColor highlight = Theme::activeTheme().highlightColor();
    // Without a panel colour the highlight is used unadjusted; with one, it is brought to the 3:1
    // icon contrast against the panel.
    setTintColor(m_panel.isValid() ? ui::contrast::readableTextColor(highlight, {m_panel}, kIconContrast, kIconContrast)
                                   : highlight);
}
