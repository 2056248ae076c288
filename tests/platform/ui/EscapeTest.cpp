// Escape on a desktop: it leaves the top presented screen the way the screen's own Cancel or Close does, a popover as
// a tap beside it does, and it never reaches past an alert. Real key presses through the window, at both idioms and
// in every presentation style.
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

namespace testkit = ui::testkit;

struct Idiom {
    const char* name;
    ui::Idiom idiom;
    QSize size;
};

const Idiom kIdioms[] = {{"tablet", ui::Idiom::Tablet, QSize(1024, 768)}, {"phone", ui::Idiom::Phone, QSize(390, 844)}};

struct Style {
    const char* name;
    ui::PresentationStyle style;
};

const Style kStyles[] = {{"full screen", ui::PresentationStyle::FullScreen},
                         {"page sheet", ui::PresentationStyle::PageSheet},
                         {"form sheet", ui::PresentationStyle::FormSheet},
                         {"popover", ui::PresentationStyle::Popover}};

// The screen below: a field that has the keyboard before anything is presented, and that swallows Escape itself as
// some screens do (an overlay closing on it), so a key that went to it would never reach the presentation.
class FieldScreen final : public ui::ViewController {
public:
    QLineEdit* field = nullptr;
    int escapes = 0;

protected:
    void loadView() override {
        auto* root = new QWidget;
        auto* layout = new QVBoxLayout(root);
        field = new EscapeEatingField(this);
        layout->addWidget(field);
        layout->addStretch();
        setView(root);
    }

private:
    class EscapeEatingField final : public QLineEdit {
    public:
        explicit EscapeEatingField(FieldScreen* owner) : m_owner(owner) {}

    protected:
        void keyPressEvent(QKeyEvent* event) override {
            if (event->key() == Qt::Key_Escape) {
                ++m_owner->escapes;
                event->accept();
                return;
            }
            QLineEdit::keyPressEvent(event);
        }

    private:
        FieldScreen* m_owner;
    };
};

// A screen with unsaved work: its Cancel asks before it leaves, and leaves on "Discard".
class EditorScreen final : public ui::ViewController {
public:
    explicit EditorScreen(bool withCancel) {
        if (withCancel) {
            cancel = new ui::BarButtonItem(QStringLiteral("Cancel"), this);
            cancel->setClosesScreen(true);
            cancel->setAction([this] { askBeforeLeaving(); });
            navigationItem()->setLeftBarButtonItem(cancel);
        }
        // A button that does not close the screen must not be taken for one that does.
        auto* save = new ui::BarButtonItem(QStringLiteral("Save"), this);
        save->setAction([this] { ++saves; });
        navigationItem()->setRightBarButtonItem(save);
    }
    QPointer<ui::BarButtonItem> cancel;
    int cancels = 0;
    int saves = 0;

protected:
    void loadView() override {
        auto* root = new QWidget;
        auto* layout = new QVBoxLayout(root);
        text = new QLineEdit(root);
        layout->addWidget(text);
        layout->addStretch();
        setView(root);
    }

public:
    QLineEdit* text = nullptr;

private:
    void askBeforeLeaving() {
        ++cancels;
        auto alert = ui::AlertController::create(QStringLiteral("Discard the changes?"), QString());
        alert->addButton(QStringLiteral("Keep editing"), ui::AlertButtonStyle::Cancel);
        alert->addButton(QStringLiteral("Discard"), ui::AlertButtonStyle::Destructive);
        QPointer<EditorScreen> self(this);
        alert->setCompletion([self](int index, const QStringList&) {
            if (self && index == 1) {
                self->dismiss(true);
            }
        });
        alert->show();
    }
};

class EscapeTest : public ::testing::Test {
protected:
    void TearDown() override {
        ui::AlertHost::shared().reset();
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
    }

    FieldScreen* showWindow(const Idiom& idiom) {
        ui::AlertHost::shared().reset();
        ui::Device::set(idiom.idiom, idiom.size);
        m_window = std::make_unique<ui::Window>();
        m_window->resize(idiom.size);
        auto* below = new FieldScreen;
        m_window->setRootViewController(below);
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        below->field->setFocus(Qt::MouseFocusReason);
        return below;
    }

    // A key as the keyboard gives it: to whatever has the focus in the active window.
    void press(Qt::Key key) {
        ASSERT_TRUE(m_window->isActiveWindow());
        QTest::keyClick(m_window->windowHandle(), key);
        settle();
    }

    // Transitions run on the system clock: wait until none is under way and what they queued has run.
    static void settle() {
        testsupport::drainMainQueue();
        EXPECT_TRUE(testsupport::spinUntil([] { return ui::Animation::runningCount() == 0; }));
        testsupport::drainMainQueue();
    }

    ui::NavigationController* presentEditor(ui::ViewController* below, EditorScreen* editor,
                                            ui::PresentationStyle style) {
        auto* stack = new ui::NavigationController(editor);
        if (style == ui::PresentationStyle::Popover) {
            stack->setPopoverSource(below->view(), QRect(40, 40, 10, 10));
        }
        below->present(stack, style, true);
        settle();
        return stack;
    }

    static bool presented(ui::ViewController* controller) {
        return controller && controller->presentingViewController();
    }

    std::unique_ptr<ui::Window> m_window;
};

// Escape goes to the top screen even while the field below had the keys; it runs the screen's own Cancel, which asks
// about the unsaved work exactly as a click on Cancel does: Escape again keeps editing, "Discard" leaves.
TEST_F(EscapeTest, EscapeLeavesThePresentedScreenAsItsCancelDoes) {
    for (const Idiom& idiom : kIdioms) {
        for (const Style& style : kStyles) {
            SCOPED_TRACE(std::string(idiom.name) + ", " + style.name);
            FieldScreen* below = showWindow(idiom);
            auto* editor = new EditorScreen(true);
            QPointer<ui::NavigationController> stack = presentEditor(below, editor, style.style);
            ASSERT_TRUE(presented(stack));

            press(Qt::Key_Escape);
            EXPECT_EQ(below->escapes, 0) << "the key went to the covered screen";
            EXPECT_EQ(editor->saves, 0);
            EXPECT_EQ(editor->cancels, 1) << "Escape is the screen's Cancel";
            EXPECT_EQ(testkit::visibleAlerts(), QStringList{QStringLiteral("Discard the changes?")});
            ASSERT_TRUE(presented(stack)) << "the question comes first";
            ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("escape-asks-") +
                                                              QString::fromLatin1(idiom.name) + QLatin1Char('-') +
                                                              QString::fromLatin1(style.name).replace(' ', '-'))
                             .isEmpty());

            // Escape answers the question with its cancel button: the user goes on editing.
            press(Qt::Key_Escape);
            EXPECT_TRUE(testkit::visibleAlerts().isEmpty());
            EXPECT_TRUE(presented(stack));
            EXPECT_EQ(editor->cancels, 1) << "the alert took the key, not the screen below it";

            // Typing goes on in the screen, then Escape asks again and "Discard" leaves.
            editor->text->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(m_window->windowHandle(), Qt::Key_A);
            QTest::keyClick(m_window->windowHandle(), Qt::Key_B);
            EXPECT_EQ(editor->text->text(), QStringLiteral("ab"));
            press(Qt::Key_Escape);
            EXPECT_EQ(editor->cancels, 2);
            ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Discard")));
            settle();
            EXPECT_TRUE(testsupport::spinUntil([&] { return !presented(stack); }));
            EXPECT_EQ(below->escapes, 0);
            EXPECT_EQ(QApplication::focusWidget(), below->field) << "the keys go back where they were";
        }
    }
}

// A screen without a way out (no Cancel, no Close) stays on Escape, and a disabled Cancel cannot be pressed with the
// key either; a popover without one goes as a tap beside it makes it go.
TEST_F(EscapeTest, AScreenWithoutAnEnabledCancelStaysOnEscape) {
    for (const Idiom& idiom : kIdioms) {
        SCOPED_TRACE(idiom.name);
        FieldScreen* below = showWindow(idiom);
        auto* bare = new EditorScreen(false);
        QPointer<ui::NavigationController> first = presentEditor(below, bare, ui::PresentationStyle::FullScreen);
        press(Qt::Key_Escape);
        EXPECT_TRUE(presented(first));
        EXPECT_EQ(bare->saves, 0);
        EXPECT_EQ(below->escapes, 0);

        auto* locked = new EditorScreen(true);
        // The screens go with their presentations: what they counted is read through guards.
        const QPointer<EditorScreen> lockedSeen(locked);
        locked->cancel->setEnabled(false);
        QPointer<ui::NavigationController> second = presentEditor(bare, locked, ui::PresentationStyle::FormSheet);
        press(Qt::Key_Escape);
        EXPECT_TRUE(presented(second));
        EXPECT_EQ(locked->cancels, 0);
        EXPECT_TRUE(testkit::visibleAlerts().isEmpty());
        locked->cancel->setEnabled(true);
        press(Qt::Key_Escape);
        EXPECT_EQ(locked->cancels, 1);
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Discard")));
        settle();
        EXPECT_FALSE(presented(second));

        auto* list = new EditorScreen(false);
        const QPointer<EditorScreen> listSeen(list);
        QPointer<ui::NavigationController> popover = presentEditor(bare, list, ui::PresentationStyle::Popover);
        press(Qt::Key_Escape);
        EXPECT_FALSE(presented(popover));
        EXPECT_TRUE(presented(first));
        EXPECT_EQ(bare->saves + (lockedSeen ? lockedSeen->saves : 0) + (listSeen ? listSeen->saves : 0), 0);
        EXPECT_EQ(below->escapes, 0);
    }
}

// A screen pushed onto a presented stack (the document's outline over the document) leaves on Escape as a click on
// its back button does; one that hides its back button stays, as does the stack's first screen without a way out.
TEST_F(EscapeTest, AScreenPushedOntoAPresentedStackGoesBackOnEscape) {
    for (const Idiom& idiom : kIdioms) {
        for (const bool hidesBack : {false, true}) {
            SCOPED_TRACE(std::string(idiom.name) + (hidesBack ? ", back button hidden" : ", back button shown"));
            FieldScreen* below = showWindow(idiom);
            auto* first = new EditorScreen(false);
            QPointer<ui::NavigationController> stack = presentEditor(below, first, ui::PresentationStyle::FullScreen);
            auto* pushed = new EditorScreen(false);
            pushed->navigationItem()->setHidesBackButton(hidesBack);
            stack->pushViewController(pushed, false);
            settle();
            ASSERT_EQ(stack->viewControllers().size(), 2);

            press(Qt::Key_Escape);
            EXPECT_EQ(stack->viewControllers().size(), hidesBack ? 2 : 1);
            EXPECT_TRUE(presented(stack));
            press(Qt::Key_Escape);
            EXPECT_TRUE(presented(stack)) << "the first screen has no way out";
            EXPECT_EQ(below->escapes, 0);
        }
    }
}

// A screen presented while an alert shows lies below the alert: the alert is what a click meets and what has the
// keys, so Escape answers the alert and leaves the new screen alone; once the alert is gone the keys are the new
// screen's, and Escape leaves it through its Cancel.
TEST_F(EscapeTest, AScreenPresentedUnderAnAlertLeavesTheAlertOnTopWithTheKeys) {
    for (const Idiom& idiom : kIdioms) {
        for (const Style& style : kStyles) {
            SCOPED_TRACE(std::string(idiom.name) + ", " + style.name);
            FieldScreen* below = showWindow(idiom);
            int answered = -1;
            auto alert = ui::AlertController::create(QStringLiteral("Server maintenance"),
                                                     QStringLiteral("Please try again later."));
            alert->addButton(QStringLiteral("Ok"), ui::AlertButtonStyle::Cancel);
            alert->setCompletion([&answered](int index, const QStringList&) { answered = index; });
            alert->show();
            QWidget* alertWidget = ui::AlertHost::shared().currentAlertWidget();
            ASSERT_NE(alertWidget, nullptr);

            auto* editor = new EditorScreen(true);
            QPointer<ui::NavigationController> stack = presentEditor(below, editor, style.style);
            // The screen's view takes the focus as some do when they appear.
            editor->text->setFocus(Qt::OtherFocusReason);

            const QPoint middle = m_window->rect().center();
            QWidget* hit = m_window->childAt(middle);
            EXPECT_TRUE(hit == alertWidget || alertWidget->isAncestorOf(hit))
                << "under the pointer: " << (hit ? hit->metaObject()->className() : "nothing");
            QWidget* focus = QApplication::focusWidget();
            EXPECT_TRUE(focus == alertWidget || alertWidget->isAncestorOf(focus))
                << "the focus is on " << (focus ? focus->metaObject()->className() : "nothing");
            ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("escape-alert-over-") +
                                                              QString::fromLatin1(idiom.name) + QLatin1Char('-') +
                                                              QString::fromLatin1(style.name).replace(' ', '-'))
                             .isEmpty());

            press(Qt::Key_Escape);
            EXPECT_EQ(answered, 0) << "Escape answers the alert";
            EXPECT_TRUE(presented(stack)) << "and leaves the screen under it";
            EXPECT_EQ(editor->cancels, 0);
            EXPECT_EQ(below->escapes, 0);

            focus = QApplication::focusWidget();
            EXPECT_TRUE(focus && stack->view()->isAncestorOf(focus))
                << "the keys go to the screen the alert covered: "
                << (focus ? focus->metaObject()->className() : "nothing");
            press(Qt::Key_Escape);
            EXPECT_EQ(editor->cancels, 1);
            EXPECT_EQ(below->escapes, 0);
            ui::AlertHost::shared().reset();
        }
    }
}

// Escape on an alert or a sheet does what a click beside its panel does: a sheet goes, through its Cancel button where
// it has one and without any button where it has none (a menu of choices only); an alert, which a click beside leaves
// alone, goes only through its Cancel button. Real key presses and clicks through the window, at both idioms.
TEST_F(EscapeTest, EscapeOnAnAlertOrSheetDoesWhatAClickBesideItDoes) {
    struct Case {
        const char* name;
        ui::AlertStyle style;
        bool withCancel;
        bool closesOnClickBeside;
        bool closesOnEscape;
        int answer;  // the button index reported when it closes
    };
    const Case cases[] = {
        {"sheet with Cancel", ui::AlertStyle::ActionSheet, true, true, true, 2},
        {"sheet without Cancel", ui::AlertStyle::ActionSheet, false, true, true, -1},
        {"alert with Cancel", ui::AlertStyle::Alert, true, false, true, 2},
        {"alert without Cancel", ui::AlertStyle::Alert, false, false, false, -1},
    };
    enum class Way { ClickBeside, Escape };
    for (const Idiom& idiom : kIdioms) {
        for (const Case& test : cases) {
            for (const Way way : {Way::ClickBeside, Way::Escape}) {
                SCOPED_TRACE(std::string(idiom.name) + ", " + test.name +
                             (way == Way::Escape ? ", Escape" : ", click beside"));
                FieldScreen* below = showWindow(idiom);
                int answered = -100;
                auto alert = ui::AlertController::create(QStringLiteral("Share"), QString(), test.style);
                alert->addButton(QStringLiteral("Mail"));
                alert->addButton(QStringLiteral("Open in"));
                if (test.withCancel) {
                    alert->addButton(QStringLiteral("Cancel"), ui::AlertButtonStyle::Cancel);
                }
                alert->setCompletion([&answered](int index, const QStringList&) { answered = index; });
                alert->show();
                settle();
                ASSERT_EQ(testkit::visibleAlerts().size(), 1);
                if (way == Way::Escape) {
                    press(Qt::Key_Escape);
                } else {
                    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
                    settle();
                }
                const bool closes = way == Way::Escape ? test.closesOnEscape : test.closesOnClickBeside;
                EXPECT_EQ(testkit::visibleAlerts().isEmpty(), closes);
                EXPECT_EQ(answered, closes ? test.answer : -100);
                EXPECT_EQ(below->escapes, 0) << "the key went past the alert";
                if (!closes) {
                    ui::AlertHost::shared().reset();
                }
            }
        }
    }
}

}  // namespace
