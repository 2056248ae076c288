#pragma once

#include "platform/core/Clock.h"
#include "platform/core/Error.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

namespace device {

// One notification the app shows while it is not in front (or in front, when its delegate asks for it).
struct LocalNotification {
    QString identifier;
    QString title;
    QString body;
};

// A moment named by its calendar components (year to second) in the local time zone; fires once.
struct CalendarTrigger {
    QDate date;
    QTime time;
    // The moment the components name; invalid when they name none.
    QDateTime nextTriggerDate() const;
};

// A notification to show later (with the service's default sound): its content, the badge number the app icon takes
// when it fires (none leaves the badge as it is), and when.
struct NotificationRequest {
    LocalNotification content;
    std::optional<int> badge;
    CalendarTrigger trigger;
};

// How a notification that arrives while the app is in front is shown.
enum PresentationOption { PresentNone = 0, PresentBadge = 1, PresentSound = 2, PresentAlert = 4 };

// The app's side of notifications. All callbacks run on the main thread.
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // A notification arrives while the app is in front: the answer says how to show it.
    virtual int willPresentNotification(const LocalNotification& notification) = 0;
    // The user clicked a notification; `completion` must be called.
    virtual void didReceiveNotificationResponse(const LocalNotification& notification,
                                                std::function<void()> completion) = 0;
};

// Local notifications, shown through the desktop's notification service (org.freedesktop.Notifications on the
// session bus) when there is one, otherwise only logged; and the application badge, offered to the desktop's task bar
// or dock as the count of the app's launcher entry (com.canonical.Unity.LauncherEntry on the session bus).
class UserNotificationCenter : public QObject {
    Q_OBJECT

public:
    static UserNotificationCenter& shared();

    void setDelegate(UserNotificationCenterDelegate* delegate) { m_delegate = delegate; }
    UserNotificationCenterDelegate* delegate() const { return m_delegate; }

    // Whether the user lets the app notify. A desktop never asks: the answer comes from the app's own switch,
    // set before asking (default allowed). `answer` runs later on the main queue.
    void setAuthorizationAllowed(bool allowed) { m_allowed = allowed; }
    void requestAuthorization(int options, std::function<void(bool granted, const std::optional<Error>& error)> answer);

    // Shows `notification`: asks the delegate first when the app is in front. The service is asked without waiting
    // for it: the notification counts as delivered once the service has answered, later on the main thread. Errors
    // of the service are logged.
    void add(const LocalNotification& notification);
    // Withdraws what this process has shown and the service still shows, and what it is still about to show.
    void removeAllDeliveredNotifications();
    // Withdraws the shown notifications with these identifiers, and those with them still about to be shown.
    void removeDeliveredNotifications(const QStringList& identifiers);

    // Keeps `request` until its trigger's moment, then shows it (as add() does) and sets the badge. A request with
    // the identifier of a pending one replaces it; a moment that has passed fires at once. The requests live as long
    // as the process. `completion` runs later on the main queue, with an error when the request was refused.
    void addNotificationRequest(const NotificationRequest& request,
                                std::function<void(const std::optional<Error>& error)> completion = {});
    // The requests that have not fired yet, in the order they were added.
    QList<NotificationRequest> pendingNotificationRequests() const;
    void removePendingNotificationRequests(const QStringList& identifiers);
    // The clock that fires pending requests (tests pass a manual one); null goes back to the system clock. Requests
    // pending at the change are scheduled again on the new clock.
    void setClock(dispatch::Clock* clock);
    // What this process has shown and the service still shows, oldest first.
    QList<LocalNotification> deliveredNotifications() const;

    int applicationIconBadgeNumber() const { return m_badge; }
    // Keeps `number` and offers it to the desktop as the launcher entry's count, shown when above 0 (task bars and
    // docks that take such counts show it on the app's icon; others ignore it). Without a session bus or a desktop
    // entry the number is only kept.
    void setApplicationIconBadgeNumber(int number);
    // The id of the app's desktop entry, without ".desktop": docks match the count to the launcher of that entry.
    // Start-up sets it; empty (the default) offers no count. _reset() clears it.
    void setDesktopEntry(const QString& desktopEntry) { m_desktopEntry = desktopEntry; }

    // Whether the app is in front now. The application lifecycle sets it when it is first used; without it the app
    // counts as not in front. _reset() keeps it.
    void setInFrontCheck(std::function<bool()> check) { m_inFront = std::move(check); }

    void _reset();

Q_SIGNALS:
    // A pending request reached its moment and was shown; it is no longer pending.
    void requestFired(const QString& identifier);

private Q_SLOTS:
    // Signals of the notification service; the bus delivers them only from the owner of the service's name.
    void serviceActionInvoked(uint id, const QString& actionKey);
    void serviceNotificationClosed(uint id, uint reason);

private:
    UserNotificationCenter() = default;
    void show(const LocalNotification& notification, bool withSound);
    // The shows talk to the service one after the other, so that a notification added again under its identifier
    // replaces the one the service named for the earlier add, and a withdrawal reaches what was added before it.
    struct Showing {
        LocalNotification notification;
        bool withSound = true;
        bool withdrawn = false;
    };
    void showNext();
    void notify(const Showing& showing, bool markup);
    void withdrawWaiting(const std::function<bool(const LocalNotification&)>& matches);
    void followService();
    void forget(uint id);
    void offerBadge() const;

    UserNotificationCenterDelegate* m_delegate = nullptr;
    bool m_allowed = true;
    int m_badge = 0;
    QString m_desktopEntry;
    QList<uint> m_delivered;
    QHash<uint, LocalNotification> m_shown;
    std::function<bool()> m_inFront;
    bool m_followingService = false;
    QList<Showing> m_waiting;
    std::optional<Showing> m_talking;
    // Counts resets: an answer to a call made before the last reset finds another number and is dropped.
    quint64 m_generation = 0;

    struct Pending {
        NotificationRequest request;
        dispatch::Clock::TaskId task = 0;
    };
    dispatch::Clock& clock() const;
    void schedule(Pending& pending);
    void fire(const QString& identifier);
    void cancelPending(const QString& identifier);
    dispatch::Clock* m_clock = nullptr;
    QList<Pending> m_pending;
};

// The app's side of push messages. All callbacks run on the main thread.
class RemoteNotificationDelegate {
public:
    virtual ~RemoteNotificationDelegate() = default;
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& token) = 0;
    virtual void didFailToRegisterForRemoteNotificationsWithError(const Error& error) = 0;
    virtual void didReceiveRemoteNotification(const QVariantMap& payload) = 0;
};

// Push registration. No push service reaches a Linux desktop, so the device token is a random 32-byte value made
// once per app container and kept in it; a payload reaches the app only through deliver(), which tests and the
// demo use.
class RemoteNotifications {
public:
    static void setDelegate(RemoteNotificationDelegate* delegate);
    // Answers the delegate later on the main queue: the container's token, or the error why none could be kept.
    static void registerForRemoteNotifications();
    // Hands `payload` to the delegate as if the push service had delivered it.
    static void deliver(const QVariantMap& payload);
    // The text a payload asks the app to show: a text under "aps"/"alert", or the text "body" of an alert
    // dictionary; a null string when the payload holds neither. The payload comes from outside, so nothing else
    // in it is read.
    static QString alertText(const QVariantMap& payload);
};

}  // namespace device
