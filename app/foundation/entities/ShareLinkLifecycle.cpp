/*
 * Creates share links and withdraws their reminders on deletion. shareLinkWithShareFile inserts a
 * link into the default context, ties it to its item, dates it by the given clock and saves;
 * prepareForDeletion withdraws the pending notification whose identifier is the link's uuid, then
 * runs the base hook.
 */
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/ShareLink.h"
#include "platform/device/UserNotifications.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"

#include <QDateTime>

#include <chrono>

ShareLink* ShareLink::shareLinkWithShareFile(ShareFile* shareFile, dispatch::Clock& clock) {
    if (!shareFile) {
        LOG_ERROR(QStringLiteral("A share link needs the link-basket item it shares"));
        return nullptr;
    }
    store::Context& context = store::records::defaultContext();
    ShareLink* link = context.insert<ShareLink>();
    link->setShareFile(shareFile);
    // The clock is passed in, so a test clock fixes the date; its time point is cut to whole
    // milliseconds, the precision QDateTime::fromMSecsSinceEpoch takes.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
    link->setDate(QDateTime::fromMSecsSinceEpoch(now));
    lookup::saveLogged(context);
    return link;
}

void ShareLink::prepareForDeletion() {
    // A reminder about a link that no longer exists would point at nothing; one already shown stays, the user has
    // seen it.
    const QString identifier = uuid();
    // A link without a uuid has no notification identifier, so nothing is withdrawn for it.
    if (!identifier.isEmpty()) {
        device::UserNotificationCenter::shared().removePendingNotificationRequests({identifier});
    }
    store::ManagedObject::prepareForDeletion();
}
