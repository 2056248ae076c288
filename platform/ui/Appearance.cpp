/*
 * Keeps the app-wide colours in one object that is created on first use and never deleted. Every
 * setter goes through a compare-and-assign, so `changed` fires only when a value really differs.
 * resetToDefaults blocks those per-setter signals while it restores the built-in values, then
 * emits once.
 */
#include "platform/ui/Appearance.h"

namespace ui {

Appearance::Appearance() = default;

Appearance& Appearance::shared() {
    // Constructed on first use in the GUI thread; it has no parent so it lives until exit.
    static Appearance* instance = new Appearance();
    return *instance;
}

void Appearance::assign(QColor& slot, const QColor& color) {
    // Equal colours, including two invalid ones, are ignored, so repeating a setter with the same
    // value emits nothing.
    if (slot == color)
        return;
    slot = color;
    emit changed();
}

void Appearance::setHighlightColor(const QColor& color) {
    assign(m_highlight, color);
}
void Appearance::setBackgroundColorLight(const QColor& color) {
    assign(m_backgroundLight, color);
}
void Appearance::setBackgroundColorDark(const QColor& color) {
    assign(m_backgroundDark, color);
}
void Appearance::setTextColor(const QColor& color) {
    assign(m_text, color);
}
void Appearance::setHeadTextColor(const QColor& color) {
    assign(m_headText, color);
}
void Appearance::setTextButtonColor(const QColor& color) {
    assign(m_textButton, color);
}
void Appearance::setButtonColor(const QColor& color) {
    assign(m_button, color);
}
void Appearance::setLoginTopColor(const QColor& color) {
    assign(m_loginTop, color);
}
void Appearance::setLoginBottomColor(const QColor& color) {
    assign(m_loginBottom, color);
}
void Appearance::setTextShadowColor(const QColor& color) {
    assign(m_textShadow, color);
}
void Appearance::setTintColor(const QColor& color) {
    // Any invalid colour is stored as a default QColor, so tintColor falls back to the highlight
    // colour and repeated invalid sets compare equal.
    assign(m_tint, color.isValid() ? color : QColor());
}

void Appearance::setShowTextShadow(bool show) {
    if (m_showTextShadow == show)
        return;
    m_showTextShadow = show;
    emit changed();
}

void Appearance::resetToDefaults() {
    {
        // Blocks the `changed` each setter would emit; signals are restored when the blocker
        // leaves scope.
        const QSignalBlocker blocker(this);
        setHighlightColor(defaultHighlightColor());
        setBackgroundColorLight(defaultBackgroundColorLight());
        setBackgroundColorDark(defaultBackgroundColorDark());
        setTextColor(defaultTextColor());
        setHeadTextColor(defaultHeadTextColor());
        setTextButtonColor(defaultTextButtonColor());
        setButtonColor(defaultButtonColor());
        setLoginTopColor(defaultLoginTopColor());
        setLoginBottomColor(defaultLoginBottomColor());
        setTextShadowColor(defaultTextShadowColor());
        setTintColor(QColor());
        setShowTextShadow(true);
    }
    // One notification for the whole reset rather than one per colour.
    emit changed();
}

}  // namespace ui
