#pragma once

#include "platform/core/Clock.h"
#include "platform/ui/AlertController.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The caller's side of an alert shown by AlertManager; every event is optional (the defaults do nothing).
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;

    virtual void alertViewClickedButtonAtIndex(ui::AlertController& alert, int buttonIndex);
    virtual void willPresentAlertView(ui::AlertController& alert);
    virtual void didPresentAlertView(ui::AlertController& alert);
    virtual void alertViewWillDismissWithButtonIndex(ui::AlertController& alert, int buttonIndex);
    virtual void alertViewDidDismissWithButtonIndex(ui::AlertController& alert, int buttonIndex);
    // No answer (nullopt) means the delegate does not decide, and the first further button stays enabled.
    virtual std::optional<bool> alertViewShouldEnableFirstOtherButton(ui::AlertController& alert);
};

// The app-wide presenter of simple alerts: it keeps at most one of its alerts on screen by dismissing the previous
// one (as if cancelled) when a new one comes, and passes each alert's events to the delegate given with it. Main
// thread only.
class AlertManager {
public:
    // The one manager of the app, on the system clock.
    static AlertManager& sharedInstance();

    // Tests make their own manager on a manual clock.
    explicit AlertManager(dispatch::Clock& clock = dispatch::Clock::system());
    ~AlertManager();
    AlertManager(const AlertManager&) = delete;
    AlertManager& operator=(const AlertManager&) = delete;

    // Shows the alert at once, whatever the suppression window says. The cancel button (when its title is not
    // empty) is index 0 and the further buttons follow in order.
    std::shared_ptr<ui::AlertController> forceShowAlertWithTitle(const QString& title, const QString& message,
                                                                 std::shared_ptr<AlertViewDelegate> delegate,
                                                                 const QString& cancelButtonTitle,
                                                                 const QStringList& otherButtonTitles = {});

    // Shows the alert only outside a suppression window, then opens one of secondsBetweenAlerts cut to whole
    // seconds (none when that is under one second). Null when suppressed.
    std::shared_ptr<ui::AlertController> showAlertWithTitle(const QString& title, const QString& message,
                                                            std::shared_ptr<AlertViewDelegate> delegate,
                                                            const QString& cancelButtonTitle,
                                                            const QStringList& otherButtonTitles = {});

    // A value of 0 or less also ends a running window at once.
    void setSecondsBetweenAlerts(double seconds);
    double secondsBetweenAlerts() const { return m_secondsBetweenAlerts; }
    void setShouldAutoDismissLastAlert(bool autoDismiss) { m_shouldAutoDismissLastAlert = autoDismiss; }
    bool shouldAutoDismissLastAlert() const { return m_shouldAutoDismissLastAlert; }
    bool canShowAlert() const { return m_canShowAlert; }
    bool timerActive() const { return m_alertTimer != 0; }

    std::shared_ptr<ui::AlertController> currentAlert() const { return m_currentAlert; }
    std::shared_ptr<AlertViewDelegate> alertViewDelegate() const { return m_alertViewDelegate; }

private:
    void stopTimer();

    dispatch::Clock& m_clock;
    std::shared_ptr<ui::AlertController> m_currentAlert;
    std::shared_ptr<AlertViewDelegate> m_alertViewDelegate;
    bool m_shouldAutoDismissLastAlert = true;
    double m_secondsBetweenAlerts = 0.5;
    bool m_canShowAlert = true;
    dispatch::Clock::TaskId m_alertTimer = 0;
};
