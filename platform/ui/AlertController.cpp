/*
 * Holds an alert's description (buttons, text fields, anchor, tag and callbacks) and leaves all
 * showing and dismissing to the shared AlertHost. Lookups by index take any value, giving an
 * empty, default or false answer when it is out of range. The host reports each AlertEvent through
 * notify and ends an alert through finish, which hands the completion the chosen index with the
 * field texts; setButtonEnabled and setFieldText tell the host, so an alert on screen redraws.
 */
#include "platform/ui/AlertController.h"

#include "platform/ui/AlertHost.h"
#include "platform/ui/BarButtonItem.h"

namespace ui {

// The way to make an alert: show() and dismissWithButtonIndex call shared_from_this, which needs
// the object to be owned by a shared_ptr.
std::shared_ptr<AlertController> AlertController::create(const QString& title, const QString& message,
                                                         AlertStyle style) {
    return std::make_shared<AlertController>(title, message, style);
}

AlertController::AlertController(const QString& title, const QString& message, AlertStyle style)
    : m_title(title), m_message(message), m_style(style) {}

int AlertController::addButton(const QString& title, AlertButtonStyle style) {
    // A second cancel button would make Escape ambiguous; it becomes an ordinary one.
    if (style == AlertButtonStyle::Cancel && cancelButtonIndex() >= 0) {
        style = AlertButtonStyle::Default;
    }
    m_buttons.push_back(Button{title, style, true});
    // The index is the button's place in m_buttons; buttons are never removed, so it stays valid.
    return buttonCount() - 1;
}

QString AlertController::buttonTitle(int index) const {
    return index >= 0 && index < buttonCount() ? m_buttons[static_cast<std::size_t>(index)].title : QString();
}

AlertButtonStyle AlertController::buttonStyle(int index) const {
    return index >= 0 && index < buttonCount() ? m_buttons[static_cast<std::size_t>(index)].style
                                               : AlertButtonStyle::Default;
}

// The first match wins when two buttons share a title.
int AlertController::buttonIndexForTitle(const QString& title) const {
    for (int i = 0; i < buttonCount(); ++i) {
        if (m_buttons[static_cast<std::size_t>(i)].title == title) {
            return i;
        }
    }
    return -1;
}

// addButton keeps at most one cancel button, so the first match is the only one.
int AlertController::cancelButtonIndex() const {
    for (int i = 0; i < buttonCount(); ++i) {
        if (m_buttons[static_cast<std::size_t>(i)].style == AlertButtonStyle::Cancel) {
            return i;
        }
    }
    return -1;
}

void AlertController::setButtonEnabled(int index, bool enabled) {
    // Out-of-range indices and unchanged states are ignored, so the host is not asked to redraw
    // for nothing.
    if (index >= 0 && index < buttonCount() && m_buttons[static_cast<std::size_t>(index)].enabled != enabled) {
        m_buttons[static_cast<std::size_t>(index)].enabled = enabled;
        // An alert on screen shows the change at once, whoever makes it (a timer, an answer that arrives).
        AlertHost::shared().alertDidChange(this);
    }
}

bool AlertController::isButtonEnabled(int index) const {
    return index >= 0 && index < buttonCount() && m_buttons[static_cast<std::size_t>(index)].enabled;
}

int AlertController::defaultButtonIndex() const {
    // An unset (-1), out-of-range or disabled preference fails here and falls through. E.g.
    // Cancel(0), destructive Delete(1) and a disabled OK(2) with no preference: no enabled Default
    // button remains, so Return gets 0 while Cancel is enabled, else -1.
    if (isButtonEnabled(m_preferred)) {
        return m_preferred;
    }
    for (int i = 0; i < buttonCount(); ++i) {
        if (buttonStyle(i) == AlertButtonStyle::Default && isButtonEnabled(i)) {
            return i;
        }
    }
    const int cancel = cancelButtonIndex();
    return isButtonEnabled(cancel) ? cancel : -1;
}

int AlertController::addTextField(const AlertTextField& field) {
    m_fields.push_back(field);
    return textFieldCount() - 1;
}

AlertTextField AlertController::textField(int index) const {
    // Out of range gives an empty, non-secure field.
    return index >= 0 && index < textFieldCount() ? m_fields[static_cast<std::size_t>(index)] : AlertTextField{};
}

QStringList AlertController::fieldTexts() const {
    QStringList texts;
    // One text per field, in the order the fields were added.
    for (const AlertTextField& field : m_fields) {
        texts << field.text;
    }
    return texts;
}

void AlertController::setFieldText(int index, const QString& text) {
    if (index >= 0 && index < textFieldCount() && m_fields[static_cast<std::size_t>(index)].text != text) {
        m_fields[static_cast<std::size_t>(index)].text = text;
        // The handler hears TextChanged with -1 in place of a button index.
        notify(AlertEvent::TextChanged, -1);
        // After the handler, which may enable or disable buttons by the new text.
        AlertHost::shared().alertDidChange(this);
    }
}

void AlertController::setAnchor(QWidget* anchor, const QRect& rectInAnchor) {
    // The widget anchor and the item anchor exclude each other: setting one clears the other.
    m_anchorItem = nullptr;
    m_anchor = anchor;
    m_anchorRect = rectInAnchor;
}

void AlertController::setAnchor(BarButtonItem* item) {
    m_anchor = nullptr;
    m_anchorRect = QRect();
    m_anchorItem = item;
}

QWidget* AlertController::anchorWidget() const {
    // Both anchors are QPointers, so a destroyed one reads as null here.
    return m_anchorItem ? m_anchorItem->hostWidget() : m_anchor.data();
}

QRect AlertController::anchorRect() const {
    if (m_anchorItem) {
        return m_anchorItem->frame();
    }
    // An explicit rect wins; without one a widget anchor gives its whole rect, and no anchor at
    // all gives the invalid empty rect.
    if (m_anchorRect.isValid() || !m_anchor) {
        return m_anchorRect;
    }
    return m_anchor->rect();
}

void AlertController::show() {
    AlertHost::shared().present(shared_from_this());
}

bool AlertController::isPending() const {
    return AlertHost::shared().isPending(this);
}

bool AlertController::isVisible() const {
    // Only the host's current alert counts; one waiting in the queue is pending but not visible.
    return AlertHost::shared().currentAlert().get() == this;
}

void AlertController::dismissWithButtonIndex(int buttonIndex) {
    // Passing false makes the host skip ButtonPressed and report only WillDismiss and DidDismiss.
    AlertHost::shared().dismiss(shared_from_this(), buttonIndex, false);
}

void AlertController::notify(AlertEvent event, int buttonIndex) {
    if (m_events) {
        // A copy, so that a handler that replaces itself does not destroy the running function.
        const EventHandler handler = m_events;
        handler(event, buttonIndex);
    }
}

void AlertController::finish(int buttonIndex) {
    if (m_completion) {
        // Copied for the same reason as the handler in notify; the field texts are read at the
        // moment of finishing.
        const Completion completion = m_completion;
        completion(buttonIndex, fieldTexts());
    }
}

}  // namespace ui
