/*
 * Presents alerts one at a time through the platform alert controller, and can hold back alerts
 * for a while after one is shown. forceShowAlertWithTitle builds the controller and binds its
 * events to the delegate passed in. It then makes the new alert current, first dismissing the
 * previous one when auto-dismiss is on. showAlertWithTitle works on top of that: it clears
 * m_canShowAlert and schedules a clock task that sets it again. The task id marks an open window,
 * so stopTimer, setSecondsBetweenAlerts and the destructor all cancel through it.
 */
#include "app/foundation/alerts/AlertManager.h"

#include <chrono>
#include <cmath>

// Empty default bodies let a delegate override only the events it cares about.
void AlertViewDelegate::alertViewClickedButtonAtIndex(ui::AlertController&, int) {}
void AlertViewDelegate::willPresentAlertView(ui::AlertController&) {}
void AlertViewDelegate::didPresentAlertView(ui::AlertController&) {}
void AlertViewDelegate::alertViewWillDismissWithButtonIndex(ui::AlertController&, int) {}
void AlertViewDelegate::alertViewDidDismissWithButtonIndex(ui::AlertController&, int) {}
// Returning nullopt leaves the event handler's value_or(true) in charge, so the first further
// button stays enabled.
std::optional<bool> AlertViewDelegate::alertViewShouldEnableFirstOtherButton(ui::AlertController&) {
    return std::nullopt;
}

// Created on first call with the default system clock, and destroyed at program exit, where the
// destructor cancels any pending window task.
AlertManager& AlertManager::sharedInstance() {
    static AlertManager manager;
    return manager;
}

// The clock is held by reference, so it must outlive the manager.
AlertManager::AlertManager(dispatch::Clock& clock) : m_clock(clock) {}

AlertManager::~AlertManager() {
    // A pending window task captures this and would otherwise run against a destroyed manager.
    stopTimer();
}

std::shared_ptr<ui::AlertController> AlertManager::forceShowAlertWithTitle(const QString& title, const QString& message,
                                                                           std::shared_ptr<AlertViewDelegate> delegate,
                                                                           const QString& cancelButtonTitle,
                                                                           const QStringList& otherButtonTitles) {
    if (m_shouldAutoDismissLastAlert && m_currentAlert) {
        // Taken out of the member first: the old delegate's callbacks may show the next alert themselves.
        const std::shared_ptr<ui::AlertController> previous = std::move(m_currentAlert);
        m_currentAlert.reset();
        // The old alert is closed as if cancelled, and its own handler still reports this to its
        // own delegate.
        previous->dismissWithButtonIndex(previous->cancelButtonIndex());
    }

    auto alert = ui::AlertController::create(title, message);
    if (!cancelButtonTitle.isEmpty()) {
        alert->addButton(cancelButtonTitle, ui::AlertButtonStyle::Cancel);
    }
    // Index of the first non-cancel button. With cancel "No" and others {"Yes", "Later"}, the
    // buttons are 0, 1 and 2, and firstOther is 1. Without a cancel title it is 0.
    const int firstOther = alert->buttonCount();
    for (const QString& other : otherButtonTitles) {
        alert->addButton(other);
    }
    // Kept only for the alertViewDelegate() getter; events go to the copy captured by the handler.
    m_alertViewDelegate = delegate;

    // Each alert reports to the delegate it came with, so a replaced alert's caller still hears its dismissal
    // after the manager has moved on to the next alert. The alert is reached through a weak pointer because the
    // handler lives inside it.
    std::weak_ptr<ui::AlertController> weak = alert;
    // The handler holds the delegate by shared_ptr, so the delegate lives as long as the alert
    // keeps this handler.
    alert->setEventHandler([delegate, weak, firstOther](ui::AlertEvent event, int buttonIndex) {
        const auto self = weak.lock();
        // Events are dropped once the alert is gone or when no delegate was given.
        if (!self || !delegate) {
            return;
        }
        switch (event) {
            case ui::AlertEvent::WillPresent:
                // Guards the case with no further buttons: with only a cancel button, buttonCount
                // is 1 and firstOther is 1, so nothing is touched.
                if (firstOther < self->buttonCount()) {
                    self->setButtonEnabled(firstOther,
                                           delegate->alertViewShouldEnableFirstOtherButton(*self).value_or(true));
                }
                delegate->willPresentAlertView(*self);
                break;
            case ui::AlertEvent::DidPresent:
                delegate->didPresentAlertView(*self);
                break;
            case ui::AlertEvent::ButtonPressed:
                delegate->alertViewClickedButtonAtIndex(*self, buttonIndex);
                break;
            case ui::AlertEvent::WillDismiss:
                delegate->alertViewWillDismissWithButtonIndex(*self, buttonIndex);
                break;
            case ui::AlertEvent::DidDismiss:
                delegate->alertViewDidDismissWithButtonIndex(*self, buttonIndex);
                break;
            // Text edits ask the delegate again, so the first further button's enabled state
            // follows its latest answer.
            case ui::AlertEvent::TextChanged:
                if (firstOther < self->buttonCount()) {
                    self->setButtonEnabled(firstOther,
                                           delegate->alertViewShouldEnableFirstOtherButton(*self).value_or(true));
                }
                break;
        }
    });
    m_currentAlert = alert;
    alert->show();
    return alert;
}

std::shared_ptr<ui::AlertController> AlertManager::showAlertWithTitle(const QString& title, const QString& message,
                                                                      std::shared_ptr<AlertViewDelegate> delegate,
                                                                      const QString& cancelButtonTitle,
                                                                      const QStringList& otherButtonTitles) {
    // Inside a window nothing is shown and null is returned; the alert on screen stays.
    if (!m_canShowAlert) {
        return nullptr;
    }
    auto alert = forceShowAlertWithTitle(title, message, std::move(delegate), cancelButtonTitle, otherButtonTitles);
    // Fractions are cut off: the default 0.5 gives 0 and opens no window, while 2.7 gives a
    // 2-second window.
    const double wholeSeconds = std::floor(m_secondsBetweenAlerts);
    if (wholeSeconds >= 1.0) {
        stopTimer();
        m_canShowAlert = false;
        m_alertTimer = m_clock.callAfter(std::chrono::seconds(static_cast<long long>(wholeSeconds)), [this] {
            // The id is cleared first, so timerActive() is false once the window ends and
            // stopTimer never cancels a finished task.
            m_alertTimer = 0;
            m_canShowAlert = true;
        });
    }
    return alert;
}

void AlertManager::setSecondsBetweenAlerts(double seconds) {
    m_secondsBetweenAlerts = seconds;
    // A positive value takes effect only at the next shown alert; it neither shortens nor
    // lengthens a running window.
    if (seconds <= 0) {
        stopTimer();
        m_canShowAlert = true;
    }
}

void AlertManager::stopTimer() {
    // Id 0 means no task is scheduled.
    if (m_alertTimer != 0) {
        m_clock.cancel(m_alertTimer);
        m_alertTimer = 0;
    }
}
