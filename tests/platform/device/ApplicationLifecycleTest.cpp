// The application lifecycle read from the app's window: the phone's order of signals for every move between active,
// inactive and background, from moveTo() and from the window's own events, and a single termination.
#include "platform/device/ApplicationLifecycle.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Readable failures: the states and signal names as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using device::ApplicationLifecycle;
using State = ApplicationLifecycle::State;

// Fixture that wires every lifecycle signal to a recorder appending a short name, so a test can
// compare the exact sequence of signals a move emits.
class ApplicationLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared instance persists across tests, so it is reset before the recorders connect
        // and again after they are gone.
        lifecycle()._reset();
        // Connections use m_observer as their context, so destroying it in TearDown disconnects
        // every recorder before the next test connects new ones.
        m_observer = std::make_unique<QObject>();
        // record builds one slot per signal name; the outer lambda only captures the name for it.
        auto record = [this](const char* name) { return [this, name] { m_signals << QString::fromLatin1(name); }; };
        QObject* context = m_observer.get();
        QObject::connect(&lifecycle(), &ApplicationLifecycle::willResignActive, context, record("resign"));
        QObject::connect(&lifecycle(), &ApplicationLifecycle::didEnterBackground, context, record("background"));
        QObject::connect(&lifecycle(), &ApplicationLifecycle::willEnterForeground, context, record("foreground"));
        QObject::connect(&lifecycle(), &ApplicationLifecycle::didBecomeActive, context, record("active"));
        QObject::connect(&lifecycle(), &ApplicationLifecycle::willTerminate, context, record("terminate"));
    }
    void TearDown() override {
        m_observer.reset();
        lifecycle()._reset();
    }
    static ApplicationLifecycle& lifecycle() { return ApplicationLifecycle::shared(); }
    // Returns the signals recorded so far and empties the list, so each check sees only what
    // followed the previous take.
    QStringList take() { return std::exchange(m_signals, {}); }

    std::unique_ptr<QObject> m_observer;
    QStringList m_signals;
};

TEST_F(ApplicationLifecycleTest, EveryMoveGivesThePhonesSignalsInOrder) {
    struct Case {
        State from;
        State to;
        QStringList expected;
    };
    const QString resign = QStringLiteral("resign");
    const QString background = QStringLiteral("background");
    const QString foreground = QStringLiteral("foreground");
    const QString active = QStringLiteral("active");
    // Moves between Active and Background pass through Inactive: Active to Background gives resign
    // then background, and Background to Active gives foreground then active. A move to the same
    // state emits nothing.
    const std::vector<Case> cases = {
        {State::Inactive, State::Active, {active}},
        {State::Active, State::Inactive, {resign}},
        {State::Active, State::Background, {resign, background}},
        {State::Inactive, State::Background, {background}},
        {State::Background, State::Inactive, {foreground}},
        {State::Background, State::Active, {foreground, active}},
        {State::Active, State::Active, {}},
        {State::Inactive, State::Inactive, {}},
        {State::Background, State::Background, {}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(int(testCase.from)).arg(int(testCase.to)).toStdString());
        // Each case starts from a reset instance, and take discards the signals of reaching the
        // starting state.
        lifecycle()._reset();
        lifecycle().moveTo(testCase.from);
        EXPECT_EQ(lifecycle().state(), testCase.from);
        take();
        lifecycle().moveTo(testCase.to);
        EXPECT_EQ(take(), testCase.expected);
        EXPECT_EQ(lifecycle().state(), testCase.to);
    }
}

TEST_F(ApplicationLifecycleTest, ObserversSeeTheNewStateAndTerminationComesOnceAndLast) {
    std::vector<State> seen;
    // Reading state() inside the slot shows it is already updated when the signal fires: resign
    // sees Inactive and background sees Background.
    QObject::connect(&lifecycle(), &ApplicationLifecycle::willResignActive, m_observer.get(),
                     [&seen] { seen.push_back(ApplicationLifecycle::shared().state()); });
    QObject::connect(&lifecycle(), &ApplicationLifecycle::didEnterBackground, m_observer.get(),
                     [&seen] { seen.push_back(ApplicationLifecycle::shared().state()); });
    lifecycle().moveTo(State::Active);
    lifecycle().moveTo(State::Background);
    EXPECT_EQ(seen, (std::vector<State>{State::Inactive, State::Background}));
    take();

    lifecycle().terminate();
    // The second terminate and the following moveTo emit nothing, so after termination further
    // moves are ignored.
    lifecycle().terminate();
    lifecycle().moveTo(State::Active);
    EXPECT_EQ(take(), QStringList{QStringLiteral("terminate")});
}

// The window's own events as the offscreen window system delivers them: showing a window gives it the focus,
// activating another window takes it away. Each step waits until the window system's events have moved the app.
TEST_F(ApplicationLifecycleTest, TheWindowsFocusMinimisingAndHidingMoveTheApp) {
    QWidget window;
    window.resize(320, 240);
    QWidget other;
    other.resize(100, 100);
    lifecycle().attach(&window);
    EXPECT_EQ(lifecycle().state(), State::Inactive) << "attaching a window not yet shown changes nothing";

    struct Step {
        const char* name;
        std::function<void()> act;
        State state;
        QStringList expected;
    };
    const QString resign = QStringLiteral("resign");
    const QString background = QStringLiteral("background");
    const QString foreground = QStringLiteral("foreground");
    const QString active = QStringLiteral("active");
    // Sent directly rather than through the window system, so the deactivation arrives while the
    // window is already minimised.
    auto deactivate = [&window] {
        // A minimised window may lose the focus after it went to the background: that changes nothing more.
        QEvent event(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(&window, &event);
    };
    // Steps run in order and each starts from the previous one's state, so the table is one path:
    // Active, Inactive, Active, Background, Background, Active, Background, Active.
    const std::vector<Step> steps = {
        {"shown and focused", [&] { window.show(); }, State::Active, {active}},
        {"another window takes the focus",
         [&] {
             other.show();
             other.activateWindow();
         },
         State::Inactive,
         {resign}},
        {"focus back", [&] { window.activateWindow(); }, State::Active, {active}},
        {"minimised", [&] { window.showMinimized(); }, State::Background, {resign, background}},
        {"focus lost while minimised", deactivate, State::Background, {}},
        {"restored",
         [&] {
             window.showNormal();
             window.activateWindow();
         },
         State::Active,
         {foreground, active}},
        // A desktop gives the focus to another window when this one is hidden; the offscreen one needs telling.
        {"hidden",
         [&] {
             window.hide();
             other.activateWindow();
         },
         State::Background,
         {resign, background}},
        {"shown again",
         [&] {
             window.show();
             window.activateWindow();
         },
         State::Active,
         {foreground, active}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // spinUntil runs the event loop until the state is reached, since offscreen events arrive
        // asynchronously. The drain then delivers anything still queued, so take() sees every
        // signal of the step.
        EXPECT_TRUE(testsupport::spinUntil([&] { return lifecycle().state() == step.state; }));
        testsupport::drainMainQueue();
        EXPECT_EQ(take(), step.expected);
    }
}

TEST_F(ApplicationLifecycleTest, TheApplicationsStateMovesTheAppToo) {
    QWidget window;
    lifecycle().attach(&window);
    // Starts Active so that the application-state change has a state to leave.
    lifecycle().moveTo(State::Active);
    take();
    // The platform reports the application hidden (a desktop's session locks, a phone-like shell suspends it).
    emit qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
    EXPECT_EQ(take(), (QStringList{QStringLiteral("resign"), QStringLiteral("background")}));
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(take(), QStringList{}) << "inactive does not bring a hidden app back";
    lifecycle().moveTo(State::Active);
    take();
    // From Active, the inactive application state gives a plain resign with no background.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(take(), QStringList{QStringLiteral("resign")});
}

}  // namespace
