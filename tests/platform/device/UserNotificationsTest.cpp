// Local notifications through a notification service on the session bus (a stand-in served by the test), what the
// app's delegate decides while the app is in front, the log when there is no service; and push registration: the
// container's device token and the delivery of payloads.
#include "platform/core/Container.h"
#include "platform/device/ApplicationLifecycle.h"
#include "platform/device/UserNotifications.h"
#include "platform/log/Log.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

using device::LocalNotification;
using device::UserNotificationCenter;

// The name and path that notification clients call; the test service exports its object at this
// path and claims this name on its own connection, so the center's calls reach it only while no
// other process owns the name.
const QString kServiceName = QStringLiteral("org.freedesktop.Notifications");
const QString kServicePath = QStringLiteral("/org/freedesktop/Notifications");

// A stand-in notification service with the methods the app calls, served from its own thread and bus connection. It
// serves this test process alone: test programs run side by side on one session bus. A test may have it hold its
// answers, as a slow service would, until the test lets them go.
class FakeNotificationService final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One record per accepted Notify call, kept in call order. id is the id the service answered
    // with, and replaces is the id the caller asked to replace (0 for a new notification).
    struct Shown {
        uint id = 0;
        QString application;
        uint replaces = 0;
        QString summary;
        QString body;
        QVariantMap hints;
    };

    // client is the unique name of this process's default session connection, the only sender
    // fromElsewhere lets through. bus is the service's own connection, which answer() uses to send
    // held replies back over the connection the calls came in on.
    FakeNotificationService(QStringList capabilities, QString client, QDBusConnection bus)
        : m_capabilities(std::move(capabilities)), m_client(std::move(client)), m_bus(std::move(bus)) {}

    // From now on the calls of `method` (of every method when empty) are taken but not answered.
    void holdAnswers(const QString& method = QString()) {
        // The slots run on the service thread while tests call this from the main thread, so every
        // field they share is read and written under m_mutex.
        const std::lock_guard lock(m_mutex);
        m_holding = true;
        m_heldMethod = method;
    }
    // Tests wait on this count to know that a call has actually reached the service before they
    // act on it.
    std::size_t heldAnswers() const {
        const std::lock_guard lock(m_mutex);
        return m_held.size();
    }
    // Sends the answers held so far and answers at once from now on.
    void answer() {
        // The held replies are taken out under the lock but sent after it is released, so a slot
        // arriving meanwhile on the service thread is never blocked behind the sending.
        std::vector<QDBusMessage> held;
        {
            const std::lock_guard lock(m_mutex);
            m_holding = false;
            held.swap(m_held);
        }
        for (const QDBusMessage& reply : held) {
            m_bus.send(reply);
        }
    }

    // Returns a copy, so callers hold a snapshot and never keep the lock.
    std::vector<Shown> shown() const {
        const std::lock_guard lock(m_mutex);
        return m_shown;
    }
    std::vector<uint> closed() const {
        const std::lock_guard lock(m_mutex);
        return m_closed;
    }

public Q_SLOTS:
    QStringList GetCapabilities() {
        // For another sender, sendErrorReply has already answered with AccessDenied, so the empty
        // list returned here is never sent.
        if (fromElsewhere()) {
            return {};
        }
        holdIfAsked(QVariant::fromValue(m_capabilities));
        return m_capabilities;
    }
    uint Notify(const QString& application, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        Q_UNUSED(icon);
        Q_UNUSED(actions);
        Q_UNUSED(timeout);
        if (fromElsewhere()) {
            return 0;
        }
        uint id = 0;
        {
            const std::lock_guard lock(m_mutex);
            // A replacement keeps the id the caller named, and a new notification takes the next
            // counter value. For example, the first two new notifications get 41 and 42, and a
            // later Notify with replaces 41 is answered with 41 again.
            id = replaces != 0 ? replaces : ++m_lastId;
            // The call is recorded before any holding, so shown() already lists a notification
            // whose reply is still held.
            m_shown.push_back({id, application, replaces, summary, body, hints});
        }
        holdIfAsked(QVariant::fromValue(id));
        return id;
    }
    // Close calls are never held, even when every method is held, because this slot does not go
    // through holdIfAsked.
    void CloseNotification(uint id) {
        if (fromElsewhere()) {
            return;
        }
        const std::lock_guard lock(m_mutex);
        m_closed.push_back(id);
    }

private:
    // setDelayedReply(true) makes Qt drop the slot's return value. The reply built here carries
    // the same answer and waits in m_held until answer(). An empty m_heldMethod matches every
    // call; "Notify" holds Notify but lets GetCapabilities through.
    void holdIfAsked(const QVariant& answer) {
        const std::lock_guard lock(m_mutex);
        if (m_holding && (m_heldMethod.isEmpty() || m_heldMethod == message().member())) {
            setDelayedReply(true);
            m_held.push_back(message().createReply(answer));
        }
    }
    // Compares the caller's unique bus name with the client name given at construction. Calls from
    // other test processes on the shared session bus are refused with AccessDenied.
    bool fromElsewhere() {
        if (message().service() == m_client) {
            return false;
        }
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("This service serves one test program"));
        return true;
    }

    const QStringList m_capabilities;
    const QString m_client;
    QDBusConnection m_bus;
    mutable std::mutex m_mutex;
    bool m_holding = false;
    QString m_heldMethod;
    std::vector<QDBusMessage> m_held;
    // The counter starts at 40, so the first new id is 41. An id is never 0, which in replaces
    // means a new notification.
    uint m_lastId = 40;
    std::vector<Shown> m_shown;
    std::vector<uint> m_closed;
};

// Serves a FakeNotificationService under the service's name for as long as it lives.
class ServiceOnBus {
public:
    // False when there is no session bus or the name is taken (a real desktop's service): the test skips.
    bool start(const QStringList& capabilities) {
        // A named connection of its own, separate from the default session connection. The calls
        // from this process therefore go through the bus daemon, and the service's replies and
        // signals carry a sender different from the caller.
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kName));
        if (!m_bus->isConnected()) {
            return false;
        }
        // The thread is started before the object moves to it. From then on, the exported slots
        // run on m_thread and answer even while the main thread is busy.
        m_thread.start();
        m_service = std::make_unique<FakeNotificationService>(capabilities, QDBusConnection::sessionBus().baseService(),
                                                              *m_bus);
        m_service->moveToThread(&m_thread);
        // Thanks to short-circuit evaluation, the name is requested only if the object was
        // exported. m_registered is set only when the name was obtained, so the destructor
        // releases only a name this connection holds.
        return m_bus->registerObject(kServicePath, m_service.get(), QDBusConnection::ExportAllSlots) &&
               (m_registered = m_bus->registerService(kServiceName));
    }
    // The name and object are released first, so a caller never finds a half-torn service. Then
    // the thread stops, and the connection object is dropped before disconnectFromBus closes the
    // named connection. m_service is destroyed after the body, once its thread has finished.
    ~ServiceOnBus() {
        if (m_bus) {
            if (m_registered) {
                m_bus->unregisterService(kServiceName);
            }
            m_bus->unregisterObject(kServicePath);
        }
        m_thread.quit();
        m_thread.wait();
        m_bus.reset();
        QDBusConnection::disconnectFromBus(kName);
    }
    FakeNotificationService& service() { return *m_service; }
    // Sends a signal from the service's own connection, and waits until the bus has routed it.
    void emitActionInvoked(uint id, const QString& action) { sendFrom(*m_bus, id, action); }
    // Builds the close signal with the notification's id and a close reason. It goes out on the
    // service's connection, so its sender is the name owner.
    void emitNotificationClosed(uint id) {
        QDBusMessage signal =
            QDBusMessage::createSignal(kServicePath, kServiceName, QStringLiteral("NotificationClosed"));
        signal << id << uint(2);
        send(*m_bus, signal);
    }

    // Static, so a test can send the same ActionInvoked signal from any connection, including one
    // that does not own the service name.
    static void sendFrom(QDBusConnection& bus, uint id, const QString& action) {
        QDBusMessage signal = QDBusMessage::createSignal(kServicePath, kServiceName, QStringLiteral("ActionInvoked"));
        signal << id << action;
        send(bus, signal);
    }
    // The round-trip call blocks, and its result is ignored; it serves only to wait.
    static void send(QDBusConnection& bus, const QDBusMessage& signal) {
        bus.send(signal);
        // The bus handles one connection's messages in order: once this answer is back, the signal went out.
        bus.interface()->isServiceRegistered(kServiceName);
    }

private:
    // Every ServiceOnBus uses this one connection name, so only one may live at a time. The
    // looping tests build one per iteration, and each is destroyed at the end of its iteration.
    static inline const QString kName = QStringLiteral("folioro-fake-notifications");
    std::unique_ptr<QDBusConnection> m_bus;
    QThread m_thread;
    std::unique_ptr<FakeNotificationService> m_service;
    bool m_registered = false;
};

// Records each identifier it is asked about and answers with the presentation options in answer.
// Clicks are recorded in responses, and the completion is called at once.
class PresentingDelegate final : public device::UserNotificationCenterDelegate {
public:
    int answer = device::PresentNone;
    QStringList asked;
    QStringList responses;

    int willPresentNotification(const LocalNotification& notification) override {
        asked << notification.identifier;
        return answer;
    }
    void didReceiveNotificationResponse(const LocalNotification& notification,
                                        std::function<void()> completion) override {
        responses << notification.identifier;
        completion();
    }
};

// Keeps only the formatted payload of each message, without level or time, so tests can match the
// text the center logged.
class InfoSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    QStringList lines() {
        // Flushes the logger first, so pending messages reach the sink, then reads under the
        // base_sink mutex that sink_it_ also runs under.
        logging::flush();
        std::lock_guard lock(mutex_);
        return m_lines;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        m_lines << QString::fromUtf8(message.payload.data(), qsizetype(message.payload.size()));
    }
    void flush_() override {}

private:
    QStringList m_lines;
};

class UserNotificationsTest : public ::testing::Test {
protected:
    // Both singletons are reset, so each test starts with no notifications and the default
    // lifecycle state, and then the recording delegate is installed.
    void SetUp() override {
        UserNotificationCenter::shared()._reset();
        device::ApplicationLifecycle::shared()._reset();
        UserNotificationCenter::shared().setDelegate(&m_delegate);
    }
    void TearDown() override {
        UserNotificationCenter::shared()._reset();
        device::ApplicationLifecycle::shared()._reset();
        // Removes the sinks, so an InfoSink does not keep receiving log lines after its test.
        logging::setSinks({});
    }

    PresentingDelegate m_delegate;
};

// The body holds tags, an ampersand and a quoted attribute, so the escaping case has every kind of
// markup character to handle.
const LocalNotification kOffer{QStringLiteral("offer-1"), QStringLiteral("New price list"),
                               QStringLiteral("<b>Prices</b> & <a href=\"https://example.invalid\">terms</a>")};

TEST_F(UserNotificationsTest, ANotificationReachesTheServiceWithItsBodyShownAsText) {
    struct Case {
        const char* name;
        QStringList capabilities;
        QString body;
    };
    // With "body-markup" advertised, each <, >, & and " in the body is replaced by its entity.
    // Without it, the body reaches the service unchanged.
    const std::vector<Case> cases = {
        {"service reads markup: the body is escaped",
         {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")},
         QStringLiteral(
             "&lt;b&gt;Prices&lt;/b&gt; &amp; &lt;a href=&quot;https://example.invalid&quot;&gt;terms&lt;/a&gt;")},
        {"service shows plain text: the body goes as it is", {QStringLiteral("body")}, kOffer.body},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ServiceOnBus bus;
        if (!bus.start(testCase.capabilities)) {
            GTEST_SKIP() << "No session bus, or another notification service owns the name";
        }
        UserNotificationCenter::shared().add(kOffer);
        // A notification counts as delivered only once the service has answered Notify, so this
        // waits for that reply.
        ASSERT_TRUE(testsupport::spinUntil(
            [] { return UserNotificationCenter::shared().deliveredNotifications().size() == 1; }));
        const auto shown = bus.service().shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].application, QStringLiteral("Folioro"));
        EXPECT_EQ(shown[0].summary, kOffer.title);
        EXPECT_EQ(shown[0].body, testCase.body);
        // After the lifecycle reset in SetUp, the app is not active, so presenting does not
        // consult the delegate.
        EXPECT_TRUE(m_delegate.asked.isEmpty()) << "not in front: the delegate is not asked";
        // The center is reset and the delegate installed again, as SetUp does, so the next case
        // starts with nothing delivered.
        UserNotificationCenter::shared()._reset();
        UserNotificationCenter::shared().setDelegate(&m_delegate);
    }
}

// A notification service that is slow to answer holds up nobody: add() is back before the service has answered, and
// the notification counts as delivered once it has.
TEST_F(UserNotificationsTest, AddingReturnsBeforeTheServiceAnswersAndTheAnswerIsTakenLater) {
    ServiceOnBus bus;
    if (!bus.start({QStringLiteral("body")})) {
        GTEST_SKIP() << "No session bus, or another notification service owns the name";
    }
    UserNotificationCenter& center = UserNotificationCenter::shared();
    // No method is named, so whichever call reaches the service first is held, and so is every
    // call after it until answer().
    bus.service().holdAnswers();
    center.add(kOffer);
    ASSERT_TRUE(testsupport::spinUntil([&] { return bus.service().heldAnswers() == 1; }));
    // add() has returned and a call sits unanswered, yet nothing counts as delivered.
    EXPECT_TRUE(center.deliveredNotifications().isEmpty());

    // answer() sends the held reply and lets later calls through at once, so the show can
    // complete.
    bus.service().answer();
    ASSERT_TRUE(testsupport::spinUntil([&] { return center.deliveredNotifications().size() == 1; }));
    EXPECT_EQ(center.deliveredNotifications().front().identifier, kOffer.identifier);
    ASSERT_EQ(bus.service().shown().size(), 1u);
    EXPECT_EQ(bus.service().shown()[0].summary, kOffer.title);
}

// Withdrawals reach notifications whose show is still under way: one still waiting never reaches the service, and
// one the service is showing is closed as soon as the service has named it.
TEST_F(UserNotificationsTest, AWithdrawalReachesNotificationsTheServiceHasNotAnsweredYet) {
    ServiceOnBus bus;
    if (!bus.start({QStringLiteral("body")})) {
        GTEST_SKIP() << "No session bus, or another notification service owns the name";
    }
    UserNotificationCenter& center = UserNotificationCenter::shared();
    center.add({QStringLiteral("kept"), QStringLiteral("Kept"), QStringLiteral("stays")});
    // "kept" is fully shown first, which gives a delivered entry that the withdrawal below must
    // leave alone.
    ASSERT_TRUE(testsupport::spinUntil([&] { return center.deliveredNotifications().size() == 1; }));

    // The service is showing one, the next waits its turn.
    bus.service().holdAnswers(QStringLiteral("Notify"));
    // Only Notify is held, so "showing" reaches the service and waits for its id. The test expects
    // "waiting" to be sent only after that, since heldAnswers stays at one.
    center.add({QStringLiteral("showing"), QStringLiteral("Showing"), QStringLiteral("one")});
    center.add({QStringLiteral("waiting"), QStringLiteral("Waiting"), QStringLiteral("two")});
    ASSERT_TRUE(testsupport::spinUntil([&] { return bus.service().heldAnswers() == 1; }));
    // Both are withdrawn before the service has named "showing". "waiting" must be dropped, and
    // "showing" must be closed once its id arrives.
    center.removeDeliveredNotifications({QStringLiteral("showing"), QStringLiteral("waiting")});
    bus.service().answer();
    ASSERT_TRUE(testsupport::spinUntil([&] { return bus.service().closed().size() == 1; }));
    auto shown = bus.service().shown();
    // Only "kept" and "showing" were ever sent, so "waiting" never reached the service.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].summary, QStringLiteral("Showing"));
    EXPECT_EQ(bus.service().closed().front(), shown[1].id);

    // Withdrawn while the service is still asked what it can do: it is never shown.
    bus.service().holdAnswers();
    center.add({QStringLiteral("early"), QStringLiteral("Early"), QStringLiteral("three")});
    ASSERT_TRUE(testsupport::spinUntil([&] { return bus.service().heldAnswers() == 1; }));
    center.removeDeliveredNotifications({QStringLiteral("early")});
    // Once the capabilities answer is released, the withdrawn "early" must lead to no Notify.
    bus.service().answer();

    // A notification after them shows next; of the withdrawn ones nothing is left.
    center.add({QStringLiteral("after"), QStringLiteral("After"), QStringLiteral("four")});
    ASSERT_TRUE(testsupport::spinUntil([&] { return center.deliveredNotifications().size() == 2; }));
    shown = bus.service().shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].summary, QStringLiteral("After"));
    EXPECT_EQ(center.deliveredNotifications().front().identifier, QStringLiteral("kept"));
    EXPECT_EQ(center.deliveredNotifications().back().identifier, QStringLiteral("after"));
    // Still one close: "early" was never shown, so there was nothing to close.
    EXPECT_EQ(bus.service().closed().size(), 1u);
}

TEST_F(UserNotificationsTest, RemovingAllClosesWhatWasShownOnceAndTheSameIdentifierReplaces) {
    ServiceOnBus bus;
    if (!bus.start({QStringLiteral("body")})) {
        GTEST_SKIP() << "No session bus, or another notification service owns the name";
    }
    UserNotificationCenter& center = UserNotificationCenter::shared();
    center.add({QStringLiteral("a"), QStringLiteral("First"), QStringLiteral("one")});
    center.add({QStringLiteral("b"), QStringLiteral("Second"), QStringLiteral("two")});
    // The third add reuses identifier "a". The delivered list keeps two entries, with "a" updated
    // in place at the front, and the Notify carries the first id as replaces.
    center.add({QStringLiteral("a"), QStringLiteral("First again"), QStringLiteral("three")});
    ASSERT_TRUE(testsupport::spinUntil([&] {
        const auto delivered = center.deliveredNotifications();
        return delivered.size() == 2 && delivered.front().title == QStringLiteral("First again");
    }));
    const auto shown = bus.service().shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].replaces, 0u);
    EXPECT_EQ(shown[1].replaces, 0u);
    // For example, if "a" was answered 41 and "b" 42, the third Notify asks to replace 41, and the
    // service answers 41 again.
    EXPECT_EQ(shown[2].replaces, shown[0].id);

    center.removeAllDeliveredNotifications();
    ASSERT_TRUE(testsupport::spinUntil([&] { return bus.service().closed().size() == 2; }));
    // Each delivered notification is closed once, in delivered order. The replaced "a" has a
    // single id, so it is not closed twice.
    EXPECT_EQ(bus.service().closed(), (std::vector<uint>{shown[0].id, shown[1].id}));
    // Nothing is delivered now, so this second removal must send no close. The exact list checked
    // at the end confirms it.
    center.removeAllDeliveredNotifications();

    // One the user closed already is not closed again.
    center.add({QStringLiteral("c"), QStringLiteral("Third"), QStringLiteral("four")});
    center.add({QStringLiteral("d"), QStringLiteral("Fourth"), QStringLiteral("five")});
    ASSERT_TRUE(testsupport::spinUntil([&] { return center.deliveredNotifications().size() == 2; }));
    const auto later = bus.service().shown();
    ASSERT_EQ(later.size(), 5u) << "the second removal closed nothing again";
    // The service reports "c" (later[3]) as closed on its own side, and the center drops it from
    // the delivered list.
    bus.emitNotificationClosed(later[3].id);
    ASSERT_TRUE(testsupport::spinUntil([&] { return center.deliveredNotifications().size() == 1; }));
    EXPECT_EQ(center.deliveredNotifications().front().identifier, QStringLiteral("d"));
    center.removeAllDeliveredNotifications();
    // removeAll empties the delivered list before its return, while the close for "d" reaches the
    // service later. "c" is not closed again.
    EXPECT_TRUE(center.deliveredNotifications().isEmpty());
    ASSERT_TRUE(testsupport::spinUntil([&] { return bus.service().closed().size() == 3; }));
    EXPECT_EQ(bus.service().closed(), (std::vector<uint>{shown[0].id, shown[1].id, later[4].id}));
}

TEST_F(UserNotificationsTest, InFrontTheDelegateDecidesWhetherAndHowANotificationIsShown) {
    using device::ApplicationLifecycle;
    // asked tells whether the delegate is consulted, shown whether a Notify reaches the service,
    // and silent the expected suppress-sound hint.
    struct Case {
        const char* name;
        ApplicationLifecycle::State state;
        int answer;
        bool asked;
        bool shown;
        bool silent;
    };
    // Only an active app asks the delegate. PresentAlert is needed for a show, and without
    // PresentSound the show carries suppress-sound true. Inactive and background apps show
    // regardless of the answer.
    const std::vector<Case> cases = {
        {"in front, shown with sound", ApplicationLifecycle::State::Active,
         device::PresentAlert | device::PresentSound | device::PresentBadge, true, true, false},
        {"in front, shown silently", ApplicationLifecycle::State::Active, device::PresentAlert, true, true, true},
        {"in front, not shown", ApplicationLifecycle::State::Active, device::PresentNone, true, false, false},
        {"in front, badge and sound alone show nothing", ApplicationLifecycle::State::Active,
         device::PresentBadge | device::PresentSound, true, false, false},
        {"inactive: shown without asking", ApplicationLifecycle::State::Inactive, device::PresentNone, false, true,
         false},
        {"in the background: shown without asking", ApplicationLifecycle::State::Background, device::PresentNone, false,
         true, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ServiceOnBus bus;
        if (!bus.start({QStringLiteral("body")})) {
            GTEST_SKIP() << "No session bus, or another notification service owns the name";
        }
        ApplicationLifecycle::shared()._reset();
        // The state is set before add, because the delegate is consulted inside add itself, as the
        // check right after the call shows.
        ApplicationLifecycle::shared().moveTo(testCase.state);
        UserNotificationCenter::shared()._reset();
        UserNotificationCenter::shared().setDelegate(&m_delegate);
        m_delegate.asked.clear();
        m_delegate.answer = testCase.answer;

        UserNotificationCenter::shared().add(kOffer);

        EXPECT_EQ(m_delegate.asked, testCase.asked ? QStringList{kOffer.identifier} : QStringList{});
        // Whether it is shown is decided at once; being shown is the service's answer, later.
        ASSERT_TRUE(testsupport::spinUntil([&] {
            // For the cases that are not shown, the count is zero at once, so this returns without
            // waiting.
            return UserNotificationCenter::shared().deliveredNotifications().size() == (testCase.shown ? 1 : 0);
        }));
        const auto shown = bus.service().shown();
        ASSERT_EQ(shown.size(), testCase.shown ? 1u : 0u);
        if (testCase.shown) {
            // A missing hint reads as false, so the cases with sound pass whether the hint is
            // absent or false.
            EXPECT_EQ(shown[0].hints.value(QStringLiteral("suppress-sound")).toBool(), testCase.silent);
        }
    }
}

TEST_F(UserNotificationsTest, AClickOnAShownNotificationReachesTheDelegateOnlyFromTheService) {
    ServiceOnBus bus;
    if (!bus.start({QStringLiteral("body"), QStringLiteral("actions")})) {
        GTEST_SKIP() << "No session bus, or another notification service owns the name";
    }
    UserNotificationCenter::shared().add(kOffer);
    ASSERT_TRUE(
        testsupport::spinUntil([] { return UserNotificationCenter::shared().deliveredNotifications().size() == 1; }));
    const auto shown = bus.service().shown();
    ASSERT_EQ(shown.size(), 1u);

    // Anyone on the bus can send a signal under the service's interface; only the service's own counts.
    QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stranger"));
    ServiceOnBus::sendFrom(stranger, shown[0].id, QStringLiteral("default"));
    // An id one past ours names no notification of this center, so it must be ignored.
    bus.emitActionInvoked(shown[0].id + 1, QStringLiteral("default"));  // not ours
    bus.emitActionInvoked(shown[0].id, QStringLiteral("default"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !m_delegate.responses.isEmpty(); }));
    // The queue is drained after the first response, so a late second delivery would show up
    // before the exact check below.
    testsupport::drainMainQueue();
    EXPECT_EQ(m_delegate.responses, QStringList{kOffer.identifier});
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
}

TEST_F(UserNotificationsTest, WithoutAServiceTheNotificationIsLoggedOnOneLine) {
    QDBusConnection session = QDBusConnection::sessionBus();
    // With a real service present, the logging fallback would not run, so the test skips.
    if (session.isConnected() && session.interface()->isServiceRegistered(kServiceName).value()) {
        GTEST_SKIP() << "A notification service runs on this bus";
    }
    auto sink = std::make_shared<InfoSink>();
    logging::setSinks({sink});
    // The title holds \n and the body \r\n. Each line-break character becomes one space in the
    // log: "Price\nlist" becomes "Price list", and "line one\r\n..." becomes "line one  ..." with
    // two spaces, so the body cannot begin a line of its own.
    UserNotificationCenter::shared().add(
        {QStringLiteral("offer-2"), QStringLiteral("Price\nlist"), QStringLiteral("line one\r\n2020-01-01 forged")});
    // The removal comes right after, and the single line checked below shows it adds nothing to
    // the log.
    UserNotificationCenter::shared().removeAllDeliveredNotifications();

    // On a bus without a service the refusal comes as the bus's answer, later.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !sink->lines().isEmpty(); }));
    testsupport::drainMainQueue();
    const QStringList lines = sink->lines();
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Notification offer-2 ("))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Price list: line one  2020-01-01 forged"))) << lines[0].toStdString();
}

TEST_F(UserNotificationsTest, AuthorisationIsAnsweredLaterFromTheSwitchAndAForbiddenNotificationIsNotShown) {
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "allowed" : "not allowed");
        UserNotificationCenter& center = UserNotificationCenter::shared();
        center.setAuthorizationAllowed(allowed);
        std::optional<bool> granted;
        // It starts true, so the check that no error was given fails unless the callback actually
        // ran and cleared it.
        bool errorGiven = true;
        center.requestAuthorization(device::PresentAlert, [&](bool answer, const std::optional<Error>& error) {
            granted = answer;
            errorGiven = error.has_value();
        });
        // The answer is posted to the main queue, not given inside requestAuthorization, so it
        // arrives only once the queue is drained.
        EXPECT_FALSE(granted.has_value()) << "answered before the call returned";
        testsupport::drainMainQueue();
        ASSERT_TRUE(granted.has_value());
        EXPECT_EQ(*granted, allowed);
        EXPECT_FALSE(errorGiven);
    }

    // The loop leaves the switch at false, so this add must not reach the service. The check is
    // immediate, with no waiting.
    ServiceOnBus bus;
    if (!bus.start({QStringLiteral("body")})) {
        GTEST_SKIP() << "No session bus, or another notification service owns the name";
    }
    UserNotificationCenter::shared().add(kOffer);
    EXPECT_TRUE(bus.service().shown().empty());
}

TEST_F(UserNotificationsTest, TheBadgeNumberIsKept) {
    UserNotificationCenter& center = UserNotificationCenter::shared();
    // After the reset in SetUp, the badge starts at 0.
    EXPECT_EQ(center.applicationIconBadgeNumber(), 0);
    center.setApplicationIconBadgeNumber(7);
    EXPECT_EQ(center.applicationIconBadgeNumber(), 7);
    center.setApplicationIconBadgeNumber(0);
    EXPECT_EQ(center.applicationIconBadgeNumber(), 0);
}

// Listens, on a connection of its own, for the launcher-entry count that this test process offers to docks.
class LauncherEntryListener final : public QObject {
    Q_OBJECT

public:
    // One entry per Update signal received, with the app URI and the properties map exactly as
    // sent.
    struct Update {
        QString appUri;
        QVariantMap properties;
    };

    // The connection object is dropped before the named connection is closed, the same order
    // ServiceOnBus uses.
    ~LauncherEntryListener() override {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(kName);
    }
    // False without a session bus: the test skips.
    bool start() {
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kName));
        if (!m_bus->isConnected()) {
            return false;
        }
        // Test programs share one session bus: only this process's signals count.
        const bool connected = m_bus->connect(QDBusConnection::sessionBus().baseService(), QStringLiteral("/"),
                                              QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                              QStringLiteral("Update"), this, SLOT(update(QString, QVariantMap)));
        // The bus handles one connection's messages in order: once this answer is back, the listening has begun.
        m_bus->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
        return connected;
    }
    // Filled by update() as the main event loop delivers signals, so tests read it after spinUntil
    // has run that loop.
    std::vector<Update> updates;

private Q_SLOTS:
    void update(const QString& appUri, const QVariantMap& properties) { updates.push_back({appUri, properties}); }

private:
    static inline const QString kName = QStringLiteral("folioro-launcher-entry-listener");
    std::unique_ptr<QDBusConnection> m_bus;
};

TEST_F(UserNotificationsTest, TheBadgeIsOfferedToDocksAsTheCountOfTheAppsLauncherEntry) {
    LauncherEntryListener listener;
    if (!QDBusConnection::sessionBus().isConnected() || !listener.start()) {
        GTEST_SKIP() << "No session bus";
    }
    UserNotificationCenter& center = UserNotificationCenter::shared();
    center.setDesktopEntry(QStringLiteral("folioro"));
    struct Case {
        int badge;
        bool visible;
    };
    // A nonzero badge is sent with its count visible, and zero is sent with the count hidden.
    const std::vector<Case> cases = {{3, true}, {0, false}};
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.badge);
        const std::size_t before = listener.updates.size();
        center.setApplicationIconBadgeNumber(testCase.badge);
        EXPECT_EQ(center.applicationIconBadgeNumber(), testCase.badge);
        ASSERT_TRUE(testsupport::spinUntil([&] { return listener.updates.size() > before; }));
        // Each setter call must send exactly one signal.
        ASSERT_EQ(listener.updates.size(), before + 1);
        const LauncherEntryListener::Update& update = listener.updates.back();
        EXPECT_EQ(update.appUri, QStringLiteral("application://folioro.desktop"));
        EXPECT_EQ(update.properties.keys(), (QStringList{QStringLiteral("count"), QStringLiteral("count-visible")}));
        const QVariant count = update.properties.value(QStringLiteral("count"));
        EXPECT_EQ(count.typeId(), QMetaType::LongLong) << "the count goes as a 64-bit integer";
        EXPECT_EQ(count.toLongLong(), testCase.badge);
        const QVariant visible = update.properties.value(QStringLiteral("count-visible"));
        EXPECT_EQ(visible.typeId(), QMetaType::Bool);
        EXPECT_EQ(visible.toBool(), testCase.visible);
    }
}

// --- Push registration ---

class PushDelegate final : public device::RemoteNotificationDelegate {
public:
    std::vector<QByteArray> tokens;
    std::vector<Error> errors;
    std::vector<QVariantMap> payloads;

    void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& token) override { tokens.push_back(token); }
    void didFailToRegisterForRemoteNotificationsWithError(const Error& error) override { errors.push_back(error); }
    void didReceiveRemoteNotification(const QVariantMap& payload) override { payloads.push_back(payload); }
};

class RemoteNotificationsTest : public ::testing::Test {
protected:
    // The delegate is cleared at teardown, so RemoteNotifications keeps no pointer to a destroyed
    // fixture member.
    void SetUp() override { device::RemoteNotifications::setDelegate(&m_delegate); }
    void TearDown() override { device::RemoteNotifications::setDelegate(nullptr); }

    // Registers once and answers what the delegate got.
    std::optional<QByteArray> registerOnce() {
        m_delegate.tokens.clear();
        m_delegate.errors.clear();
        device::RemoteNotifications::registerForRemoteNotifications();
        EXPECT_TRUE(m_delegate.tokens.empty() && m_delegate.errors.empty()) << "answered before the call returned";
        testsupport::drainMainQueue();
        EXPECT_EQ(m_delegate.tokens.size() + m_delegate.errors.size(), 1u);
        return m_delegate.tokens.empty() ? std::nullopt : std::optional<QByteArray>(m_delegate.tokens.front());
    }
    // The token is kept at Library/DeviceToken under the container root.
    static QString tokenFile(const QString& root) { return QDir(root).filePath(QStringLiteral("Library/DeviceToken")); }

    PushDelegate m_delegate;
};

TEST_F(RemoteNotificationsTest, TheTokenIsMadeOncePerContainerAndKeptPrivately) {
    QTemporaryDir first;
    QTemporaryDir second;
    // setUp returns an error on failure, so an empty optional means the container was set up.
    ASSERT_FALSE(core::Container::setUp(first.path()).has_value());
    const auto token = registerOnce();
    ASSERT_TRUE(token.has_value());
    // A new token is 32 bytes. Registering again returns the same one, read back from the file.
    EXPECT_EQ(token->size(), 32);
    EXPECT_EQ(registerOnce(), token);
    // Only the owner may read and write the file. The User bits appear too because the test
    // process owns the file.
    EXPECT_EQ(QFileInfo(tokenFile(first.path())).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // Another launch on the same container keeps the token; another container has its own.
    ASSERT_FALSE(core::Container::setUp(first.path()).has_value());
    EXPECT_EQ(registerOnce(), token);
    ASSERT_FALSE(core::Container::setUp(second.path()).has_value());
    const auto other = registerOnce();
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->size(), 32);
    EXPECT_NE(other, token);
}

TEST_F(RemoteNotificationsTest, AKeptTokenOfTheWrongLengthIsReplacedByANewOne) {
    // Kept lengths of 0, 5 and 33 bytes are all unusable, since only 32 is accepted. The new token
    // is then written back, as the repeated registration shows.
    for (const std::string& kept : {std::string(), std::string("short"), std::string(33, 'x')}) {
        SCOPED_TRACE(kept.size());
        QTemporaryDir root;
        ASSERT_FALSE(core::Container::setUp(root.path()).has_value());
        ASSERT_TRUE(testsupport::writeFile(tokenFile(root.path()), kept));
        const auto token = registerOnce();
        ASSERT_TRUE(token.has_value());
        EXPECT_EQ(token->size(), 32);
        EXPECT_EQ(registerOnce(), token);
    }
}

TEST_F(RemoteNotificationsTest, WithoutAUsableContainerRegistrationFails) {
    struct Case {
        const char* name;
        std::function<void(const QString& root)> spoil;
    };
    // One case removes the Library folder, leaving no place to write. The other puts a folder at
    // the token's path, so the file can be neither read nor replaced.
    const std::vector<Case> cases = {
        {"no Library folder", [](const QString& root) { QDir(root).rmdir(QStringLiteral("Library")); }},
        {"a folder where the token belongs", [](const QString& root) { QDir().mkdir(tokenFile(root)); }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QTemporaryDir root;
        ASSERT_FALSE(core::Container::setUp(root.path()).has_value());
        testCase.spoil(root.path());
        EXPECT_FALSE(registerOnce().has_value());
        ASSERT_EQ(m_delegate.errors.size(), 1u);
        // The failure comes through the delegate as an error with a non-empty description, not as
        // a token.
        EXPECT_FALSE(m_delegate.errors.front().description.isEmpty());
    }
}

TEST_F(RemoteNotificationsTest, APayloadReachesTheDelegateLaterOnTheMainThread) {
    const QVariantMap payload{
        {QStringLiteral("aps"), QVariantMap{{QStringLiteral("alert"), QStringLiteral("New documents")}}}};
    device::RemoteNotifications::deliver(payload);
    // deliver() only posts the payload, and the delegate gets it when the main queue runs.
    EXPECT_TRUE(m_delegate.payloads.empty());
    testsupport::drainMainQueue();
    ASSERT_EQ(m_delegate.payloads.size(), 1u);
    EXPECT_EQ(m_delegate.payloads.front(), payload);

    // Without a delegate a payload goes nowhere, and nothing breaks.
    device::RemoteNotifications::setDelegate(nullptr);
    device::RemoteNotifications::deliver(payload);
    device::RemoteNotifications::registerForRemoteNotifications();
    testsupport::drainMainQueue();
    EXPECT_EQ(m_delegate.payloads.size(), 1u);
}

TEST(RemoteNotificationPayloadTest, OnlyATextAlertOrTheTextBodyOfAnAlertIsShown) {
    // Wraps an alert value in the aps dictionary.
    const auto aps = [](const QVariant& alert) {
        return QVariantMap{{QStringLiteral("aps"), QVariantMap{{QStringLiteral("alert"), alert}}}};
    };
    const struct {
        const char* name;
        QVariantMap payload;
        QString text;  // null: nothing to show
    } cases[] = {
        {"text alert", aps(QStringLiteral("New documents")), QStringLiteral("New documents")},
        {"empty text alert", aps(QString(QLatin1String(""))), QString(QLatin1String(""))},
        {"alert dictionary",
         aps(QVariantMap{{QStringLiteral("title"), QStringLiteral("T")},
                         {QStringLiteral("body"), QStringLiteral("B")}}),
         QStringLiteral("B")},
        {"body that is no text", aps(QVariantMap{{QStringLiteral("body"), 17}}), QString()},
        {"alert that is a number", aps(42), QString()},
        {"alert that is a list", aps(QVariantList{QStringLiteral("a")}), QString()},
        {"aps that is a text", QVariantMap{{QStringLiteral("aps"), QStringLiteral("alert")}}, QString()},
        {"no aps", QVariantMap{{QStringLiteral("alert"), QStringLiteral("x")}}, QString()},
        {"empty payload", QVariantMap(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = device::RemoteNotifications::alertText(c.payload);
        // Null-ness is compared separately because QString equality treats null and empty as the
        // same. An empty text alert must give an empty, non-null text, and every other failing
        // case must give null.
        EXPECT_EQ(text.isNull(), c.text.isNull());
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(UserNotificationsTest, ARequestWaitsForItsMomentOnTheClockAndTheSameIdentifierReplacesIt) {
    // The manual clock moves only when advance() is called, so each due moment is reached exactly.
    dispatch::ManualClock clock;
    UserNotificationCenter& center = UserNotificationCenter::shared();
    center.setClock(&clock);
    // The start is the clock's current time in whole seconds, and each request is due a number of
    // hours after it.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count());
    const auto request = [&](const char* identifier, int hours, int badge) {
        device::NotificationRequest made;
        made.content = {QString::fromLatin1(identifier), QStringLiteral("Reminder"), QStringLiteral("body")};
        made.badge = badge;
        const QDateTime due = start.addSecs(hours * 3600);
        made.trigger = device::CalendarTrigger{due.date(), due.time()};
        return made;
    };
    std::vector<std::optional<Error>> answers;
    const auto answer = [&](const std::optional<Error>& error) { answers.push_back(error); };
    center.addNotificationRequest(request("a", 2, 3), answer);
    center.addNotificationRequest(request("b", 5, 4), answer);
    // Same identifier "a", now due at 3 hours with badge 7. It takes the place of the first
    // request, and the list below holds "b" then "a".
    center.addNotificationRequest(request("a", 3, 7), answer);  // replaces the first
    device::NotificationRequest invalid = request("c", 1, 1);
    // A null date makes the trigger invalid, so the fourth answer carries an error and the request
    // is not kept.
    invalid.trigger.date = QDate();
    center.addNotificationRequest(invalid, answer);
    testsupport::drainMainQueue();
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_FALSE(answers[0].has_value());
    EXPECT_TRUE(answers[3].has_value());
    ASSERT_EQ(center.pendingNotificationRequests().size(), 2);
    EXPECT_EQ(center.pendingNotificationRequests()[0].content.identifier, QStringLiteral("b"));
    EXPECT_EQ(center.pendingNotificationRequests()[1].badge, 7);

    // After 2h59m, "a", due at 3h, has not fired: both requests are still pending and the badge is
    // 0. One more minute reaches 3h, "a" fires, it leaves the pending list, and its badge 7 is
    // applied.
    clock.advance(std::chrono::hours(2) + std::chrono::minutes(59));
    EXPECT_EQ(center.pendingNotificationRequests().size(), 2);
    EXPECT_EQ(center.applicationIconBadgeNumber(), 0);
    clock.advance(std::chrono::minutes(1));
    ASSERT_EQ(center.pendingNotificationRequests().size(), 1);
    EXPECT_EQ(center.applicationIconBadgeNumber(), 7);

    // Withdrawn before its moment, it never fires.
    center.removePendingNotificationRequests({QStringLiteral("b")});
    EXPECT_TRUE(center.pendingNotificationRequests().isEmpty());
    clock.advance(std::chrono::hours(10));
    EXPECT_EQ(center.applicationIconBadgeNumber(), 7);
    // The center is reset and its clock cleared, so it keeps no pointer to this local clock after
    // the test returns.
    center._reset();
    center.setClock(nullptr);
}

}  // namespace

#include "UserNotificationsTest.moc"
