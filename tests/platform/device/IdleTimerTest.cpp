// The idle-timer switch: the state is remembered and switching to the same state twice does nothing; on a session
// bus with a screen saver, switching off holds one inhibition and switching on again releases exactly that one.
#include "platform/device/IdleTimer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// A stand-in screen saver, served from its own thread and bus connection so that the blocking calls of the switch
// on the main thread are answered.
class FakeScreenSaver final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    static constexpr uint kCookie = 77;

    std::vector<QString> calls() const {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason) {
        const std::lock_guard lock(m_mutex);
        m_calls.push_back(QStringLiteral("Inhibit ") + (application.isEmpty() || reason.isEmpty()
                                                            ? QStringLiteral("without names")
                                                            : QStringLiteral("named")));
        return kCookie;
    }
    void UnInhibit(uint cookie) {
        const std::lock_guard lock(m_mutex);
        m_calls.push_back(QStringLiteral("UnInhibit %1").arg(cookie));
    }

private:
    mutable std::mutex m_mutex;
    std::vector<QString> m_calls;
};

class IdleTimerTest : public ::testing::Test {
protected:
    void TearDown() override { device::setIdleTimerDisabled(false); }
};

TEST_F(IdleTimerTest, TheSwitchIsRememberedAndRepeatingAStateDoesNothing) {
    EXPECT_FALSE(device::isIdleTimerDisabled());
    device::setIdleTimerDisabled(true);
    device::setIdleTimerDisabled(true);
    EXPECT_TRUE(device::isIdleTimerDisabled());
    device::setIdleTimerDisabled(false);
    EXPECT_FALSE(device::isIdleTimerDisabled());
}

TEST_F(IdleTimerTest, SwitchingOffHoldsOneScreenSaverInhibitionUntilSwitchedOnAgain) {
    const QString name = QStringLiteral("folioro-fake-screensaver");
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    if (!bus.isConnected()) {
        GTEST_SKIP() << "No D-Bus session bus";
    }
    QThread thread;
    thread.start();
    auto saver = std::make_unique<FakeScreenSaver>();
    saver->moveToThread(&thread);
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), saver.get(),
                                   QDBusConnection::ExportAllSlots));
    if (!bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"))) {
        thread.quit();
        thread.wait();
        QDBusConnection::disconnectFromBus(name);
        GTEST_SKIP() << "Another screen saver owns the name on this bus";
    }

    device::setIdleTimerDisabled(true);
    device::setIdleTimerDisabled(true);
    EXPECT_EQ(saver->calls(), (std::vector<QString>{QStringLiteral("Inhibit named")}));
    device::setIdleTimerDisabled(false);
    device::setIdleTimerDisabled(false);
    EXPECT_EQ(saver->calls(), (std::vector<QString>{QStringLiteral("Inhibit named"), QStringLiteral("UnInhibit 77")}));

    bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    thread.quit();
    thread.wait();
    QDBusConnection::disconnectFromBus(name);
}

}  // namespace

#include "IdleTimerTest.moc"
