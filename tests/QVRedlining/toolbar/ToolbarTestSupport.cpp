/*
 * Implements the ToolbarTest fixture that the toolbar tests share. SetUp gives each test a fresh
 * container folder, a new PDF id, the default appearance, language and tool state, and four
 * redlining objects in the store with an empty undo history. showToolbar builds a window that
 * hosts the menu controller for a given idiom and layout. touch and settle drive taps and let
 * timers and queued work finish. TearDown closes the window, clears the selection and puts the
 * device back to a 1024x768 tablet.
 */
#include "tests/QVRedlining/toolbar/ToolbarTestSupport.h"

#include "QVRedlining/QVRedliningCircleObject.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "QVRedlining/QVRedliningTextObject.h"
#include "QVRedlining/RedliningLanguageSwitcher.h"
#include "platform/core/Container.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/support/TestSupport.h"

#include <QPainterPath>

namespace toolbartest {

namespace {

// Serves as both the object frame and the superlayer frame for every test object.
const QRectF kPageView(0, 0, 768, 994);

// Line is any redlining type that can be built from a QRectF. Its path is a single straight
// segment.
template <typename Line>
std::shared_ptr<Line> stroke(QPointF from, QPointF to) {
    auto object = std::make_shared<Line>(kPageView);
    object->setSuperLayerFrame(kPageView);
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    object->setPath(path);
    return object;
}

}  // namespace

void RecordingDelegate::didTouchButton(QVRedliningGradientButton* button, int buttonType) {
    EXPECT_NE(button, nullptr);
    types << buttonType;
}

void ToolbarTest::SetUp() {
    ui::testkit::useStableRendering();
    ui::Appearance::shared().resetToDefaults();
    RedliningLanguageSwitcher::setLanguage(QStringLiteral("en"));
    ASSERT_TRUE(m_folder.isValid());
    // An empty optional from setUp means the container was created.
    ASSERT_FALSE(core::Container::setUp(m_folder.filePath(QStringLiteral("container"))).has_value());
    // The static counter gives each test in the process its own PDF id, such as "toolbar1_user"
    // and then "toolbar2_user".
    static int counter = 0;
    store().setPDFID(QStringLiteral("toolbar%1_user").arg(++counter));
    store().showRedliningObjects();
    store().setRedliningHasChanges(false);
    QVRedliningStateManager::getInstance().resetToDefaultState();

    m_line = stroke<QVRedliningLineObject>({20, 20}, {300, 200});
    m_dashed = stroke<QVRedliningLineObject>({40, 400}, {500, 420});
    // Saving copies the live pattern into the saved one, so m_dashed starts dashed in both.
    m_dashed->setLineDashPattern({14.0, 7.0});
    m_dashed->saveLineDashPattern();
    m_circle = stroke<QVRedliningCircleObject>({100, 100}, {200, 180});
    m_text = std::make_shared<QVRedliningTextObject>(kPageView);
    store().addRedliningObject(m_line, 3);
    store().addRedliningObject(m_dashed, 3);
    store().addRedliningObject(m_text, 3);
    store().addRedliningObject(m_circle, 5);
    // What the page views registered while drawing these is not the toolbar's history.
    store().undoManager().removeAllActions();
}

void ToolbarTest::TearDown() {
    // The window goes first and events settle before the store and language are reset.
    m_window.reset();
    settle();
    store().deselectAllRedliningObjects();
    store().setPDFID(QStringLiteral("idle"));
    RedliningLanguageSwitcher::setLanguage(QStringLiteral("en"));
    // The device returns to a tablet whatever idiom showToolbar last set.
    ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
}

void ToolbarTest::showToolbar(ui::Idiom idiom, const QString& layoutName) {
    // A tablet gets 1024x768 and a phone gets 390x844.
    const QSize size = idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844);
    ui::Device::set(idiom, size);
    m_window = std::make_unique<ui::Window>();
    m_window->resize(size);
    m_host = new ui::ViewController;
    QPalette palette = m_host->view()->palette();
    // The grey host background gives the bar and its popovers a known colour to be painted over.
    palette.setColor(QPalette::Window, QColor(150, 150, 150));
    m_host->view()->setPalette(palette);
    m_host->view()->setAutoFillBackground(true);
    m_toolbar = new QVRedliningMenuViewController(layoutName);
    m_toolbar->setDelegate(&m_delegate);
    m_host->addChild(m_toolbar);
    QWidget* bar = m_toolbar->view();
    bar->setParent(m_host->view());
    const QSize barSize = m_toolbar->preferredBarSize();
    // Landscape centres the bar along the bottom edge: a 600-wide bar on a 1024 screen gets x 212.
    // Portrait centres it vertically on the right edge.
    if (m_toolbar->isLandscapeLayout()) {
        bar->setGeometry((size.width() - barSize.width()) / 2, size.height() - barSize.height(), barSize.width(),
                         barSize.height());
    } else {
        bar->setGeometry(size.width() - barSize.width(), (size.height() - barSize.height()) / 2, barSize.width(),
                         barSize.height());
    }
    m_window->setRootViewController(m_host);
    m_window->show();
    m_window->makeKey();
    settle();
}

void ToolbarTest::touch(QWidget* button) {
    // An ASSERT failure here returns only from touch, so the calling test carries on.
    ASSERT_NE(button, nullptr);
    ui::testkit::tap(button);
    settle();
}

void ToolbarTest::settle() {
    // The test clock advances first, then queued main-thread work is drained.
    ui::testkit::settle(m_clock);
    testsupport::drainMainQueue();
}

QStringList ToolbarTest::presented() const {
    // The toolbar presents from itself, a child of the screen, so the host's list is asked rather than the root's.
    QStringList lines;
    if (m_window) {
        for (ui::ViewController* shown : m_window->presentationHost()->presentedControllers()) {
            lines << QString::fromLatin1(shown->metaObject()->className());
        }
    }
    return lines;
}

int ToolbarTest::objectCount() const {
    const auto all = store().getRedliningObjects();
    // A null object list counts as zero.
    return all ? static_cast<int>(all->size()) : 0;
}

}  // namespace toolbartest
