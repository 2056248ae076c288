#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class BarButtonItem;

enum class AlertStyle { Alert, ActionSheet };
enum class AlertButtonStyle { Default, Cancel, Destructive };

// What happens to an alert, in the order it happens. ButtonPressed is reported only for a press by the user (or a
// test answering for the user); a dismissal by code reports only WillDismiss and DidDismiss.
enum class AlertEvent { WillPresent, DidPresent, ButtonPressed, WillDismiss, DidDismiss, TextChanged };

struct AlertTextField {
    QString text;
    QString placeholder;
    bool secure = false;
};

// An alert or action sheet: a plain description plus callbacks. It never blocks: show() hands it to the one
// AlertHost, which draws it and reports the outcome through the callbacks. Held by shared_ptr so the host
// keeps it alive while it is on screen or waiting in the queue, whatever the caller does with its own copy.
class AlertController : public std::enable_shared_from_this<AlertController> {
public:
    using Completion = std::function<void(int buttonIndex, const QStringList& fieldTexts)>;
    using EventHandler = std::function<void(AlertEvent event, int buttonIndex)>;

    static std::shared_ptr<AlertController> create(const QString& title, const QString& message,
                                                   AlertStyle style = AlertStyle::Alert);

    AlertController(const QString& title, const QString& message, AlertStyle style);

    QString title() const { return m_title; }
    QString message() const { return m_message; }
    AlertStyle style() const { return m_style; }

    // Buttons are indexed in the order they are added; the answer is the new button's index. At most one button
    // has the cancel style: it answers Escape and a tap outside an action sheet.
    int addButton(const QString& title, AlertButtonStyle style = AlertButtonStyle::Default);
    int buttonCount() const { return static_cast<int>(m_buttons.size()); }
    QString buttonTitle(int index) const;
    AlertButtonStyle buttonStyle(int index) const;
    int buttonIndexForTitle(const QString& title) const;  // -1 when no button has that title
    int cancelButtonIndex() const;                        // -1 without a cancel button
    void setButtonEnabled(int index, bool enabled);
    bool isButtonEnabled(int index) const;

    // The button that Return presses: the preferred one when set, else the first enabled button that is neither
    // cancel nor destructive, else the cancel button. -1 when none qualifies.
    void setPreferredButtonIndex(int index) { m_preferred = index; }
    int defaultButtonIndex() const;

    int addTextField(const AlertTextField& field);
    int textFieldCount() const { return static_cast<int>(m_fields.size()); }
    AlertTextField textField(int index) const;
    // The current texts of the fields, as typed so far.
    QStringList fieldTexts() const;
    void setFieldText(int index, const QString& text);

    void setTag(int tag) { m_tag = tag; }
    int tag() const { return m_tag; }

    // Action sheets open at an anchor: a rectangle in the anchor widget's coordinates (a bar button's own rect by
    // default). Without an anchor, or on a phone, the sheet stands at the bottom of the window.
    void setAnchor(QWidget* anchor, const QRect& rectInAnchor = QRect());
    // Anchors at a bar button item wherever its bar draws it when the sheet appears.
    void setAnchor(BarButtonItem* item);
    QWidget* anchorWidget() const;
    QRect anchorRect() const;

    void setCompletion(Completion completion) { m_completion = std::move(completion); }
    void setEventHandler(EventHandler handler) { m_events = std::move(handler); }

    // Hands the alert to the host; it appears now or after the alerts queued before it.
    void show();
    // Visible or waiting in the host's queue.
    bool isPending() const;
    bool isVisible() const;
    // Dismisses the alert as if `buttonIndex` had been chosen, without reporting a press. A queued alert is taken
    // out of the queue the same way.
    void dismissWithButtonIndex(int buttonIndex);

    // Called by the host and the alert's own widgets.
    void notify(AlertEvent event, int buttonIndex);
    void finish(int buttonIndex);

private:
    struct Button {
        QString title;
        AlertButtonStyle style;
        bool enabled = true;
    };

    QString m_title;
    QString m_message;
    AlertStyle m_style;
    std::vector<Button> m_buttons;
    std::vector<AlertTextField> m_fields;
    int m_preferred = -1;
    int m_tag = 0;
    QPointer<QWidget> m_anchor;
    QPointer<BarButtonItem> m_anchorItem;
    QRect m_anchorRect;
    Completion m_completion;
    EventHandler m_events;
};

}  // namespace ui
