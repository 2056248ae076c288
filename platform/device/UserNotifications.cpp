#include "platform/device/UserNotifications.h"

#include "platform/core/Container.h"
#include "platform/core/Dispatch.h"
#include "platform/core/ReadFile.h"
#include "platform/log/Log.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>

namespace device {

namespace {

const QString kServiceNotify = QStringLiteral("org.freedesktop.Notifications");
const QString kPathNotify = QStringLiteral("/org/freedesktop/Notifications");
const QString kAppName = QStringLiteral("Folioro");
// The action a notification service reports when the notification itself is clicked.
const QString kDefaultAction = QStringLiteral("default");
// Task bars and docks that show counts on launchers take them from this signal, from any sender and object path.
const QString kLauncherEntryInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
const QString kLauncherEntryPath = QStringLiteral("/");
// A hung notification service must not hold up the notifications after it for long; nothing ever waits for it.
constexpr int kCallTimeoutMsNotify = 2000;

// Notification texts come from outside (a push payload, a server's text): in a log line they must stay on that one
// line, or they could pass for lines of their own.
QString oneLine(const QString& text) {
    QString line = text;
    for (QChar& character : line) {
        if (character.category() == QChar::Other_Control || character == QChar::LineSeparator ||
            character == QChar::ParagraphSeparator) {
            character = QLatin1Char(' ');
        }
    }
    return line;
}

void logInstead(const LocalNotification& notification, const QString& why) {
    LOG_INFO(QStringLiteral("Notification %1 (%2): %3: %4")
                 .arg(oneLine(notification.identifier), why, oneLine(notification.title), oneLine(notification.body)));
}

QDBusMessage serviceCall(const QString& method) {
    return QDBusMessage::createMethodCall(kServiceNotify, kPathNotify, kServiceNotify, method);
}

// Sends `call` to the service without waiting for it; `answered` runs on the main thread with the reply (an error
// reply when the service failed, is missing or did not answer in time), as long as `context` lives.
void callService(QObject* context, const QDBusMessage& call, std::function<void(const QDBusMessage& reply)> answered) {
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMsNotify);
    auto* watcher = new QDBusPendingCallWatcher(pending, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, answered = std::move(answered)] {
        watcher->deleteLater();
        answered(watcher->reply());
    });
}

// Asks the service to take these notifications away.
void closeOnService(QObject* context, const QList<uint>& ids) {
    if (ids.isEmpty() || !QDBusConnection::sessionBus().isConnected()) {
        return;
    }
    for (const uint id : ids) {
        QDBusMessage call = serviceCall(QStringLiteral("CloseNotification"));
        call << id;
        callService(context, call, [id](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ErrorMessage) {
                // Gone already (closed by the user, or the service restarted): nothing left to withdraw.
                LOG_DEBUG(QStringLiteral("Notification %1 not closed: %2").arg(id).arg(reply.errorMessage()));
            }
        });
    }
}

}  // namespace

UserNotificationCenter& UserNotificationCenter::shared() {
    static UserNotificationCenter instance;
    return instance;
}

void UserNotificationCenter::requestAuthorization(
    int options, std::function<void(bool granted, const std::optional<Error>& error)> answer) {
    Q_UNUSED(options);
    if (!answer) {
        return;
    }
    // The answer is the switch as it is when asked, as a system prompt would give it.
    dispatch::mainQueue().async([allowed = m_allowed, answer = std::move(answer)] { answer(allowed, std::nullopt); });
}

void UserNotificationCenter::add(const LocalNotification& notification) {
    if (!m_allowed) {
        LOG_DEBUG(QStringLiteral("Notification %1 not shown: notifications are not allowed")
                      .arg(oneLine(notification.identifier)));
        return;
    }
    bool withSound = true;
    if (m_inFront && m_inFront()) {
        // In front the app decides; without a delegate nothing interrupts the user.
        const int options = m_delegate != nullptr ? m_delegate->willPresentNotification(notification) : PresentNone;
        // The badge is no part of the bubble (a request sets it when it fires), and a desktop plays a notification's
        // sound only with its bubble, so the alert decides.
        if ((options & PresentAlert) == 0) {
            LOG_DEBUG(QStringLiteral("Notification %1 not shown while the app is in front")
                          .arg(oneLine(notification.identifier)));
            return;
        }
        withSound = (options & PresentSound) != 0;
    }
    show(notification, withSound);
}

void UserNotificationCenter::show(const LocalNotification& notification, bool withSound) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        logInstead(notification, QStringLiteral("no session bus"));
        return;
    }
    followService();
    // A slow or hung service answers whenever it does; the GUI thread goes on meanwhile.
    m_waiting.append(Showing{notification, withSound, false});
    showNext();
}

void UserNotificationCenter::showNext() {
    if (m_talking || m_waiting.isEmpty()) {
        return;
    }
    m_talking = m_waiting.takeFirst();
    // Services that understand markup read the body as markup; the texts are the sender's, so they are escaped to
    // show as written. Services without markup show the body as it is. The summary is plain text for every service.
    callService(this, serviceCall(QStringLiteral("GetCapabilities")),
                [this, generation = m_generation](const QDBusMessage& answer) {
                    if (generation != m_generation || !m_talking) {
                        return;
                    }
                    const QDBusReply<QStringList> capabilities(answer);
                    if (!capabilities.isValid()) {
                        logInstead(m_talking->notification, capabilities.error().message());
                    } else if (!m_talking->withdrawn) {
                        notify(*m_talking, capabilities.value().contains(QStringLiteral("body-markup")));
                        return;
                    }
                    m_talking.reset();
                    showNext();
                });
}

void UserNotificationCenter::notify(const Showing& showing, bool markup) {
    const LocalNotification& notification = showing.notification;
    const QString body = markup ? notification.body.toHtmlEscaped() : notification.body;
    // A notification added again under the same identifier replaces the one shown.
    uint replaces = 0;
    for (auto shown = m_shown.cbegin(); shown != m_shown.cend(); ++shown) {
        if (shown.value().identifier == notification.identifier) {
            replaces = shown.key();
            break;
        }
    }
    QVariantMap hints;
    if (!showing.withSound) {
        hints.insert(QStringLiteral("suppress-sound"), true);
    }
    QDBusMessage call = serviceCall(QStringLiteral("Notify"));
    call << kAppName << replaces << QString() << notification.title << body
         << QStringList{kDefaultAction, QStringLiteral("Open")} << hints << int(-1);
    callService(this, call, [this, replaces, generation = m_generation](const QDBusMessage& answer) {
        if (generation != m_generation || !m_talking) {
            return;
        }
        const QDBusReply<uint> reply(answer);
        if (!reply.isValid()) {
            logInstead(m_talking->notification, reply.error().message());
        } else if (m_talking->withdrawn) {
            // Withdrawn while the service was showing it: it goes again at once.
            closeOnService(this, {reply.value()});
        } else {
            const uint id = reply.value();
            if (replaces != 0 && replaces != id) {
                forget(replaces);
            }
            if (!m_delivered.contains(id)) {
                m_delivered.append(id);
            }
            m_shown.insert(id, m_talking->notification);
        }
        m_talking.reset();
        showNext();
    });
}

void UserNotificationCenter::withdrawWaiting(const std::function<bool(const LocalNotification&)>& matches) {
    m_waiting.removeIf([&](const Showing& waiting) { return matches(waiting.notification); });
    if (m_talking && matches(m_talking->notification)) {
        m_talking->withdrawn = true;
    }
}

void UserNotificationCenter::followService() {
    if (m_followingService) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Naming the service makes the bus drop these signals from anyone but the name's owner.
    const bool invoked = bus.connect(kServiceNotify, kPathNotify, kServiceNotify, QStringLiteral("ActionInvoked"), this,
                                     SLOT(serviceActionInvoked(uint, QString)));
    const bool closed = bus.connect(kServiceNotify, kPathNotify, kServiceNotify, QStringLiteral("NotificationClosed"),
                                    this, SLOT(serviceNotificationClosed(uint, uint)));
    m_followingService = invoked && closed;
}

void UserNotificationCenter::serviceActionInvoked(uint id, const QString& actionKey) {
    // Only what this process showed, and only the click on the notification itself.
    const auto shown = m_shown.constFind(id);
    if (shown == m_shown.cend() || actionKey != kDefaultAction || m_delegate == nullptr) {
        return;
    }
    const LocalNotification notification = shown.value();
    m_delegate->didReceiveNotificationResponse(notification, [identifier = notification.identifier] {
        LOG_DEBUG(QStringLiteral("Response to notification %1 handled").arg(oneLine(identifier)));
    });
}

void UserNotificationCenter::serviceNotificationClosed(uint id, uint reason) {
    Q_UNUSED(reason);
    forget(id);
}

void UserNotificationCenter::forget(uint id) {
    m_delivered.removeAll(id);
    m_shown.remove(id);
}

void UserNotificationCenter::removeAllDeliveredNotifications() {
    const QList<uint> delivered = m_delivered;
    m_delivered.clear();
    m_shown.clear();
    withdrawWaiting([](const LocalNotification&) { return true; });
    closeOnService(this, delivered);
}

QList<LocalNotification> UserNotificationCenter::deliveredNotifications() const {
    QList<LocalNotification> delivered;
    for (const uint id : m_delivered) {
        delivered.append(m_shown.value(id));
    }
    return delivered;
}

void UserNotificationCenter::setApplicationIconBadgeNumber(int number) {
    m_badge = number;
    LOG_DEBUG(QStringLiteral("Application badge number %1").arg(number));
    offerBadge();
}

void UserNotificationCenter::offerBadge() const {
    if (m_desktopEntry.isEmpty()) {
        LOG_DEBUG(QStringLiteral("Application badge not offered to the desktop: no desktop entry is set"));
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        LOG_DEBUG(QStringLiteral("Application badge not offered to the desktop: no session bus"));
        return;
    }
    // Sent on every call, 0 included: a count leaves the icon only when the dock is told so.
    QDBusMessage update =
        QDBusMessage::createSignal(kLauncherEntryPath, kLauncherEntryInterface, QStringLiteral("Update"));
    update << QStringLiteral("application://%1.desktop").arg(m_desktopEntry)
           << QVariantMap{{QStringLiteral("count"), qint64(m_badge)}, {QStringLiteral("count-visible"), m_badge > 0}};
    if (!bus.send(update)) {
        LOG_DEBUG(QStringLiteral("Application badge not offered to the desktop: %1").arg(bus.lastError().message()));
    }
}

void UserNotificationCenter::removeDeliveredNotifications(const QStringList& identifiers) {
    QList<uint> withdrawn;
    for (auto shown = m_shown.cbegin(); shown != m_shown.cend(); ++shown) {
        if (identifiers.contains(shown.value().identifier)) {
            withdrawn.append(shown.key());
        }
    }
    for (const uint id : withdrawn) {
        forget(id);
    }
    withdrawWaiting([&identifiers](const LocalNotification& notification) {
        return identifiers.contains(notification.identifier);
    });
    closeOnService(this, withdrawn);
}

QDateTime CalendarTrigger::nextTriggerDate() const {
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    return QDateTime(date, time);
}

dispatch::Clock& UserNotificationCenter::clock() const {
    return m_clock != nullptr ? *m_clock : dispatch::Clock::system();
}

void UserNotificationCenter::addNotificationRequest(const NotificationRequest& request,
                                                    std::function<void(const std::optional<Error>& error)> completion) {
    std::optional<Error> refused;
    if (request.content.identifier.isEmpty()) {
        refused =
            Error(QStringLiteral("UserNotifications"), 1, QStringLiteral("A notification request needs an identifier"));
    } else if (!request.trigger.nextTriggerDate().isValid()) {
        refused = Error(QStringLiteral("UserNotifications"), 2, QStringLiteral("The trigger names no valid moment"));
    }
    if (!refused) {
        cancelPending(request.content.identifier);
        m_pending.append(Pending{request, 0});
        schedule(m_pending.last());
    }
    if (completion) {
        dispatch::mainQueue().async([completion = std::move(completion), refused] { completion(refused); });
    }
}

void UserNotificationCenter::schedule(Pending& pending) {
    const qint64 due = pending.request.trigger.nextTriggerDate().toMSecsSinceEpoch();
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(clock().now().time_since_epoch()).count();
    const dispatch::Clock::Duration delay(std::max<qint64>(0, due - now));
    pending.task = clock().callAfter(delay, [this, identifier = pending.request.content.identifier] {
        // The system clock calls on the main queue, a manual clock inside advance(): both on the main thread.
        fire(identifier);
    });
}

void UserNotificationCenter::fire(const QString& identifier) {
    for (qsizetype index = 0; index < m_pending.size(); ++index) {
        if (m_pending.at(index).request.content.identifier != identifier) {
            continue;
        }
        const NotificationRequest request = m_pending.takeAt(index).request;
        if (request.badge) {
            setApplicationIconBadgeNumber(*request.badge);
        }
        add(request.content);
        Q_EMIT requestFired(identifier);
        return;
    }
}

void UserNotificationCenter::cancelPending(const QString& identifier) {
    for (qsizetype index = m_pending.size() - 1; index >= 0; --index) {
        if (m_pending.at(index).request.content.identifier == identifier) {
            clock().cancel(m_pending.at(index).task);
            m_pending.removeAt(index);
        }
    }
}

QList<NotificationRequest> UserNotificationCenter::pendingNotificationRequests() const {
    QList<NotificationRequest> requests;
    for (const Pending& pending : m_pending) {
        requests.append(pending.request);
    }
    return requests;
}

void UserNotificationCenter::removePendingNotificationRequests(const QStringList& identifiers) {
    for (const QString& identifier : identifiers) {
        cancelPending(identifier);
    }
}

void UserNotificationCenter::setClock(dispatch::Clock* clock) {
    for (Pending& pending : m_pending) {
        this->clock().cancel(pending.task);
    }
    m_clock = clock;
    for (Pending& pending : m_pending) {
        schedule(pending);
    }
}

void UserNotificationCenter::_reset() {
    for (const Pending& pending : m_pending) {
        clock().cancel(pending.task);
    }
    m_pending.clear();
    m_delegate = nullptr;
    m_allowed = true;
    m_badge = 0;
    m_desktopEntry.clear();
    m_delivered.clear();
    m_shown.clear();
    m_waiting.clear();
    m_talking.reset();
    ++m_generation;
}

// --- Push registration ---

namespace {

constexpr auto kPushErrorDomain = "RemoteNotifications";
constexpr qsizetype kTokenSize = 32;
const QString kTokenFileName = QStringLiteral("DeviceToken");

std::atomic<RemoteNotificationDelegate*> gRemoteDelegate{nullptr};

std::optional<QByteArray> readToken(const QString& path, Error* error) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return QByteArray();
    }
    const core::ReadFileResult read = info.isFile() ? core::readWholeFile(path, kTokenSize) : core::ReadFileResult{};
    if (read.status == core::ReadFileStatus::TooLarge) {
        // Not a token; its length is enough to say so.
        return QByteArray(qsizetype(std::min<qint64>(read.fileSize, kTokenSize + 1)), '\0');
    }
    if (read.status != core::ReadFileStatus::Ok) {
        *error = Error(QString::fromLatin1(kPushErrorDomain), 2,
                       QStringLiteral("Cannot read the device token %1: %2")
                           .arg(path, info.isFile() ? read.errorString : QStringLiteral("not a file")));
        return std::nullopt;
    }
    return read.data;
}

// The container's token: the one kept in its Library folder, or a new one made and kept there when none is kept
// or what is kept is not a whole token.
std::optional<QByteArray> containerToken(Error* error) {
    const QString library = core::Container::libraryPath();
    if (library.isEmpty() || !QFileInfo(library).isDir()) {
        *error = Error(QString::fromLatin1(kPushErrorDomain), 1,
                       QStringLiteral("The app's container is not set up; no device token can be kept"));
        return std::nullopt;
    }
    const QString path = QDir(library).filePath(kTokenFileName);
    const auto kept = readToken(path, error);
    if (!kept) {
        return std::nullopt;
    }
    if (kept->size() == kTokenSize) {
        return kept;
    }
    if (!kept->isEmpty()) {
        LOG_WARN(QStringLiteral("The kept device token is %1 bytes long instead of %2; making a new one")
                     .arg(kept->size())
                     .arg(kTokenSize));
    }
    // The token stands for this installation on the push service: it must not be guessable from another.
    std::array<quint32, kTokenSize / sizeof(quint32)> words{};
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    const QByteArray token(reinterpret_cast<const char*>(words.data()), kTokenSize);
    QSaveFile file(path);
    // QSaveFile gives a new file the umask's permissions; the token is private to the app.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         file.write(token) == token.size() && file.commit();
    if (!written) {
        *error = Error(QString::fromLatin1(kPushErrorDomain), 3,
                       QStringLiteral("Cannot keep the device token %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    return token;
}

}  // namespace

void RemoteNotifications::setDelegate(RemoteNotificationDelegate* delegate) {
    gRemoteDelegate = delegate;
}

void RemoteNotifications::registerForRemoteNotifications() {
    // Run on the main queue as a whole: two registrations never race to make the container's token.
    dispatch::mainQueue().async([] {
        Error error;
        const auto token = containerToken(&error);
        RemoteNotificationDelegate* delegate = gRemoteDelegate;
        if (delegate == nullptr) {
            return;
        }
        if (token) {
            delegate->didRegisterForRemoteNotificationsWithDeviceToken(*token);
        } else {
            delegate->didFailToRegisterForRemoteNotificationsWithError(error);
        }
    });
}

void RemoteNotifications::deliver(const QVariantMap& payload) {
    dispatch::mainQueue().async([payload] {
        if (RemoteNotificationDelegate* delegate = gRemoteDelegate) {
            delegate->didReceiveRemoteNotification(payload);
        }
    });
}

QString RemoteNotifications::alertText(const QVariantMap& payload) {
    const QVariant aps = payload.value(QStringLiteral("aps"));
    if (aps.typeId() != QMetaType::QVariantMap) {
        return {};
    }
    const QVariant alert = aps.toMap().value(QStringLiteral("alert"));
    if (alert.typeId() == QMetaType::QString) {
        return alert.toString();
    }
    if (alert.typeId() == QMetaType::QVariantMap) {
        const QVariant body = alert.toMap().value(QStringLiteral("body"));
        if (body.typeId() == QMetaType::QString) {
            return body.toString();
        }
    }
    return {};
}

}  // namespace device
