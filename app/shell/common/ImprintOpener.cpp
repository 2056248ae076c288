/*
 * Opens the current locale's imprint: offline from what is stored, online after asking the server,
 * and with an alert when there is none or the request fails. Whenever there is something to show,
 * it goes through showImprint, which sets the kit's language, wraps its HTML browser in a
 * navigation controller and presents it as a page sheet.
 */
#include "app/shell/common/ImprintOpener.h"

#include "QVPDFKit/QVPDFBrowser.h"
#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "app/backend/InterfaceManager.h"
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/entities/Imprint.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "platform/log/Log.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

namespace imprintopener {

void showImprint(ui::ViewController* presenter) {
    if (!presenter) {
        return;
    }
    Locale* locale = LocaleManager::getCurrentLocale();
    // No locale, or no imprint, gives empty HTML, and showImprint still presents it.
    const QString html = (locale && locale->imprint()) ? locale->imprint()->text() : QString();
    // The kit's browser labels its buttons in the kit's language, which otherwise only follows the app's when a
    // document opens.
    QVPDFLanguageSwitcher::setLanguage(LanguageSwitcher::interfaceLanguage());
    ui::ViewController* imprint = qvpdfbrowser::withHtmlString(html);
    imprint->setTitle(lang::text("IMPRINT", "Imprint"));
    // The navigation controller gives the page its title bar.
    presenter->present(new ui::NavigationController(imprint), ui::PresentationStyle::PageSheet, true);
}

void openImprint(ui::ViewController* presenter, std::function<void(bool busy)> busy) {
    // The busy callback is optional; an empty one is skipped.
    const auto setBusy = [busy](bool on) {
        if (busy) {
            busy(on);
        }
    };
    setBusy(true);
    if (!InterfaceManager::isReachable()) {
        // Busy ends before any alert or sheet appears.
        setBusy(false);
        Locale* locale = LocaleManager::getCurrentLocale();
        // An empty stored text counts as no imprint, so the offline alert shows instead of a blank
        // page.
        if (locale && locale->imprint() && !locale->imprint()->text().isEmpty()) {
            showImprint(presenter);
        } else {
            InterfaceManager::sharedInstance().showOfflineModeAlertWithCompletionBlock([](bool) {});
        }
        return;
    }
    // The presenter may be gone when the answer arrives; then neither block does anything.
    QPointer<ui::ViewController> self(presenter);
    InterfaceManager::sharedInstance().getImprintWithCompletionBlock(
        [self, setBusy] {
            if (self) {
                // This shows whatever imprint the current locale holds once the request has
                // succeeded.
                showImprint(self);
                setBusy(false);
            }
        },
        [self, setBusy](const Error& error) {
            if (!self) {
                return;
            }
            setBusy(false);
            // A 404 means the server has no imprint; every other failure gets the offline alert.
            if (error.httpStatus == 404) {
                AlertManager::sharedInstance().forceShowAlertWithTitle(lang::text("IMPRINT", "Imprint"),
                                                                       lang::text("NO_IMPRINT", "No imprint available"),
                                                                       nullptr, lang::text("Ok", "Ok"));
            } else {
                InterfaceManager::sharedInstance().showOfflineModeAlertWithCompletionBlock([](bool) {});
            }
            // The error is logged whichever alert was shown.
            LOG_ERROR(error.logText());
        });
}

}  // namespace imprintopener
