/*
 * Asks before a download: ask first checks the free space through the sync manager, and when it is
 * short shows a forced alert and returns without running start. Otherwise it shows a No/Yes
 * question, and "Yes" runs start. Each "%@" in the message texts is replaced by sizeText.
 */
#include "app/shell/sync/DownloadSpaceQuestion.h"

#include "app/backend/SyncManager.h"
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "platform/ui/AlertController.h"

using lang::text;

void DownloadSpaceQuestion::ask(const SyncManager& sync, quint64 neededBytes, const QString& title,
                                const QString& message, const QString& sizeText, std::function<void()> start) {
    const QString placeholder = QStringLiteral("%@");
    if (!sync.diskSpaceAvailableForSize(neededBytes)) {
        AlertManager::sharedInstance().forceShowAlertWithTitle(
            text("Not enough disk space", "Not enough disk space"),
            text("SYNC_NO_SPACE",
                 "Not enough space to download %@ data. Please free some space to start the sync process.")
                .replace(placeholder, sizeText),
            nullptr, text("OK", "Ok"));
        return;
    }
    // message is copied because replace changes its string in place; every "%@" in it gets the
    // size.
    auto question = ui::AlertController::create(title, QString(message).replace(placeholder, sizeText));
    question->addButton(text("NO", "No"), ui::AlertButtonStyle::Cancel);
    const int yes = question->addButton(text("YES", "Yes"));
    // The Yes index is captured to tell the buttons apart; any other button, or an empty start,
    // does nothing.
    question->setCompletion([yes, start = std::move(start)](int button, const QStringList&) {
        if (button == yes && start) {
            start();
        }
    });
    question->show();
}
