#pragma once

#include "platform/ui/AlertController.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ui {

// The one place that shows alerts and action sheets, so that at most one of them is on screen in the whole app;
// alerts shown while another is up wait in a queue, first come first shown. The host draws on a surface widget (the
// window's alert layer, wired at start-up through setSurfaceProvider); without any surface an alert is still
// "on screen" for the app's logic, which keeps the alert logic testable without windows.
class AlertHost {
public:
    static AlertHost& shared();

    // Where alerts are drawn. The default provider answers the alert layer ("ui.alertLayer") of the active window,
    // else of the first visible top-level widget, or that window itself when it has no such layer.
    void setSurfaceProvider(std::function<QWidget*()> provider);

    void present(const std::shared_ptr<AlertController>& alert);
    // Ends `alert` with `buttonIndex`: the visible alert leaves the screen and the next queued one appears; a
    // queued alert leaves the queue. `pressed` tells whether the user chose the button.
    void dismiss(const std::shared_ptr<AlertController>& alert, int buttonIndex, bool pressed);

    // Called by an alert whose field texts changed: the visible alert's fields and buttons show its state again.
    void alertDidChange(const AlertController* alert);

    std::shared_ptr<AlertController> currentAlert() const { return m_current; }
    QWidget* currentAlertWidget() const;
    std::size_t queuedCount() const { return m_queue.size(); }
    bool isPending(const AlertController* alert) const;

    // Answers the visible alert for the user, as a tap on the button would. False when there is no visible alert,
    // no such button or the button is disabled.
    bool pressButton(int buttonIndex);
    bool pressButton(const QString& title);

    // Drops every alert without callbacks; for tests that must start from a clean host.
    void reset();

    // Runs `observer` just before each alert or sheet comes on screen, for as long as `owner` lives: a screen that an
    // alert covers keeps its work safe first (the app may end while the alert is up).
    void addWillShowObserver(QObject* owner, std::function<void()> observer);

private:
    AlertHost() = default;
    void showNext();
    QWidget* surface() const;

    std::function<QWidget*()> m_surfaceProvider;
    std::shared_ptr<AlertController> m_current;
    std::deque<std::shared_ptr<AlertController>> m_queue;
    QPointer<QWidget> m_overlay;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_willShowObservers;
};

}  // namespace ui
