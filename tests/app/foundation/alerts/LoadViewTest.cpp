/*
 * Drives the loading overlay with a manual clock, so fades, spinner steps and removal happen only
 * when a test advances the clock. Each test builds overlays on a 600 by 400 parent widget through
 * the static constructors, then checks geometry, opacity and what is left on the clock. The
 * screenshot test also checks rendered pixels. The clock must outlive every overlay, which the
 * member order and TearDown ensure.
 */
#include "app/foundation/alerts/LoadView.h"
#include "platform/ui/testkit/TestKit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QListWidget>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using std::chrono::milliseconds;
namespace testkit = ui::testkit;

class LoadViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::useStableRendering();
        m_screen = std::make_unique<QWidget>();
        m_screen->resize(600, 400);
        m_screen->show();
    }

    // An overlay that another one replaced is deleted later and still holds the clock: delete it before the
    // fixture's clock goes, or a later test's event processing reaches a destroyed clock.
    void TearDown() override {
        m_screen.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Declared before m_screen so it is destroyed after it, since members are destroyed in reverse
    // order and the screen's overlays use the clock until they are gone.
    dispatch::ManualClock m_clock;
    std::unique_ptr<QWidget> m_screen;
};

TEST_F(LoadViewTest, FullOverlayStretchesWithItsParent) {
    // Unlike the small overlay, this one starts at alpha 1.0 with no fade and is animating at
    // once.
    LoadView* view = LoadView::initWithFrame(m_screen.get(), m_screen->rect(), m_clock);
    EXPECT_DOUBLE_EQ(LoadView::kBackgroundOpacity, 0.6);
    EXPECT_DOUBLE_EQ(view->alpha(), 1.0);
    EXPECT_TRUE(view->isAnimating());
    m_screen->resize(800, 500);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 800, 500));
    EXPECT_EQ(view->indicatorRect().center(), view->rect().center());
    EXPECT_EQ(view->indicatorRect().size(), QSize(37, 37));
}

TEST_F(LoadViewTest, SmallOverlayIsCentredAndFadesInOverThreeTenths) {
    LoadView* view = LoadView::showCentredIn(m_screen.get(), m_clock);
    // The box is centred at 100 by 100: x = (600 − 100) / 2 = 250 and y = (400 − 100) / 2 = 150.
    EXPECT_EQ(view->geometry(), QRect(250, 150, 100, 100));
    EXPECT_EQ(view->cornerRadius(), 15);
    EXPECT_DOUBLE_EQ(view->alpha(), 0.0);
    EXPECT_TRUE(view->isFading());

    // The fade is linear over 300 ms, so 150 ms gives 0.6 × 150 / 300 = 0.3. At 299 ms it is still
    // below its end, and only the last millisecond lands exactly on 0.6 and ends the fade.
    testkit::advance(m_clock, milliseconds(150));
    EXPECT_NEAR(view->alpha(), 0.3, 0.02);
    testkit::advance(m_clock, milliseconds(149));
    EXPECT_LT(view->alpha(), 0.6);
    EXPECT_TRUE(view->isFading());
    testkit::advance(m_clock, milliseconds(1));
    EXPECT_DOUBLE_EQ(view->alpha(), 0.6);
    EXPECT_FALSE(view->isFading());

    // Flexible margins: it stays centred, at its size, when the screen is resized.
    m_screen->resize(900, 700);
    // The new position is (900 − 100) / 2 = 400 and (700 − 100) / 2 = 300.
    EXPECT_EQ(view->geometry(), QRect(400, 300, 100, 100));
}

TEST_F(LoadViewTest, SpinnerTurnsWithTheClock) {
    LoadView* view = LoadView::showCentredIn(m_screen.get(), m_clock);
    const int start = view->spinnerStep();
    testkit::advance(m_clock, LoadView::kSpinnerStep * 3);
    // The spinner moves one spoke per kSpinnerStep and wraps at kSpinnerSpokes. After
    // stopAnimating, 500 ms more leave the step where it was.
    EXPECT_EQ(view->spinnerStep(), (start + 3) % LoadView::kSpinnerSpokes);
    view->stopAnimating();
    testkit::advance(m_clock, milliseconds(500));
    EXPECT_EQ(view->spinnerStep(), (start + 3) % LoadView::kSpinnerSpokes);
}

TEST_F(LoadViewTest, ShowingAgainReplacesTheEarlierOverlay) {
    QPointer<LoadView> first = LoadView::showCentredIn(m_screen.get(), m_clock);
    QPointer<LoadView> second = LoadView::showCentredIn(m_screen.get(), m_clock);
    // The replaced overlay is deleted later rather than at once; advancing by zero runs that
    // deletion before the pointers are checked.
    testkit::advance(m_clock, milliseconds(0));
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(m_screen->findChildren<LoadView*>().size(), 1);
}

TEST_F(LoadViewTest, HidingFadesOutThenRemoves) {
    QPointer<LoadView> view = LoadView::showCentredIn(m_screen.get(), m_clock);
    testkit::settle(m_clock);
    ASSERT_DOUBLE_EQ(view->alpha(), 0.6);
    // The overlay fades from 0.6 to 0 over 300 ms, is halfway at 0.3, and is deleted when the fade
    // ends.
    LoadView::hideAndRemove(view);
    testkit::advance(m_clock, milliseconds(150));
    ASSERT_FALSE(view.isNull());
    EXPECT_NEAR(view->alpha(), 0.3, 0.02);
    testkit::advance(m_clock, milliseconds(150));
    EXPECT_TRUE(view.isNull());
    // Nothing of the removed view is left on the clock.
    EXPECT_EQ(m_clock.pendingCount(), 0u);
}

TEST_F(LoadViewTest, ScreenshotOverAList) {
    auto* list = new QListWidget(m_screen.get());
    list->setGeometry(m_screen->rect());
    for (int row = 1; row <= 20; ++row) {
        list->addItem(QStringLiteral("Price list %1").arg(row));
    }
    list->show();
    LoadView* view = LoadView::showCentredIn(m_screen.get(), m_clock);
    testkit::settle(m_clock);
    ASSERT_DOUBLE_EQ(view->alpha(), 0.6);

    const QString path = testkit::grabPng(m_screen.get(), QStringLiteral("loadview-over-list"));
    ASSERT_FALSE(path.isEmpty());
    const QImage image(path);
    const qreal ratio = m_screen->devicePixelRatio();
    // Inside the overlay, away from the spinner, black at 0.6 x 0.6 darkens the white list to about 64 %.
    const QColor dimmed(image.pixel(int(260 * ratio), int(200 * ratio)));
    // 255 × (1 − 0.36) ≈ 163, with 12 levels of slack for rendering.
    EXPECT_NEAR(dimmed.red(), 255 * (1 - 0.36), 12);
    // Outside it the list is untouched.
    EXPECT_EQ(QColor(image.pixel(int(580 * ratio), int(390 * ratio))).red(), 255);
    EXPECT_TRUE(list->isVisible());

    LoadView* window = LoadView::coverWhole(m_screen.get(), m_clock);
    EXPECT_EQ(window->geometry(), m_screen->rect());
    ASSERT_FALSE(testkit::grabPng(m_screen.get(), QStringLiteral("loadview-over-window")).isEmpty());
}

}  // namespace
