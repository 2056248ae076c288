/*
 * Tests AlertManager, which shows alerts through the shared AlertHost and reports to an
 * AlertViewDelegate, and also AlertView's convenience constructors. Each test resets the host and
 * gives it a surface provider that returns no window, so alerts live only on the host and are
 * driven with the testkit's visibleAlerts and pressAlertButton. Rate limiting runs on a
 * ManualClock that moves only when a test advances it. A forced alert replaces any visible alert
 * by dismissing it with the cancel index. The rate-limited variant refuses new alerts for the
 * interval truncated to whole seconds: 2.7 gives two seconds, and the default 0.5 gives none.
 */
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/alerts/AlertView.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/testkit/TestKit.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Hears everything and answers the enable question only when told to.
class RecordingDelegate : public AlertViewDelegate {
public:
    // Each callback is appended in order, so the tests compare the whole sequence.
    QStringList events;
    // nullopt means the delegate gives no answer; it is set to false only in the test of the first
    // further button.
    std::optional<bool> enableFirstOther;

    void alertViewClickedButtonAtIndex(ui::AlertController&, int index) override {
        events << QStringLiteral("clicked %1").arg(index);
    }
    void willPresentAlertView(ui::AlertController&) override { events << QStringLiteral("willPresent"); }
    void didPresentAlertView(ui::AlertController&) override { events << QStringLiteral("didPresent"); }
    void alertViewWillDismissWithButtonIndex(ui::AlertController&, int index) override {
        events << QStringLiteral("willDismiss %1").arg(index);
    }
    void alertViewDidDismissWithButtonIndex(ui::AlertController&, int index) override {
        events << QStringLiteral("didDismiss %1").arg(index);
    }
    // With no answer the manager decides for itself and enables the button, as
    // FirstFurtherButtonIsEnabledUnlessTheDelegateSaysNo shows.
    std::optional<bool> alertViewShouldEnableFirstOtherButton(ui::AlertController&) override {
        return enableFirstOther;
    }
};

class AlertManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The host is a process-wide singleton, so it is reset before and after each test to keep
        // one test's alerts out of the next.
        ui::AlertHost::shared().reset();
        // No window: the manager's logic is checked on the host alone.
        ui::AlertHost::shared().setSurfaceProvider([] { return static_cast<QWidget*>(nullptr); });
    }
    void TearDown() override {
        ui::AlertHost::shared().reset();
        ui::AlertHost::shared().setSurfaceProvider(nullptr);
    }

    // Passed to every manager so its rate-limit timer is scheduled on this clock and fires only
    // when the test advances it.
    dispatch::ManualClock m_clock;
};

// The default interval is 0.5 seconds, yet a fresh manager can still show at once and runs no
// timer.
TEST_F(AlertManagerTest, DefaultsAndTheSharedInstance) {
    AlertManager manager(m_clock);
    EXPECT_TRUE(manager.shouldAutoDismissLastAlert());
    EXPECT_DOUBLE_EQ(manager.secondsBetweenAlerts(), 0.5);
    EXPECT_TRUE(manager.canShowAlert());
    EXPECT_FALSE(manager.timerActive());
    EXPECT_EQ(&AlertManager::sharedInstance(), &AlertManager::sharedInstance());
}

// The first alert sees its presentation and then a dismissal with index 0, its cancel button,
// without any click event; the manager's current alert and delegate move on to the second.
TEST_F(AlertManagerTest, ForcedAlertOverAVisibleOneDismissesItAsCancelled) {
    AlertManager manager(m_clock);
    auto first = std::make_shared<RecordingDelegate>();
    auto second = std::make_shared<RecordingDelegate>();
    auto a = manager.forceShowAlertWithTitle(QStringLiteral("One"), QStringLiteral("m"), first,
                                             QStringLiteral("Cancel"), {QStringLiteral("Retry")});
    auto b =
        manager.forceShowAlertWithTitle(QStringLiteral("Two"), QStringLiteral("m"), second, QStringLiteral("Dismiss"));
    EXPECT_EQ(first->events, (QStringList{QStringLiteral("willPresent"), QStringLiteral("didPresent"),
                                          QStringLiteral("willDismiss 0"), QStringLiteral("didDismiss 0")}));
    EXPECT_FALSE(a->isPending());
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(manager.currentAlert(), b);
    EXPECT_EQ(manager.alertViewDelegate(), second);
    EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Two")});
}

// received starts at -2 so that a completion never called stays distinct from every button index;
// the forced replacement calls it with the cancel index 0.
TEST_F(AlertManagerTest, ForcedDismissalReachesTheCompletionWithTheCancelIndex) {
    AlertManager manager(m_clock);
    auto a = manager.forceShowAlertWithTitle(QStringLiteral("One"), QString(), nullptr, QStringLiteral("Cancel"),
                                             {QStringLiteral("A"), QStringLiteral("B")});
    int received = -2;
    a->setCompletion([&received](int index, const QStringList&) { received = index; });
    manager.forceShowAlertWithTitle(QStringLiteral("Two"), QString(), nullptr, QStringLiteral("Ok"));
    EXPECT_EQ(received, 0);
}

// The cancel title takes index 0 and the further titles follow from 1 in the order given; with no
// further titles the alert has only the cancel button.
TEST_F(AlertManagerTest, ButtonsAreCancelFirstThenTheOthersInOrder) {
    AlertManager manager(m_clock);
    auto alert =
        manager.forceShowAlertWithTitle(QStringLiteral("T"), QStringLiteral("M"), nullptr, QStringLiteral("No"),
                                        {QStringLiteral("Yes"), QStringLiteral("Maybe")});
    ASSERT_EQ(alert->buttonCount(), 3);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->buttonTitle(1), QStringLiteral("Yes"));
    EXPECT_EQ(alert->buttonTitle(2), QStringLiteral("Maybe"));

    auto only =
        manager.forceShowAlertWithTitle(QStringLiteral("T"), QStringLiteral("M"), nullptr, QStringLiteral("Ok"));
    EXPECT_EQ(only->buttonCount(), 1);
    EXPECT_EQ(only->cancelButtonIndex(), 0);
}

// A press produces a click event before the dismissal pair, and all three carry the pressed index.
TEST_F(AlertManagerTest, PressedButtonIsForwardedToTheDelegate) {
    AlertManager manager(m_clock);
    auto delegate = std::make_shared<RecordingDelegate>();
    manager.forceShowAlertWithTitle(QStringLiteral("Logout"), QString(), delegate, QStringLiteral("No"),
                                    {QStringLiteral("Yes")});
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Yes")));
    EXPECT_EQ(delegate->events,
              (QStringList{QStringLiteral("willPresent"), QStringLiteral("didPresent"), QStringLiteral("clicked 1"),
                           QStringLiteral("willDismiss 1"), QStringLiteral("didDismiss 1")}));
}

// Only an explicit false from the delegate disables the first further button; the cancel button
// stays enabled either way.
TEST_F(AlertManagerTest, FirstFurtherButtonIsEnabledUnlessTheDelegateSaysNo) {
    AlertManager manager(m_clock);
    auto silent = std::make_shared<RecordingDelegate>();
    auto a = manager.forceShowAlertWithTitle(QStringLiteral("T"), QString(), silent, QStringLiteral("Cancel"),
                                             {QStringLiteral("Go")});
    EXPECT_TRUE(a->isButtonEnabled(1));

    auto refusing = std::make_shared<RecordingDelegate>();
    refusing->enableFirstOther = false;
    auto b = manager.forceShowAlertWithTitle(QStringLiteral("T"), QString(), refusing, QStringLiteral("Cancel"),
                                             {QStringLiteral("Go")});
    EXPECT_FALSE(b->isButtonEnabled(1));
    EXPECT_TRUE(b->isButtonEnabled(0));
}

// The default half second truncates to zero, so two back-to-back alerts both show and no timer
// starts.
TEST_F(AlertManagerTest, RateLimitedVariantOpensNoWindowUnderOneSecond) {
    AlertManager manager(m_clock);
    EXPECT_NE(manager.showAlertWithTitle(QStringLiteral("1"), QString(), nullptr, QStringLiteral("Ok")), nullptr);
    EXPECT_NE(manager.showAlertWithTitle(QStringLiteral("2"), QString(), nullptr, QStringLiteral("Ok")), nullptr);
    EXPECT_TRUE(manager.canShowAlert());
    EXPECT_FALSE(manager.timerActive());
}

// With 2.7 seconds the window is two seconds: at 1999 ms after the first alert a new one is still
// refused, and at 2000 ms it is allowed and the timer has ended.
TEST_F(AlertManagerTest, RateLimitedVariantSuppressesForWholeSeconds) {
    AlertManager manager(m_clock);
    manager.setSecondsBetweenAlerts(2.7);
    ASSERT_NE(manager.showAlertWithTitle(QStringLiteral("1"), QString(), nullptr, QStringLiteral("Ok")), nullptr);
    EXPECT_FALSE(manager.canShowAlert());
    EXPECT_TRUE(manager.timerActive());
    // A refused alert returns null and never reaches the host, which still shows only the first.
    EXPECT_EQ(manager.showAlertWithTitle(QStringLiteral("2"), QString(), nullptr, QStringLiteral("Ok")), nullptr);
    EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("1")});

    // Forced alerts ignore the window.
    EXPECT_NE(manager.forceShowAlertWithTitle(QStringLiteral("F"), QString(), nullptr, QStringLiteral("Ok")), nullptr);

    // The window is counted from the first alert; the forced alert shown in between does not
    // lengthen it.
    m_clock.advance(std::chrono::milliseconds(1999));
    EXPECT_FALSE(manager.canShowAlert());
    m_clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(manager.canShowAlert());
    EXPECT_FALSE(manager.timerActive());
    EXPECT_NE(manager.showAlertWithTitle(QStringLiteral("3"), QString(), nullptr, QStringLiteral("Ok")), nullptr);
}

// Setting the interval to 0 during a window opens it at once and removes the pending timer from
// the clock, as the zero pendingCount shows.
TEST_F(AlertManagerTest, ZeroSecondsEndsARunningWindowAtOnce) {
    AlertManager manager(m_clock);
    manager.setSecondsBetweenAlerts(5);
    manager.showAlertWithTitle(QStringLiteral("1"), QString(), nullptr, QStringLiteral("Ok"));
    ASSERT_FALSE(manager.canShowAlert());
    manager.setSecondsBetweenAlerts(0);
    EXPECT_TRUE(manager.canShowAlert());
    EXPECT_FALSE(manager.timerActive());
    EXPECT_EQ(m_clock.pendingCount(), 0u);
}

// initWithTitle has one overload for one further button and one for two; the block receives the
// pressed button's index, with cancel at 0 and further buttons from 1.
TEST_F(AlertManagerTest, AlertViewReportsThePressedIndexToItsBlock) {
    struct Case {
        QStringList further;
        QString press;
        int expected;
    };
    const std::vector<Case> cases{
        {{QStringLiteral("Accept")}, QStringLiteral("Cancel"), 0},
        {{QStringLiteral("Accept")}, QStringLiteral("Accept"), 1},
        {{QStringLiteral("First"), QStringLiteral("Second")}, QStringLiteral("Second"), 2},
    };
    for (const Case& c : cases) {
        int received = -1;
        auto block = [&received](int index) { received = index; };
        auto view = c.further.size() == 1
                        ? AlertView::initWithTitle(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("Cancel"),
                                                   c.further[0], block)
                        : AlertView::initWithTitle(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("Cancel"),
                                                   c.further[0], c.further[1], block);
        // buttonCount includes the cancel button, hence one more than the further titles.
        EXPECT_EQ(view->buttonCount(), 1 + c.further.size());
        view->show();
        ASSERT_TRUE(ui::testkit::pressAlertButton(c.press));
        EXPECT_EQ(received, c.expected) << c.press.toStdString();
    }
}

}  // namespace
