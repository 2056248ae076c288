#include "app/foundation/tracking/TrackingOptInHelper.h"

#include "app/foundation/alerts/AlertView.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/AppSettings.h"
#include "platform/core/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/ui/ViewController.h"

#include <QString>

#include <memory>

namespace {

const QString kShowedKey = QStringLiteral("TRACKING_OPT_IN_SHOWED");
const QString kAcceptedKey = QStringLiteral("TRACKING_OPT_IN_ACCEPTED");

}  // namespace

void TrackingOptInHelper::setTrackingAccepted(bool accepted) {
    auto& defaults = core::UserDefaults::standard();
    // The answer first: a reader that sees "answered" must also see the answer that goes with it.
    defaults.setValue(kAcceptedKey, accepted);
    defaults.setValue(kShowedKey, true);
}

bool TrackingOptInHelper::trackingAccepted() {
    return core::UserDefaults::standard().boolValue(kAcceptedKey);
}

bool TrackingOptInHelper::trackingAnswered() {
    return core::UserDefaults::standard().boolValue(kShowedKey);
}

void TrackingOptInHelper::showOptInPromptOnViewController(ui::ViewController* presenter, std::function<void()> accepted,
                                                          std::function<void()> declined) {
    const auto run = [](const std::function<void()>& block) {
        if (block) {
            block();
        }
    };
    if (!AppSettings::trackingOptInPromptEnabled()) {
        setTrackingAccepted(true);
        run(accepted);
        return;
    }
    if (trackingAnswered()) {
        run(trackingAccepted() ? accepted : declined);
        return;
    }
    if (!presenter) {
        LOG_WARN(QStringLiteral("No screen to ask for tracking consent on; asked again later"));
        return;
    }
    // One question at a time: a call while it is still up asks nothing more; the answer to the question on screen
    // decides, with the blocks of the call that asked it.
    static std::weak_ptr<ui::AlertController> asking;
    if (const auto pending = asking.lock(); pending && pending->isPending()) {
        return;
    }
    // Only a press by the user is an answer: an alert dismissed by code (a logout taking the screens away) leaves the
    // question open.
    auto pressed = std::make_shared<bool>(false);
    // Buttons: No (0, the cancel button), Yes (1).
    auto alert = AlertView::initWithTitle(
        lang::text("TRACKING_OPT_IN_TITLE", "Tracking"),
        lang::text(
            "TRACKING_OPT_IN_MESSAGE",
            "This app uses tracking mechanisms to analyze various actions such as number of logins, downloaded and "
            "opened documents. This data is always anonymous and cannot be connected to your user account. If you "
            "want to help gathering this kind of data, please tap 'YES'. To decline just tap 'NO'."),
        lang::text("NO", "No"), lang::text("YES", "Yes"), [pressed, accepted, declined, run](int buttonIndex) {
            if (!*pressed) {
                return;
            }
            const bool yes = buttonIndex == 1;
            setTrackingAccepted(yes);
            LOG_INFO(QStringLiteral("Tracking %1 by the user")
                         .arg(yes ? QStringLiteral("accepted") : QStringLiteral("declined")));
            run(yes ? accepted : declined);
        });
    alert->setEventHandler([pressed](ui::AlertEvent event, int) {
        if (event == ui::AlertEvent::ButtonPressed) {
            *pressed = true;
        }
    });
    asking = alert;
    alert->show();
}
