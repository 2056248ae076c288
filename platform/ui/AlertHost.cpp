#include "platform/ui/AlertHost.h"

#include "platform/ui/Device.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace ui {

namespace {

constexpr int kAlertWidth = 270;
constexpr int kSheetWidth = 300;
constexpr int kAlertMargin = 8;
const QColor kDimColor(0, 0, 0, 102);

// Covers its surface with a dimmed layer and carries the alert's panel. It swallows every mouse event that reaches
// it, so the screen below cannot be used while the alert is up, without any modal loop.
class AlertOverlay final : public QWidget {
public:
    AlertOverlay(QWidget* surface, std::shared_ptr<AlertController> alert) : QWidget(surface), m_alert(alert) {
        setObjectName(QStringLiteral("alertOverlay"));
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        surface->installEventFilter(this);
        buildPanel(*alert);
        // A layer that shows itself when a child arrives has already shown this overlay, and a later show() would
        // then not reach the panel made since.
        m_panel->show();
        setGeometry(surface->rect());
        placePanel();
        show();
        raise();
        // The alert layer must stand above presentations that were raised after it was made.
        if (!surface->isWindow()) {
            surface->raise();
        }
        // The keys go back where they were once the alert goes (a keyboard user who opened a menu from a list or a
        // strip goes on from there).
        m_focusBefore = QApplication::focusWidget();
        takeFocus();
        // The alert keeps the keys while it shows. A screen that takes the focus under it meanwhile (one presented
        // or opened while the alert is up) gets it once the alert goes, as it would have without the alert.
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            connect(application, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
                if (now && now != this && !isAncestorOf(now) && isVisible() && now->window() == window()) {
                    m_focusBefore = now;
                    takeFocus();
                }
            });
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            placePanel();
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), kDimColor);
    }

    // Sent before the hidden overlay's focus moves on by itself; what the alert's answer opens takes the focus after.
    void hideEvent(QHideEvent* event) override {
        QWidget* focus = QApplication::focusWidget();
        if (m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled() &&
            (focus == this || isAncestorOf(focus))) {
            m_focusBefore->setFocus(Qt::OtherFocusReason);
        }
        QWidget::hideEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        const auto alert = m_alert.lock();
        // A tap beside an action sheet cancels it, as beside a popover; a tap beside an alert does nothing.
        if (alert && alert->style() == AlertStyle::ActionSheet &&
            !m_panel->geometry().contains(event->position().toPoint())) {
            AlertHost::shared().dismiss(alert, alert->cancelButtonIndex(), true);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

    void keyPressEvent(QKeyEvent* event) override {
        const auto alert = m_alert.lock();
        if (!alert) {
            return;
        }
        // Line edits pass Return and Escape on to their parent, so both keys arrive here from any field.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            const int index = alert->defaultButtonIndex();
            if (index >= 0) {
                AlertHost::shared().dismiss(alert, index, true);
            }
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            // Escape does what a click beside the panel does: a sheet goes even without a Cancel button (a menu of
            // choices only); an alert, which a click beside leaves alone, goes only through an enabled Cancel.
            const int index = alert->cancelButtonIndex();
            if (alert->style() == AlertStyle::ActionSheet || (index >= 0 && alert->isButtonEnabled(index))) {
                AlertHost::shared().dismiss(alert, index, true);
            }
            return;
        }
        event->accept();
    }

public:
    // The fields and buttons as the alert holds them now: a text set by code shows in its field. A field that shows
    // its text already keeps its cursor and undo history, so typing passes through here unharmed.
    void showState() {
        const auto alert = m_alert.lock();
        if (!alert) {
            return;
        }
        for (std::size_t i = 0; i < m_edits.size() && int(i) < alert->textFieldCount(); ++i) {
            const QString text = alert->textField(int(i)).text;
            if (m_edits[i]->text() != text) {
                m_edits[i]->setText(text);
            }
        }
        refreshButtons();
    }

private:
    void buildPanel(AlertController& alert) {
        m_panel = new QFrame(this);
        m_panel->setObjectName(QStringLiteral("alertPanel"));
        m_panel->setStyleSheet(
            QStringLiteral("#alertPanel { background: #f7f7f7; border-radius: 12px; }"
                           "#alertButton { min-height: 32px; }"));
        auto* layout = new QVBoxLayout(m_panel);
        layout->setContentsMargins(16, 16, 16, 12);
        layout->setSpacing(8);
        if (!alert.title().isEmpty()) {
            auto* title = new QLabel(alert.title(), m_panel);
            title->setObjectName(QStringLiteral("alertTitle"));
            // Alert texts often come from outside (server messages, push payloads): never rendered as markup.
            title->setTextFormat(Qt::PlainText);
            QFont font = title->font();
            font.setBold(true);
            title->setFont(font);
            title->setAlignment(Qt::AlignCenter);
            title->setWordWrap(true);
            layout->addWidget(title);
        }
        if (!alert.message().isEmpty()) {
            auto* message = new QLabel(alert.message(), m_panel);
            message->setObjectName(QStringLiteral("alertMessage"));
            message->setTextFormat(Qt::PlainText);
            message->setAlignment(Qt::AlignCenter);
            message->setWordWrap(true);
            layout->addWidget(message);
        }
        for (int i = 0; i < alert.textFieldCount(); ++i) {
            const AlertTextField field = alert.textField(i);
            auto* edit = new QLineEdit(field.text, m_panel);
            edit->setObjectName(QStringLiteral("alertField"));
            edit->setPlaceholderText(field.placeholder);
            edit->setEchoMode(field.secure ? QLineEdit::Password : QLineEdit::Normal);
            connect(edit, &QLineEdit::textChanged, this, [this, i](const QString& text) {
                if (const auto current = m_alert.lock()) {
                    current->setFieldText(i, text);
                    refreshButtons();
                }
            });
            layout->addWidget(edit);
            m_edits.push_back(edit);
        }
        // Two alert buttons stand side by side with the cancel button first; everything else stacks, an action
        // sheet's cancel button last, apart from the choices.
        const bool sideBySide = alert.style() == AlertStyle::Alert && alert.buttonCount() == 2;
        QBoxLayout* buttons =
            sideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout) : static_cast<QBoxLayout*>(new QVBoxLayout);
        buttons->setSpacing(6);
        std::vector<int> order;
        for (int i = 0; i < alert.buttonCount(); ++i) {
            order.push_back(i);
        }
        const int cancel = alert.cancelButtonIndex();
        if (cancel >= 0) {
            order.erase(std::find(order.begin(), order.end(), cancel));
            if (sideBySide) {
                order.insert(order.begin(), cancel);
            } else {
                order.push_back(cancel);
            }
        }
        for (const int index : order) {
            auto* button = new QPushButton(alert.buttonTitle(index), m_panel);
            button->setObjectName(QStringLiteral("alertButton"));
            button->setProperty("alertButtonIndex", index);
            button->setAutoDefault(false);
            button->setFocusPolicy(Qt::NoFocus);
            QFont font = button->font();
            font.setBold(index == cancel);
            button->setFont(font);
            if (alert.buttonStyle(index) == AlertButtonStyle::Destructive) {
                QPalette palette = button->palette();
                palette.setColor(QPalette::ButtonText, QColor(204, 0, 0));
                button->setPalette(palette);
            }
            connect(button, &QPushButton::clicked, this, [this, index] {
                if (const auto current = m_alert.lock()) {
                    AlertHost::shared().dismiss(current, index, true);
                }
            });
            if (!sideBySide && index == cancel && alert.style() == AlertStyle::ActionSheet) {
                buttons->addSpacing(6);
            }
            buttons->addWidget(button);
            m_buttons.push_back(button);
        }
        layout->addLayout(buttons);
        refreshButtons();
    }

    void takeFocus() {
        if (m_edits.empty()) {
            setFocus(Qt::OtherFocusReason);
        } else {
            m_edits.front()->setFocus(Qt::OtherFocusReason);
        }
    }

    void refreshButtons() {
        const auto alert = m_alert.lock();
        if (!alert) {
            return;
        }
        for (QPushButton* button : m_buttons) {
            button->setEnabled(alert->isButtonEnabled(button->property("alertButtonIndex").toInt()));
        }
    }

    void placePanel() {
        const auto alert = m_alert.lock();
        if (!alert) {
            return;
        }
        const bool sheet = alert->style() == AlertStyle::ActionSheet;
        const int width = std::min(sheet ? kSheetWidth : kAlertWidth, std::max(this->width() - 2 * kAlertMargin, 120));
        const int height =
            m_panel->heightForWidth(width) > 0 ? m_panel->heightForWidth(width) : m_panel->sizeHint().height();
        QRect panel(0, 0, width, height);
        QWidget* anchor = alert->anchorWidget();
        if (!sheet) {
            panel.moveCenter(rect().center());
        } else if (anchor && Device::isPad()) {
            // Through the screen: the anchor may lie in another window than the surface (mapping through a window
            // that is not its ancestor is undefined).
            const QRect inSurface(parentWidget()->mapFromGlobal(anchor->mapToGlobal(alert->anchorRect().topLeft())),
                                  alert->anchorRect().size());
            int x = inSurface.center().x() - width / 2;
            x = std::clamp(x, kAlertMargin, std::max(kAlertMargin, this->width() - width - kAlertMargin));
            int y = inSurface.bottom() + kAlertMargin;
            if (y + height > this->height() - kAlertMargin) {
                y = std::max(kAlertMargin, inSurface.top() - kAlertMargin - height);
            }
            panel.moveTopLeft(QPoint(x, y));
        } else {
            panel.setWidth(std::max(this->width() - 2 * kAlertMargin, 120));
            panel.setHeight(m_panel->heightForWidth(panel.width()) > 0 ? m_panel->heightForWidth(panel.width())
                                                                       : height);
            panel.moveTopLeft(QPoint(kAlertMargin, this->height() - kAlertMargin - panel.height()));
        }
        m_panel->setGeometry(panel);
    }

    std::weak_ptr<AlertController> m_alert;
    QFrame* m_panel = nullptr;
    std::vector<QLineEdit*> m_edits;
    std::vector<QPushButton*> m_buttons;
    QPointer<QWidget> m_focusBefore;
};

// A window that reserves a layer for alerts gets them there, above its presentations.
QWidget* alertLayerOf(QWidget* window) {
    QWidget* layer = window->findChild<QWidget*>(QStringLiteral("ui.alertLayer"), Qt::FindDirectChildrenOnly);
    return layer ? layer : window;
}

QWidget* defaultSurface() {
    if (QWidget* active = QApplication::activeWindow()) {
        return alertLayerOf(active);
    }
    // The app in the background has no active window: its key window still takes the alert.
    if (Window* key = Window::keyWindow(); key && key->isVisible()) {
        return alertLayerOf(key);
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Widgets drawn inside a graphics scene count as top-level widgets too; an alert there would be one item
        // of a page, clipped and transformed with it.
        if (widget->isVisible() && widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip &&
            !widget->graphicsProxyWidget()) {
            return alertLayerOf(widget);
        }
    }
    return nullptr;
}

}  // namespace

AlertHost& AlertHost::shared() {
    static AlertHost host;
    return host;
}

void AlertHost::setSurfaceProvider(std::function<QWidget*()> provider) {
    m_surfaceProvider = std::move(provider);
}

QWidget* AlertHost::surface() const {
    return m_surfaceProvider ? m_surfaceProvider() : defaultSurface();
}

void AlertHost::alertDidChange(const AlertController* alert) {
    if (alert != nullptr && m_current.get() == alert && m_overlay) {
        static_cast<AlertOverlay*>(m_overlay.data())->showState();
    }
}

QWidget* AlertHost::currentAlertWidget() const {
    return m_overlay;
}

bool AlertHost::isPending(const AlertController* alert) const {
    if (!alert) {
        return false;
    }
    return m_current.get() == alert ||
           std::any_of(m_queue.begin(), m_queue.end(), [alert](const auto& queued) { return queued.get() == alert; });
}

void AlertHost::present(const std::shared_ptr<AlertController>& alert) {
    if (!alert || isPending(alert.get())) {
        return;
    }
    if (m_current) {
        m_queue.push_back(alert);
        return;
    }
    m_current = alert;
    // Observers of owners that went are dropped; the others may show nothing themselves, so a copy is run.
    std::erase_if(m_willShowObservers, [](const auto& entry) { return entry.first.isNull(); });
    const auto observers = m_willShowObservers;
    for (const auto& [owner, observer] : observers) {
        if (owner && observer) {
            observer();
        }
    }
    if (m_current != alert) {
        return;
    }
    alert->notify(AlertEvent::WillPresent, -1);
    if (m_current != alert) {
        return;
    }
    if (QWidget* target = surface()) {
        m_overlay = new AlertOverlay(target, alert);
    }
    alert->notify(AlertEvent::DidPresent, -1);
}

void AlertHost::dismiss(const std::shared_ptr<AlertController>& alert, int buttonIndex, bool pressed) {
    if (!alert) {
        return;
    }
    const std::shared_ptr<AlertController> keep = alert;  // the callbacks may drop the caller's last reference
    if (m_current != alert) {
        const auto queued = std::find(m_queue.begin(), m_queue.end(), alert);
        if (queued == m_queue.end()) {
            return;
        }
        m_queue.erase(queued);
        keep->notify(AlertEvent::WillDismiss, buttonIndex);
        keep->notify(AlertEvent::DidDismiss, buttonIndex);
        keep->finish(buttonIndex);
        return;
    }
    if (pressed) {
        keep->notify(AlertEvent::ButtonPressed, buttonIndex);
        if (m_current != keep) {
            return;  // the press handler already ended it
        }
    }
    keep->notify(AlertEvent::WillDismiss, buttonIndex);
    m_current.reset();
    if (m_overlay) {
        // Deleted later: the dismissal may come from a click inside the overlay itself.
        m_overlay->hide();
        m_overlay->deleteLater();
        m_overlay = nullptr;
    }
    keep->notify(AlertEvent::DidDismiss, buttonIndex);
    keep->finish(buttonIndex);
    if (!m_current) {
        showNext();
    }
}

void AlertHost::showNext() {
    if (m_queue.empty()) {
        return;
    }
    const std::shared_ptr<AlertController> next = m_queue.front();
    m_queue.pop_front();
    present(next);
}

bool AlertHost::pressButton(int buttonIndex) {
    const std::shared_ptr<AlertController> alert = m_current;
    if (!alert || !alert->isButtonEnabled(buttonIndex)) {
        return false;
    }
    dismiss(alert, buttonIndex, true);
    return true;
}

bool AlertHost::pressButton(const QString& title) {
    return m_current && pressButton(m_current->buttonIndexForTitle(title));
}

void AlertHost::addWillShowObserver(QObject* owner, std::function<void()> observer) {
    if (owner && observer) {
        m_willShowObservers.emplace_back(owner, std::move(observer));
    }
}

void AlertHost::reset() {
    m_queue.clear();
    m_current.reset();
    if (m_overlay) {
        m_overlay->hide();
        m_overlay->deleteLater();
        m_overlay = nullptr;
    }
}

}  // namespace ui
