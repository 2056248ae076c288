#pragma once

#include "app/foundation/alerts/LoadView.h"
#include "platform/core/Clock.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>

// The login screen of the EMM-managed mode: only the themed background and the login logo; nobody types. The
// identity is the managed user of the device-management configuration ("userid") under the app's managed-login
// domain, with the deployment's managed-login password. The login runs when the app delegate learns that the app
// is authorised, or when the user taps the screen; a successful one is handed to LoginHandOver. Main thread only.
class EmmLoginViewController : public ui::ViewController {
    Q_OBJECT

public:
    // The pseudo domain after the managed user id. Every build that talks to one server must use the same text;
    // ".invalid" keeps it from ever naming a real host.
    static constexpr char kManagedLoginDomain[] = "emm.folioro.invalid";

    explicit EmmLoginViewController(QObject* parent = nullptr, dispatch::Clock& clock = dispatch::Clock::system());
    ~EmmLoginViewController() override;

    // Outlets; null until the view is loaded.
    ui::ImageView* titleImageView() const { return m_titleImageView; }
    ui::ImageView* backgroundImageView() const { return m_backgroundImageView; }
    ui::TapGestureRecognizer* tapGesture() const { return m_tapGesture; }
    // The busy view while a login of this screen runs, else null.
    LoadView* loadView() const { return m_loadView; }

    // "<userid>@<kManagedLoginDomain>" from the device-management configuration.
    static QString managedUsername();

    // Logs the managed user in: online, or offline while offline mode is on. While a login runs (of this screen or
    // any other) a call starts nothing.
    void login();
    // The tap's action.
    void didTouchScreen();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyThemeImages();
    void layoutImages();
    void loginFailed();
    void showBusyView();
    void hideBusyView();

    dispatch::Clock& m_clock;
    QPointer<ui::ImageView> m_titleImageView;
    QPointer<ui::ImageView> m_backgroundImageView;
    QPointer<ui::TapGestureRecognizer> m_tapGesture;
    QPointer<LoadView> m_loadView;
};
