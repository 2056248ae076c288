// A film on a page of the PDF screen shown full screen through the app's window, and back: the window's own state,
// what the PDF screen and the kit viewer are told, and the page, the drawings and the film as they were.
#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFRenderScheduler.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "app/viewer/FullScreenPlayerViewController.h"
#include "app/viewer/MediaPlayerView.h"
#include "app/viewer/ViewerAnnotations.h"
#include "platform/core/NotificationCenter.h"
#include "platform/device/MediaPlayer.h"
#include "tests/app/viewer/PdfScreenFixture.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWindow>

namespace pdfscreentest {
namespace {

class FullScreenFilmTest : public PDFViewControllerTest {
protected:
    void SetUp() override {
        PDFViewControllerTest::SetUp();
        QVPDFAnnotationURLMapper::setMapPath({});
        registerViewerAnnotationKinds();
        auto& center = core::NotificationCenter::defaultCenter();
        center.addObserver(&m_observer, QString::fromLatin1(device::MediaPlayer::kWillEnterFullScreenNotification),
                           [this](const core::Notification&) { ++m_entered; });
        center.addObserver(&m_observer, QString::fromLatin1(device::MediaPlayer::kDidExitFullScreenNotification),
                           [this](const core::Notification&) { ++m_exited; });
    }

    void TearDown() override {
        core::NotificationCenter::defaultCenter().removeObservers(&m_observer);
        PDFViewControllerTest::TearDown();
    }

    // The film document open at the tablet idiom on the film's page, the film started by its button and playing.
    void playFilmOnItsPage(QVPDFCDVideoAnnotation** video) {
        File* file = makeFilmDocument(88);
        ASSERT_TRUE(showPresented(kTablet, file));
        renders();
        viewer().scrollToPage(2);
        ui::testkit::settle(m_clock);
        renders();
        ASSERT_TRUE(testsupport::spinUntil([this] { return film() != nullptr; }));
        *video = film();
        click((*video)->btn());
        const QPointer<device::MediaPlayer> player((*video)->movieVC());
        ASSERT_TRUE(player);
        ASSERT_TRUE(testsupport::spinUntil([player] { return player->isPlaying(); }, std::chrono::seconds(20)))
            << (player->error() ? player->error()->logText().toStdString() : std::string());
    }

    // Waits for the film with the screen's clock running, as the app's clock would: a dismissal or a turn of the
    // pages still under way when a busy machine delivers the window's change late ends on that clock, and a wait
    // that held it still would wait for ever.
    bool waitForFilm(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return testsupport::spinUntil(
            [&] {
                settleAll();
                return done();
            },
            timeout);
    }

    QVPDFCDVideoAnnotation* film() { return filmOnPage(2); }
    static void click(QGraphicsItem* item) { clickItem(item); }

    bool windowIsFullScreen() const {
        return (m_window->windowState() & Qt::WindowFullScreen) && m_window->windowHandle() &&
               (m_window->windowHandle()->windowStates() & Qt::WindowFullScreen);
    }

    QObject m_observer;
    int m_entered = 0;
    int m_exited = 0;
};

TEST_F(FullScreenFilmTest, AFilmGoesFullScreenThroughTheWindowAndComesBackToItsPageAndDrawings) {
    QVPDFCDVideoAnnotation* video = nullptr;
    ASSERT_NO_FATAL_FAILURE(playFilmOnItsPage(&video));
    const QPointer<device::MediaPlayer> player(video->movieVC());
    ASSERT_TRUE(video->fullScreenButton() && video->fullScreenButton()->isVisible());
    const QString drawingId = QVRedliningObjectManager::getInstance().pdfID();
    ASSERT_FALSE(drawingId.isEmpty());
    const QSize windowSize = m_window->size();

    enum class Leave { Control, Escape, WindowManager };
    const struct {
        const char* name;
        Leave leave;
    } cases[] = {{"the player's control", Leave::Control},
                 {"Escape", Leave::Escape},
                 {"the window leaving full screen", Leave::WindowManager}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        click(video->fullScreenButton());
        ui::testkit::settle(m_clock);
        FullScreenPlayerViewController* cover = video->fullScreenViewController();
        ASSERT_TRUE(cover);
        EXPECT_TRUE(video->isFullScreen());
        EXPECT_TRUE(presents("FullScreenPlayerViewController"));
        // The window itself is full screen, and takes its screen.
        EXPECT_TRUE(windowIsFullScreen());
        const QSize screenSize = m_window->windowHandle()->screen()->geometry().size();
        EXPECT_TRUE(testsupport::spinUntil([&] { return m_window->size() == screenSize; }));
        ui::testkit::settle(m_clock);
        // The PDF screen and the kit viewer hold the document while the film covers them.
        EXPECT_EQ(m_entered, round);
        EXPECT_TRUE(screen().isPresentingViewController());
        EXPECT_FALSE(viewer().allowDealloc());
        EXPECT_TRUE(QVPDFDocument::getInstance().isOpen());
        // The same film plays on full screen.
        EXPECT_EQ(video->movieVC(), player.data());
        EXPECT_EQ(cover->playerView()->player(), player.data());
        const qint64 before = player->position();
        EXPECT_TRUE(waitForFilm([&] { return player->isPlaying() && player->position() > before; },
                                std::chrono::seconds(20)));
        if (round == 1) {
            grab(QStringLiteral("pdfscreen-tablet-film-fullscreen"));
        }

        switch (c.leave) {
            case Leave::Control:
                ASSERT_TRUE(cover->playerView()->leaveFullScreenButton()->isVisible());
                cover->playerView()->leaveFullScreenButton()->click();
                break;
            case Leave::Escape:
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : cover->view(),
                                Qt::Key_Escape);
                break;
            case Leave::WindowManager:
                m_window->setWindowState(m_window->windowState() & ~Qt::WindowFullScreen);
                break;
        }
        const qint64 left = player->position();
        ui::testkit::settle(m_clock);
        EXPECT_TRUE(testsupport::spinUntil([&] { return !video->fullScreenViewController(); }));
        EXPECT_FALSE(video->isFullScreen());
        EXPECT_FALSE(presents("FullScreenPlayerViewController"));
        EXPECT_FALSE(windowIsFullScreen());
        EXPECT_TRUE(testsupport::spinUntil([&] { return m_window->size() == windowSize; }));
        ui::testkit::settle(m_clock);
        EXPECT_EQ(m_exited, round);
        EXPECT_FALSE(screen().isPresentingViewController());
        EXPECT_TRUE(viewer().allowDealloc());
        // Page, drawings and film as they were: the film goes on in its place from where it left off.
        EXPECT_EQ(viewer().currentPage(), 2);
        EXPECT_TRUE(QVPDFDocument::getInstance().isOpen());
        EXPECT_EQ(QVRedliningObjectManager::getInstance().pdfID(), drawingId);
        EXPECT_EQ(film(), video);
        EXPECT_EQ(video->movieVC(), player.data());
        EXPECT_GE(player->position(), left);
        EXPECT_TRUE(waitForFilm([&] { return player->isPlaying(); }));
        EXPECT_TRUE(video->fullScreenButton()->isVisible());
    }
    grab(QStringLiteral("pdfscreen-tablet-film-back"));

    // Leaving the screen for good after the film closes the document as ever: nothing holds it any more.
    screen()._hideView();
    ui::testkit::settle(m_clock);
    EXPECT_FALSE(QVPDFDocument::getInstance().isOpen());
}

// A slow machine brings a second turn of the page (the window's own resize after the film's return from full
// screen) before the first one's end: the film that the first turn paused goes on once the turns are over.
TEST_F(FullScreenFilmTest, AFilmPausedByATurnGoesOnWhenASecondTurnBeginsBeforeTheFirstEnds) {
    QVPDFCDVideoAnnotation* video = nullptr;
    ASSERT_NO_FATAL_FAILURE(playFilmOnItsPage(&video));
    const QPointer<device::MediaPlayer> player(video->movieVC());

    const QSize windowSize = m_window->size();
    {
        // The turns' ends wait for their pages' renders, which wait here. The window manager makes the window full
        // screen and gives it back.
        const QVPDFRenderScheduler::Batch held;
        m_window->setWindowState(m_window->windowState() | Qt::WindowFullScreen);
        ASSERT_TRUE(testsupport::spinUntil([this, windowSize] { return m_window->size() != windowSize; }));
        ASSERT_TRUE(testsupport::spinUntil([player] { return !player->isPlaying(); }));
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowFullScreen);
        ASSERT_TRUE(testsupport::spinUntil([this, windowSize] { return m_window->size() == windowSize; }));
        ui::testkit::settle(m_clock);
    }
    renders();
    EXPECT_TRUE(waitForFilm([player] { return player->isPlaying(); }, std::chrono::seconds(20)));
    EXPECT_EQ(viewer().currentPage(), 2);
}

}  // namespace
}  // namespace pdfscreentest
