/*
 * Exercises AlertController through the shared AlertHost: building alerts with buttons and fields,
 * showing them over a test window, answering them by button, key, tap or code, and checking what
 * reaches the completion and the event handler. The fixture points the host's surface provider at
 * a fresh 768x576 widget and resets the host before and after each test, so alerts queued or left
 * open by one test do not carry into the next. Tests usually answer the alerts they show, and the
 * teardown reset covers those left open. Testkit helpers press buttons by title and list what is
 * presented or visible.
 */
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Device.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"

#include <QApplication>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using ui::AlertButtonStyle;
using ui::AlertController;
using ui::AlertHost;
using ui::AlertStyle;
namespace testkit = ui::testkit;

// Records what one completion delivered: how many times it ran, the last index it got and the
// field texts. index starts at -2 so an untouched Outcome differs from every index an alert
// reports and from -1, which buttonIndexForTitle returns for no match.
struct Outcome {
    int calls = 0;
    int index = -2;
    QStringList texts;
};

class AlertControllerTest : public ::testing::Test {
protected:
    // The provider lambda captures this and reads m_window only when an alert is shown, so
    // installing it before the window is created is harmless.
    void SetUp() override {
        testkit::useStableRendering();
        // Clears anything a previous test left shown or queued on the process-wide host before
        // this test's window exists.
        AlertHost::shared().reset();
        AlertHost::shared().setSurfaceProvider([this] { return m_window.get(); });
        m_window = std::make_unique<QWidget>();
        m_window->resize(768, 576);
        m_window->show();
    }
    // The host is reset and its provider cleared before the window is destroyed; posted deferred
    // deletes are then flushed so widgets scheduled with deleteLater are gone before the next test
    // starts.
    void TearDown() override {
        // Some tests switch the global device to a phone; restoring tablet 1024x768 here gives
        // every test the same starting idiom.
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        AlertHost::shared().reset();
        AlertHost::shared().setSurfaceProvider(nullptr);
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Every alert made here has Cancel at index 0 and OK at index 1, which is why tests expect 1
    // after pressing OK and 0 after Cancel or Escape. The completion writes through a raw pointer,
    // so the Outcome must outlive the alert's last answer.
    static std::shared_ptr<AlertController> makeAlert(const QString& title, Outcome* outcome) {
        auto alert = AlertController::create(title, QStringLiteral("Message of ") + title);
        alert->addButton(QStringLiteral("Cancel"), AlertButtonStyle::Cancel);
        alert->addButton(QStringLiteral("OK"));
        alert->setCompletion([outcome](int index, const QStringList& texts) {
            ++outcome->calls;
            outcome->index = index;
            outcome->texts = texts;
        });
        return alert;
    }

    // Sends only a key press, synchronously and straight to the target, so the result does not
    // depend on which widget has focus.
    static void sendKey(QWidget* target, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }

    // Owned by the fixture and created anew in every SetUp; the overlay of each shown alert is
    // expected to cover its rect.
    std::unique_ptr<QWidget> m_window;
};

// Indices follow the order of addButton. Only the first Cancel-styled button becomes the cancel
// button; the second is kept as Default. The default is 2, the plain "Keep", not Cancel or
// Destructive; a preferred index overrides it only while that button is enabled, so disabling 1
// falls back to 2.
TEST_F(AlertControllerTest, ButtonsAreIndexedInOrderAndOneCancelOnly) {
    auto alert = AlertController::create(QStringLiteral("T"), QString(), AlertStyle::Alert);
    EXPECT_EQ(alert->addButton(QStringLiteral("Cancel"), AlertButtonStyle::Cancel), 0);
    EXPECT_EQ(alert->addButton(QStringLiteral("Delete"), AlertButtonStyle::Destructive), 1);
    EXPECT_EQ(alert->addButton(QStringLiteral("Keep")), 2);
    EXPECT_EQ(alert->addButton(QStringLiteral("Other cancel"), AlertButtonStyle::Cancel), 3);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->buttonStyle(3), AlertButtonStyle::Default);
    EXPECT_EQ(alert->buttonIndexForTitle(QStringLiteral("Keep")), 2);
    EXPECT_EQ(alert->buttonIndexForTitle(QStringLiteral("None")), -1);
    EXPECT_EQ(alert->defaultButtonIndex(), 2);
    alert->setPreferredButtonIndex(1);
    EXPECT_EQ(alert->defaultButtonIndex(), 1);
    alert->setButtonEnabled(1, false);
    EXPECT_EQ(alert->defaultButtonIndex(), 2);
}

// Field texts reach the completion in field order, after editing, together with the pressed index;
// the tag is kept unchanged and the overlay covers the whole window. Once answered, the alert is
// hidden and nothing is listed as presented.
TEST_F(AlertControllerTest, FieldsTagAndCallbackReachTheCaller) {
    Outcome outcome;
    auto alert = makeAlert(QStringLiteral("Sign in"), &outcome);
    alert->setTag(42);
    alert->addTextField({QStringLiteral("anna"), QStringLiteral("Username"), false});
    alert->addTextField({QString(), QStringLiteral("Password"), true});
    alert->show();

    ASSERT_TRUE(alert->isVisible());
    QWidget* overlay = AlertHost::shared().currentAlertWidget();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->geometry(), m_window->rect());
    // findChildren returns the fields in creation order here, so edits[0] is the first field
    // added.
    const auto edits = overlay->findChildren<QLineEdit*>();
    ASSERT_EQ(edits.size(), 2);
    EXPECT_EQ(edits[0]->text(), QStringLiteral("anna"));
    EXPECT_EQ(edits[0]->placeholderText(), QStringLiteral("Username"));
    EXPECT_EQ(edits[0]->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(edits[1]->placeholderText(), QStringLiteral("Password"));
    EXPECT_EQ(edits[1]->echoMode(), QLineEdit::Password);
    edits[0]->setText(QStringLiteral("bob"));
    edits[1]->setText(QStringLiteral("secret"));

    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("OK")));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.index, 1);
    EXPECT_EQ(outcome.texts, (QStringList{QStringLiteral("bob"), QStringLiteral("secret")}));
    EXPECT_EQ(alert->tag(), 42);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(testkit::presented().isEmpty());
}

// Present events carry index -1. ButtonPressed is reported only for a press through the UI;
// dismissWithButtonIndex goes straight to WillDismiss and DidDismiss, yet still runs the
// completion, so calls reaches 2.
TEST_F(AlertControllerTest, EventsComeInOrderAndPressIsReportedOnlyForTheUser) {
    std::vector<std::pair<ui::AlertEvent, int>> events;
    Outcome outcome;
    auto alert = makeAlert(QStringLiteral("Events"), &outcome);
    alert->setEventHandler([&events](ui::AlertEvent event, int index) { events.emplace_back(event, index); });
    alert->show();
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Cancel")));
    const std::vector<std::pair<ui::AlertEvent, int>> pressed{{ui::AlertEvent::WillPresent, -1},
                                                              {ui::AlertEvent::DidPresent, -1},
                                                              {ui::AlertEvent::ButtonPressed, 0},
                                                              {ui::AlertEvent::WillDismiss, 0},
                                                              {ui::AlertEvent::DidDismiss, 0}};
    EXPECT_EQ(events, pressed);

    events.clear();
    // The same controller is shown a second time after its first answer; its handler and
    // completion stay attached.
    alert->show();
    alert->dismissWithButtonIndex(1);
    const std::vector<std::pair<ui::AlertEvent, int>> byCode{{ui::AlertEvent::WillPresent, -1},
                                                             {ui::AlertEvent::DidPresent, -1},
                                                             {ui::AlertEvent::WillDismiss, 1},
                                                             {ui::AlertEvent::DidDismiss, 1}};
    EXPECT_EQ(events, byCode);
    EXPECT_EQ(outcome.calls, 2);
    EXPECT_EQ(outcome.index, 1);
}

// A second show while one alert is visible queues it as pending instead of stacking a second
// overlay. Answering the first brings up the next, and the window still holds exactly one
// alertOverlay, so the first overlay is removed before or as the second appears.
TEST_F(AlertControllerTest, OnlyOneAlertIsVisibleAndTheNextWaits) {
    Outcome first;
    Outcome second;
    auto a = makeAlert(QStringLiteral("First"), &first);
    auto b = makeAlert(QStringLiteral("Second"), &second);
    a->show();
    b->show();
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
    EXPECT_TRUE(b->isPending());
    EXPECT_EQ(testkit::visibleAlerts(), QStringList{QStringLiteral("First")});
    EXPECT_EQ(m_window->findChildren<QWidget*>(QStringLiteral("alertOverlay")).size(), 1);

    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("OK")));
    EXPECT_EQ(first.index, 1);
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(testkit::presented(), QStringList{QStringLiteral("alert: Second")});
    EXPECT_EQ(m_window->findChildren<QWidget*>(QStringLiteral("alertOverlay")).size(), 1);

    // Dismissing a waiting alert takes it out of the queue and still reports to its caller.
    Outcome third;
    // c queues behind the visible b; dismissing it by code while waiting runs its completion with
    // index 0 and leaves b on screen with an empty queue.
    auto c = makeAlert(QStringLiteral("Third"), &third);
    c->show();
    c->dismissWithButtonIndex(0);
    EXPECT_EQ(third.calls, 1);
    EXPECT_EQ(third.index, 0);
    EXPECT_EQ(AlertHost::shared().queuedCount(), 0u);
    EXPECT_TRUE(b->isVisible());
}

// Return inside a text field presses the default button, OK at index 1, and the field's text is
// delivered; Escape presses the cancel button at index 0 on the reshown alert.
TEST_F(AlertControllerTest, ReturnPressesTheDefaultButtonAndEscapeCancels) {
    Outcome outcome;
    auto alert = makeAlert(QStringLiteral("Keys"), &outcome);
    alert->addTextField({QStringLiteral("x"), QString(), false});
    alert->show();
    QLineEdit* edit = AlertHost::shared().currentAlertWidget()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    sendKey(edit, Qt::Key_Return);
    EXPECT_EQ(outcome.index, 1);
    EXPECT_EQ(outcome.texts, QStringList{QStringLiteral("x")});

    alert->show();
    // The overlay is looked up again because the reshown alert gets its widget from the host anew.
    sendKey(AlertHost::shared().currentAlertWidget()->findChild<QLineEdit*>(), Qt::Key_Escape);
    EXPECT_EQ(outcome.calls, 2);
    EXPECT_EQ(outcome.index, 0);
}

// A button enabled or disabled by code while the alert is shown (an answer that arrived, a timer) changes on screen at
// once, without any typing.
TEST_F(AlertControllerTest, AButtonEnabledWhileShownChangesOnScreen) {
    Outcome outcome;
    auto alert = makeAlert(QStringLiteral("Upload"), &outcome);
    // Disabled before show, so the OK widget must start disabled.
    alert->setButtonEnabled(1, false);
    alert->show();
    QWidget* overlay = AlertHost::shared().currentAlertWidget();
    ASSERT_NE(overlay, nullptr);
    QPushButton* ok = nullptr;
    // The OK button is found by its text; if two buttons shared it, the last one found would be
    // used.
    for (QPushButton* button : overlay->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("OK")) {
            ok = button;
        }
    }
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(ok->isEnabled());
    // Changing enabled state on a visible alert is expected to reach the existing QPushButton
    // immediately, without rebuilding the overlay.
    alert->setButtonEnabled(1, true);
    EXPECT_TRUE(ok->isEnabled());
    alert->setButtonEnabled(1, false);
    EXPECT_FALSE(ok->isEnabled());
    // Answered so no visible alert is left for the teardown reset.
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Cancel")));
}

// A field's text set by code while the alert is shown appears in the field, and the buttons follow what the alert's
// handler decides about it, as they do for typed text.
TEST_F(AlertControllerTest, AFieldTextSetWhileShownAppearsInTheField) {
    // The OK button starts disabled and is re-enabled only by the event handler when field 0 has
    // text, so the test shows that setFieldText raises TextChanged like typing does, while field 1
    // keeps its own text.
    Outcome outcome;
    auto alert = makeAlert(QStringLiteral("Address"), &outcome);
    alert->addTextField({QString(), QStringLiteral("Mail address"), false});
    alert->addTextField({QStringLiteral("kept"), QString(), false});
    alert->setButtonEnabled(1, false);
    std::weak_ptr<AlertController> weak = alert;
    // A weak_ptr is captured because a shared_ptr stored in the alert's own handler would keep the
    // alert alive through itself.
    alert->setEventHandler([weak](ui::AlertEvent event, int) {
        if (const auto current = weak.lock(); current && event == ui::AlertEvent::TextChanged) {
            current->setButtonEnabled(1, !current->fieldTexts().at(0).isEmpty());
        }
    });
    alert->show();
    QWidget* overlay = AlertHost::shared().currentAlertWidget();
    ASSERT_NE(overlay, nullptr);
    const auto edits = overlay->findChildren<QLineEdit*>();
    ASSERT_EQ(edits.size(), 2);
    QPushButton* ok = nullptr;
    for (QPushButton* button : overlay->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("OK")) {
            ok = button;
        }
    }
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(ok->isEnabled());

    // Setting text by code updates the visible QLineEdit and fires TextChanged, which turns OK on;
    // the empty string then turns it off again.
    alert->setFieldText(0, QStringLiteral("kunde@example.org"));
    EXPECT_EQ(edits[0]->text(), QStringLiteral("kunde@example.org"));
    EXPECT_EQ(edits[1]->text(), QStringLiteral("kept"));
    EXPECT_TRUE(ok->isEnabled());
    alert->setFieldText(0, QString());
    EXPECT_TRUE(edits[0]->text().isEmpty());
    EXPECT_FALSE(ok->isEnabled());

    // Typing still reaches the alert.
    edits[0]->setText(QStringLiteral("typed@example.org"));
    EXPECT_EQ(alert->fieldTexts().at(0), QStringLiteral("typed@example.org"));
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("OK")));
    EXPECT_EQ(outcome.texts, (QStringList{QStringLiteral("typed@example.org"), QStringLiteral("kept")}));
}

// pressAlertButton returns false for a disabled button, and the alert stays visible with no
// completion call.
TEST_F(AlertControllerTest, DisabledButtonCannotBePressed) {
    Outcome outcome;
    auto alert = makeAlert(QStringLiteral("Disabled"), &outcome);
    alert->setButtonEnabled(1, false);
    alert->show();
    const auto buttons = AlertHost::shared().currentAlertWidget()->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    for (QPushButton* button : buttons) {
        EXPECT_EQ(button->isEnabled(), button->text() != QStringLiteral("OK"));
    }
    EXPECT_FALSE(testkit::pressAlertButton(QStringLiteral("OK")));
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(outcome.calls, 0);
}

// The cancel index is 2 even though Cancel was added last. With an empty title the presented list
// names the sheet "(untitled)". On a tablet the panel opens below its anchor with centres within 2
// px; a tap at (20, 500), away from the panel, answers with the cancel index and leaves nothing
// pending.
TEST_F(AlertControllerTest, ActionSheetReportsChoicesAndItsCancelIndex) {
    ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
    // The anchor is parented to m_window, which deletes it at teardown.
    auto* anchor = new QPushButton(QStringLiteral("Sort"), m_window.get());
    anchor->setGeometry(300, 10, 60, 30);
    anchor->show();

    Outcome outcome;
    auto sheet = AlertController::create(QString(), QString(), AlertStyle::ActionSheet);
    sheet->addButton(QStringLiteral("Mark as read"));
    sheet->addButton(QStringLiteral("Sort by title"));
    sheet->addButton(QStringLiteral("Cancel"), AlertButtonStyle::Cancel);
    sheet->setAnchor(anchor);
    sheet->setCompletion([&outcome](int index, const QStringList&) {
        ++outcome.calls;
        outcome.index = index;
    });
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);

    sheet->show();
    EXPECT_EQ(testkit::presented(), QStringList{QStringLiteral("sheet: (untitled)")});
    QWidget* panel = AlertHost::shared().currentAlertWidget()->findChild<QWidget*>(QStringLiteral("alertPanel"));
    ASSERT_NE(panel, nullptr);
    // It opens below its anchor, centred on it as far as the window allows.
    EXPECT_GT(panel->geometry().top(), anchor->geometry().bottom());
    EXPECT_NEAR(panel->geometry().center().x(), anchor->geometry().center().x(), 2);

    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Sort by title")));
    EXPECT_EQ(outcome.index, 1);

    // A tap beside the sheet cancels it.
    sheet->show();
    testkit::tapAt(m_window.get(), QPoint(20, 500));
    EXPECT_EQ(outcome.calls, 2);
    EXPECT_EQ(outcome.index, 2);
    EXPECT_FALSE(sheet->isPending());
}

// The other window is placed at m_window's screen origin, and the anchor sits in it at (330, 50).
// Because panel and anchor live in different top-level widgets, both positions are compared in
// global coordinates: centre x within 2 px, panel top below the anchor's centre.
TEST_F(AlertControllerTest, ASheetAnchoredInAnotherWindowOpensAtItsAnchorsPlaceOnScreen) {
    ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
    // The anchor lies in a window of its own (a page view shown alone, a window that was active before).
    QWidget other;
    other.setGeometry(m_window->mapToGlobal(QPoint(0, 0)).x(), m_window->mapToGlobal(QPoint(0, 0)).y(), 700, 300);
    auto* anchor = new QPushButton(QStringLiteral("Photo"), &other);
    anchor->setGeometry(330, 50, 60, 30);
    other.show();

    auto sheet = AlertController::create(QString(), QString(), AlertStyle::ActionSheet);
    sheet->addButton(QStringLiteral("Library"));
    sheet->addButton(QStringLiteral("Cancel"), AlertButtonStyle::Cancel);
    sheet->setAnchor(anchor);
    sheet->show();
    QWidget* panel = AlertHost::shared().currentAlertWidget()->findChild<QWidget*>(QStringLiteral("alertPanel"));
    ASSERT_NE(panel, nullptr);
    const QPoint anchorOnScreen = anchor->mapToGlobal(anchor->rect().center());
    EXPECT_NEAR(panel->mapToGlobal(panel->rect().center()).x(), anchorOnScreen.x(), 2);
    EXPECT_GT(panel->mapToGlobal(QPoint(0, 0)).y(), anchorOnScreen.y());
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Cancel")));
}

// On a phone the sheet spans the window width less 16 px and ends 8 px above the bottom: with
// 375x667 that is width 359 and bottom row 667 - 1 - 8 = 658. Escape sent to the overlay picks the
// cancel button, the fourth added, index 3.
TEST_F(AlertControllerTest, OnAPhoneTheSheetStandsAtTheBottom) {
    ui::Device::set(ui::Idiom::Phone, QSize(375, 667));
    m_window->resize(375, 667);
    Outcome outcome;
    auto sheet = AlertController::create(QString(), QString(), AlertStyle::ActionSheet);
    sheet->addButton(QStringLiteral("Download all"));
    sheet->addButton(QStringLiteral("Delete all"), AlertButtonStyle::Destructive);
    sheet->addButton(QStringLiteral("Filter"));
    sheet->addButton(QStringLiteral("Cancel"), AlertButtonStyle::Cancel);
    sheet->setCompletion([&outcome](int index, const QStringList&) { outcome.index = index; });
    sheet->show();
    QWidget* panel = AlertHost::shared().currentAlertWidget()->findChild<QWidget*>(QStringLiteral("alertPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry().bottom(), m_window->height() - 1 - 8);
    EXPECT_EQ(panel->geometry().width(), m_window->width() - 16);
    EXPECT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("action-sheet-phone")).isEmpty());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(AlertHost::shared().currentAlertWidget(), &escape);
    EXPECT_EQ(outcome.index, 3);
}

// A provider returning null leaves the alert without any widget, yet it still counts as shown and
// can be answered by title.
TEST_F(AlertControllerTest, WithoutASurfaceTheAlertIsStillAnswered) {
    AlertHost::shared().setSurfaceProvider([] { return static_cast<QWidget*>(nullptr); });
    Outcome outcome;
    auto alert = makeAlert(QStringLiteral("Headless"), &outcome);
    alert->show();
    EXPECT_EQ(AlertHost::shared().currentAlertWidget(), nullptr);
    EXPECT_TRUE(testkit::pressAlertButton(QStringLiteral("OK")));
    EXPECT_EQ(outcome.index, 1);
}

// Draws a white label over a coloured page, then an alert over both, and reads pixels from the
// saved PNG. The image size is the window size times its device pixel ratio; the corner pixel must
// be at least 40 lightness below the page colour because of the dimming layer, and a point 30 px
// above the centre, inside the panel, must exceed 200.
TEST_F(AlertControllerTest, ScreenshotOfADimmedAlertOverASheet) {
    m_window->setObjectName(QStringLiteral("page"));
    m_window->setStyleSheet(QStringLiteral("#page { background: #dde3ea; }"));
    auto* sheet = new QLabel(QStringLiteral("Document details"), m_window.get());
    sheet->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    sheet->setStyleSheet(QStringLiteral("background: white; padding: 16px; font-size: 17px;"));
    sheet->setGeometry(114, 40, 540, 536);
    sheet->show();

    Outcome outcome;
    auto alert = makeAlert(QStringLiteral("Forgot password"), &outcome);
    alert->addTextField({QStringLiteral("anna"), QStringLiteral("Username"), false});
    alert->show();

    const QString path = testkit::grabPng(m_window.get(), QStringLiteral("alert-over-page-sheet"));
    ASSERT_FALSE(path.isEmpty());
    const QImage image(path);
    ASSERT_EQ(image.size(), m_window->size() * m_window->devicePixelRatio());
    // The corner shows the window's background under the dimming layer: darker than the background itself.
    EXPECT_LT(QColor(image.pixel(2, 2)).lightness(), QColor(0xdd, 0xe3, 0xea).lightness() - 40);
    // The panel in the centre is light.
    EXPECT_GT(QColor(image.pixel(image.width() / 2, image.height() / 2 - 30)).lightness(), 200);
}

// Without an active window (the app in the background, or offscreen) the key window takes the alert; widgets drawn
// inside a graphics scene, which count as top-level widgets as well, never do.
TEST_F(AlertControllerTest, WithoutAnActiveWindowTheKeyWindowTakesTheAlert) {
    // Skipped when some window is active, since the test is about the case where none is.
    if (QApplication::activeWindow()) {
        GTEST_SKIP() << "a window is active";
    }
    // With no provider the host picks the target widget itself.
    AlertHost::shared().setSurfaceProvider(nullptr);
    QGraphicsScene scene;
    // Four labels embedded in a graphics scene become top-level proxied widgets; the alert must
    // not land on any of them.
    for (int i = 0; i < 4; ++i) {
        scene.addWidget(new QLabel(QStringLiteral("page %1").arg(i)));
    }
    QGraphicsView view(&scene);
    view.show();
    ui::Window window;
    window.resize(390, 844);
    window.setRootViewController(new ui::ViewController);
    window.show();
    window.makeKey();

    Outcome outcome;
    auto alert = makeAlert(QStringLiteral("Sync finished"), &outcome);
    alert->show();
    ASSERT_NE(AlertHost::shared().currentAlertWidget(), nullptr);
    // The overlay's parent is the key window's alert layer, not the graphics view nor a scene
    // widget.
    EXPECT_EQ(AlertHost::shared().currentAlertWidget()->parentWidget(), window.alertLayer());
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("OK")));
}

// The provider resolves the key window's alert layer at show time. The alert appears after the
// page sheet in the presented list, and answering it removes only the alert, so the presented
// controller stays.
TEST_F(AlertControllerTest, AlertStandsAbovePresentedControllersOnTheWindowsAlertLayer) {
    ui::Window window;
    window.resize(1024, 768);
    auto* root = new ui::ViewController;
    root->setTitle(QStringLiteral("Shelf"));
    window.setRootViewController(root);
    window.show();
    window.makeKey();
    auto* details = new ui::ViewController;
    details->setTitle(QStringLiteral("Details"));
    root->present(details, ui::PresentationStyle::PageSheet, false);
    AlertHost::shared().setSurfaceProvider([] {
        ui::Window* key = ui::Window::keyWindow();
        return key ? key->alertLayer() : nullptr;
    });

    Outcome outcome;
    auto alert = makeAlert(QStringLiteral("Reset sync"), &outcome);
    alert->show();
    EXPECT_EQ(testkit::presented(),
              (QStringList{QStringLiteral("presented: Details"), QStringLiteral("alert: Reset sync")}));
    ASSERT_NE(AlertHost::shared().currentAlertWidget(), nullptr);
    EXPECT_EQ(AlertHost::shared().currentAlertWidget()->parentWidget(), window.alertLayer());
    QWidget* panel = AlertHost::shared().currentAlertWidget()->findChild<QWidget*>(QStringLiteral("alertPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(testkit::grabPng(&window, QStringLiteral("alert-over-presented-page-sheet")).isEmpty());

    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Cancel")));
    EXPECT_EQ(outcome.index, 0);
    EXPECT_EQ(testkit::presented(), QStringList{QStringLiteral("presented: Details")});
}

}  // namespace

namespace {

// Alert texts often come from outside (server messages, push payloads): markup in them is shown as it stands,
// never rendered, so a message cannot load images or restyle the alert.
TEST_F(AlertControllerTest, TitleAndMessageAreShownAsPlainText) {
    // The message holds an image tag and a link; both labels must use plain text format and show
    // the message string unchanged.
    const QString title = QStringLiteral("<b>Bold</b> title");
    const QString message = QStringLiteral("<img src=\"file:///etc/hostname\"><a href=\"x\">link</a>");
    auto alert = AlertController::create(title, message);
    alert->addButton(QStringLiteral("OK"));
    alert->show();
    const auto titles = m_window->findChildren<QLabel*>(QStringLiteral("alertTitle"));
    const auto messages = m_window->findChildren<QLabel*>(QStringLiteral("alertMessage"));
    ASSERT_EQ(titles.size(), 1);
    ASSERT_EQ(messages.size(), 1);
    // The label text is streamed on failure so the offending label can be identified.
    for (QLabel* label : {titles.first(), messages.first()}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_EQ(messages.first()->text(), message);
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("OK")));
}

}  // namespace

namespace {

// A screen under an alert keeps its work safe first: the observer runs before the alert is on screen, once per alert
// as each comes from the queue, and no longer once its owner is gone.
TEST_F(AlertControllerTest, WillShowObserversRunBeforeEachAlertWhileTheirOwnerLives) {
    // The observer is tied to owner and runs when an alert reaches the screen, not when it is
    // queued: First triggers it at show, Second only after First is answered. After owner is
    // destroyed, showing Third adds nothing.
    auto owner = std::make_unique<QObject>();
    QStringList seen;
    AlertHost::shared().addWillShowObserver(owner.get(), [&seen] {
        const auto current = AlertHost::shared().currentAlert();
        seen.append(current ? current->title() : QString());
    });
    Outcome first;
    Outcome second;
    makeAlert(QStringLiteral("First"), &first)->show();
    makeAlert(QStringLiteral("Second"), &second)->show();
    EXPECT_EQ(seen, QStringList{QStringLiteral("First")}) << "a queued alert is not on screen yet";
    ASSERT_TRUE(AlertHost::shared().pressButton(QStringLiteral("OK")));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    ASSERT_TRUE(AlertHost::shared().pressButton(QStringLiteral("OK")));
    owner.reset();
    Outcome third;
    makeAlert(QStringLiteral("Third"), &third)->show();
    EXPECT_EQ(seen.size(), 2);
    // Third is still visible with no owner left; the host is reset here rather than leaving the
    // alert unanswered.
    AlertHost::shared().reset();
}

}  // namespace
