/*
 * Derives the lead screens' colours from the active theme, passing each text and accent colour
 * through ui::contrast::readableTextColor against the white surface and the theme background.
 * Fonts and button style sheets are built from these colours, which are computed afresh on every
 * call.
 */
#include "app/leads/LeadStyle.h"

#include "app/foundation/theme/Theme.h"
#include "platform/ui/Contrast.h"

#include <QAbstractButton>

namespace leadstyle {

QColor background() {
    return Theme::activeTheme().backgroundColorLight();
}

QColor surface() {
    return QColor(Qt::white);
}

QColor text() {
    return ui::contrast::readableTextColor(Theme::activeTheme().textColor(), {surface(), background()});
}

QColor dimmedText() {
    // Each channel becomes 60% of the text colour plus 0.2, a blend toward mid grey: black (0,0,0)
    // gives (0.2,0.2,0.2) before the contrast check.
    QColor base = text();
    return ui::contrast::readableTextColor(
        QColor::fromRgbF(base.redF() * 0.6 + 0.4 * 0.5, base.greenF() * 0.6 + 0.2, base.blueF() * 0.6 + 0.2),
        {surface(), background()}, 4.5, 4.5);
}

QColor highlight() {
    return ui::contrast::readableTextColor(Theme::activeTheme().highlightColor(), {surface(), background()}, 3.0, 3.0);
}

QColor onHighlight() {
    // White is checked against highlight(), so this follows whatever highlight colour the contrast
    // check settled on.
    return ui::contrast::readableTextColor(QColor(Qt::white), {highlight()});
}

QFont font(int pixels, bool bold) {
    QFont result;
    result.setPixelSize(pixels);
    result.setBold(bold);
    return result;
}

void styleButton(QAbstractButton* button, bool prominent) {
    const QColor fill = prominent ? highlight() : surface();
    const QColor ink = prominent ? onHighlight() : highlight();
    button->setFont(font(15, true));
    button->setMinimumHeight(kButtonHeight);
    // The three-argument arg fills %1 to %3, the next fills %4, and the last replaces both %5
    // markers, so a disabled button takes the dimmed colour for text and frame alike.
    button->setStyleSheet(QStringLiteral("QAbstractButton { background: %1; color: %2; border: 1px solid %3;"
                                         " border-radius: %4px; padding: 5px 12px; }"
                                         "QAbstractButton:disabled { color: %5; border-color: %5; }")
                              .arg(fill.name(), ink.name(), highlight().name())
                              .arg(kCornerRadius)
                              .arg(dimmedText().name()));
}

}  // namespace leadstyle
