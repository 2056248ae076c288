/*
 * Tests drive the redlining toolbar through touches on its buttons and check the effects on the
 * shared tool state, the object store, undo and redo, the button types reported to the delegate,
 * alerts and popovers. The ToolbarTest fixture from ToolbarTestSupport provides the toolbar,
 * window, delegate and store, and starts with four drawings; m_line is on page 3 and m_circle on
 * page 5. Helpers such as showTabletToolbar, touch, settle and objectCount drive it. Several tests
 * are table-driven, running one row per tool or placement under SCOPED_TRACE. The last test calls
 * the static stringFromButtonType without a fixture.
 */
#include "QVRedlining/QVRedliningGradientButton.h"
#include "QVRedlining/QVRedliningHelpViewController.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningLineStyleButton.h"
#include "QVRedlining/QVRedliningMenuViewController.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "QVRedlining/QVRedliningTextObject.h"
#include "QVRedlining/QVRedliningValueSlider.h"
#include "QVRedlining/RedliningLanguageSwitcher.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVRedlining/toolbar/ToolbarTestSupport.h"

#include <QLabel>
#include <QSignalSpy>

namespace toolbartest {
namespace {

using Menu = QVRedliningMenuViewController;
using ButtonGetter = QVRedliningGradientButton* (Menu::*)() const;

// A short name for the tool-state singleton that every test reads.
QVRedliningStateManager& state() {
    return QVRedliningStateManager::getInstance();
}

// One row per tool button: the getter that finds the button, the tag reported to the delegate, and
// the paint-mode, user-interaction and draw-type state expected after a touch.
struct ToolCase {
    const char* name;
    ButtonGetter button;
    int tag;
    bool paintMode;
    bool userInteraction;
    qint32 drawType;  // -1: not a drawing tool, the draw type stays
};

TEST_F(ToolbarTest, EachToolButtonSetsItsToolStateReportsItsTypeAndShowsTheActiveLook) {
    // The marker reports the same tag, 1005, as freehand but sets its own draw type, 1; rectangle
    // sets 3 and circle sets 2.
    const ToolCase cases[] = {
        {"select", &Menu::selectionButton, 1002, false, true, -1},
        {"navigate", &Menu::userInteractionButton, 1004, false, false, -1},
        {"freehand", &Menu::freehandButton, 1005, true, true, 0},
        {"marker", &Menu::markerButton, 1005, true, true, 1},
        {"rectangle", &Menu::rectButton, 1006, true, true, 3},
        {"circle", &Menu::circleButton, 1007, true, true, 2},
        {"text", &Menu::textButton, 1008, true, true, 4},
        {"image", &Menu::imgButton, 1009, true, true, 5},
    };
    showTabletToolbar();
    for (const ToolCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Start from the select tool with a selected drawing, which every tool button deselects.
        touch(m_toolbar->selectionButton());
        // Selected after the select button is touched, so the selection is still in place when the
        // row's button is pressed.
        store().selectRedliningObject(m_line);
        // Kept for rows with draw type −1: for select and navigate, the expected draw type is
        // whatever was set before the touch.
        const qint32 drawTypeBefore = state().getCurrentDrawType();
        m_delegate.types.clear();
        QVRedliningGradientButton* button = (m_toolbar->*row.button)();
        touch(button);
        EXPECT_EQ(m_delegate.types, QList<int>{row.tag});
        EXPECT_EQ(button->tag(), row.tag);
        EXPECT_EQ(state().getPaintMode(), row.paintMode);
        EXPECT_EQ(state().getUserInteraction(), row.userInteraction);
        EXPECT_EQ(state().getCurrentDrawType(), row.drawType < 0 ? drawTypeBefore : row.drawType);
        EXPECT_FALSE(store().isObjectSelected());
        EXPECT_EQ(m_toolbar->activeButton(), button);
        EXPECT_TRUE(button->active());
        EXPECT_EQ(button->borderWidth(), QVRedliningGradientButton::kActiveBorderWidth);
        // Counts active looks over all menu buttons; exactly one, the touched button, may carry
        // it.
        int activeLooks = 0;
        for (QVRedliningGradientButton* other : m_toolbar->menuButtons()) {
            activeLooks += other->active() ? 1 : 0;
        }
        EXPECT_EQ(activeLooks, 1);
    }
}

TEST_F(ToolbarTest, TheMarkerBringsItsOwnWidthAndOpacityAndLeavingItRestoresTheDefaults) {
    showTabletToolbar();
    // Freehand first, so the marker is reached from another drawing tool.
    touch(m_toolbar->freehandButton());
    touch(m_toolbar->markerButton());
    // The marker brings width 14 and alpha 0.4, and the line-style button shows the same values.
    EXPECT_EQ(state().getCurrentLineWidth(), 14.0);
    EXPECT_EQ(state().getCurrentAlphaValue(), 0.4);
    EXPECT_EQ(m_toolbar->lineStyleButton()->lineWidth(), 14.0);
    EXPECT_EQ(m_toolbar->lineStyleButton()->alphaValue(), 0.4);

    // Width 20 set while the marker is active is discarded: switching to rectangle restores width
    // 2.0 and alpha 1.0.
    state().setCurrentLineWidth(20.0);
    touch(m_toolbar->rectButton());
    EXPECT_EQ(state().getCurrentLineWidth(), 2.0);
    EXPECT_EQ(state().getCurrentAlphaValue(), 1.0);

    // The same tool again changes nothing, not even what the user set in between.
    state().setCurrentLineWidth(7.0);
    touch(m_toolbar->rectButton());
    EXPECT_EQ(state().getCurrentLineWidth(), 7.0);
    EXPECT_EQ(state().getCurrentDrawType(), QVRedliningStateManager::kDrawTypeRectangle);
}

TEST_F(ToolbarTest, ShowingTheToolbarResetsTheToolStateAndChoosesNavigation) {
    state().setCurrentDrawType(QVRedliningStateManager::kDrawTypeText);
    state().setCurrentColor(Qt::blue);
    state().setCurrentLineWidth(9.0);
    state().setPaintMode(true);
    // Showing the toolbar resets the tool state and picks navigation, so the delegate hears only
    // 1004 and the colour button shows red.
    showTabletToolbar();
    EXPECT_EQ(state().getCurrentDrawType(), 0);
    EXPECT_EQ(state().getCurrentColor(), QColor(Qt::red));
    EXPECT_EQ(state().getCurrentLineWidth(), 2.0);
    EXPECT_FALSE(state().getPaintMode());
    EXPECT_FALSE(state().getUserInteraction());
    EXPECT_EQ(m_toolbar->activeButton(), m_toolbar->userInteractionButton());
    EXPECT_TRUE(m_toolbar->userInteractionButton()->active());
    EXPECT_EQ(m_delegate.types, QList<int>{1004});
    EXPECT_EQ(m_toolbar->colorButton()->fillColor(), QColor(Qt::red));

    // Shown again after a colour was picked, the toolbar is back at red like the tool state.
    m_toolbar->colorPickerDidSelectColor(nullptr, QColor(Qt::green));
    ASSERT_EQ(m_toolbar->colorButton()->fillColor(), QColor(Qt::green));
    m_toolbar->beginAppearanceTransition(false, false);
    m_toolbar->endAppearanceTransition();
    m_toolbar->beginAppearanceTransition(true, false);
    m_toolbar->endAppearanceTransition();
    EXPECT_EQ(state().getCurrentColor(), QColor(Qt::red));
    EXPECT_EQ(m_toolbar->colorButton()->fillColor(), QColor(Qt::red));
}

struct PlacementCase {
    const char* name;
    ui::Idiom idiom;
    const char* layout;
};

TEST_F(ToolbarTest, PopoversOpenBesideTheBarTowardsThePage) {
    // A tablet in landscape puts the bar at the bottom, so popovers must end above it; a phone in
    // portrait puts it at the right, so popovers must end to its left.
    const PlacementCase cases[] = {
        {"bottom bar", ui::Idiom::Tablet, Menu::kLayoutLandscape},
        {"right bar", ui::Idiom::Phone, Menu::kLayoutPortrait},
    };
    for (const PlacementCase& row : cases) {
        SCOPED_TRACE(row.name);
        showToolbar(row.idiom, QString::fromLatin1(row.layout));
        // The bar's rectangle is mapped into window coordinates so that it can be compared with
        // each presented panel.
        const QRect bar(m_toolbar->view()->mapTo(m_window.get(), QPoint(0, 0)), m_toolbar->view()->size());
        // Colour picker and help are both opened, and the loop checks every panel that is
        // presented.
        touch(m_toolbar->colorButton());
        touch(m_toolbar->helpButton());
        for (ui::ViewController* shown : m_window->presentationHost()->presentedControllers()) {
            const QWidget* panel = m_window->presentationHost()->panelFor(shown);
            ASSERT_NE(panel, nullptr);
            const QRect frame(panel->mapTo(m_window.get(), QPoint(0, 0)), panel->size());
            EXPECT_FALSE(frame.intersects(bar)) << shown->metaObject()->className();
            EXPECT_TRUE(m_toolbar->isLandscapeLayout() ? frame.bottom() < bar.top() : frame.right() < bar.left());
        }
        // The window is dropped and events are settled so that the next row builds a fresh
        // toolbar.
        m_window.reset();
        settle();
    }
}

TEST_F(ToolbarTest, UndoAndRedoStepThroughTheStoreAndMarkChanges) {
    showTabletToolbar();
    // The removal goes straight through the store, leaving three drawings, and the undo button is
    // expected to reverse it.
    store().removeRedliningObject(m_line, 3);
    ASSERT_EQ(objectCount(), 3);

    touch(m_toolbar->undoButton());
    EXPECT_EQ(objectCount(), 4);
    EXPECT_TRUE(store().getRedliningObjectsForPage(3)->contains(m_line));
    EXPECT_TRUE(store().redliningHasUnsavedChanges());

    // The change flag is cleared so that any change marked by redo can be seen.
    store().setRedliningHasChanges(false);
    touch(m_toolbar->redoButton());
    EXPECT_EQ(objectCount(), 3);
    EXPECT_TRUE(store().redliningHasUnsavedChanges());

    // Nothing more to redo: only the default action runs.
    store().setRedliningHasChanges(false);
    m_delegate.types.clear();
    touch(m_toolbar->redoButton());
    EXPECT_EQ(objectCount(), 3);
    EXPECT_FALSE(store().redliningHasUnsavedChanges());
    // With nothing left to redo, only 1001 reaches the delegate, and user interaction stays on.
    EXPECT_EQ(m_delegate.types, QList<int>{1001});
    EXPECT_TRUE(state().getUserInteraction());

    // The only registered step is the removal: the first undo restores the drawing, and the second
    // finds nothing, so the count stays at 4.
    touch(m_toolbar->undoButton());
    EXPECT_EQ(objectCount(), 4);
    touch(m_toolbar->undoButton());
    EXPECT_EQ(objectCount(), 4);
}

TEST_F(ToolbarTest, UndoAndRedoShowHiddenDrawings) {
    showTabletToolbar();
    touch(m_toolbar->hideButton());
    ASSERT_TRUE(store().areRedliningObjectsHidden());
    touch(m_toolbar->undoButton());
    EXPECT_FALSE(store().areRedliningObjectsHidden());
    EXPECT_FALSE(m_line->isHidden());
}

TEST_F(ToolbarTest, DeleteRemovesTheSelectionAsOneUndoableStep) {
    showTabletToolbar();
    // Without a selection nothing happens, and nothing counts as a change.
    touch(m_toolbar->deleteButton());
    EXPECT_EQ(objectCount(), 4);
    EXPECT_FALSE(store().redliningHasUnsavedChanges());

    // Two drawings on different pages are selected; after deletion, page 5 has no list at all, so
    // the test expects nullptr there.
    store().selectRedliningObject(m_line);
    store().selectRedliningObject(m_circle);
    touch(m_toolbar->deleteButton());
    EXPECT_EQ(objectCount(), 2);
    EXPECT_FALSE(store().getRedliningObjectsForPage(3)->contains(m_line));
    EXPECT_EQ(store().getRedliningObjectsForPage(5), nullptr);
    EXPECT_TRUE(store().redliningHasUnsavedChanges());
    EXPECT_FALSE(store().isObjectSelected());

    // A single undo brings back both drawings, so the deletion counts as one step.
    touch(m_toolbar->undoButton());
    EXPECT_EQ(objectCount(), 4);
    EXPECT_TRUE(store().getRedliningObjectsForPage(5)->contains(m_circle));
}

TEST_F(ToolbarTest, DeleteAllAsksAndOnlyYesRemovesEverything) {
    showTabletToolbar();
    // The question appears as an alert titled "Redlining"; answering "No" leaves all four drawings
    // and no change mark.
    touch(m_toolbar->deleteAllButton());
    EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Redlining")});
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("No")));
    settle();
    EXPECT_EQ(objectCount(), 4);
    EXPECT_FALSE(store().redliningHasUnsavedChanges());

    touch(m_toolbar->deleteAllButton());
    // settle runs pending events, so the answer has taken effect before the drawings are counted.
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Yes")));
    settle();
    EXPECT_EQ(objectCount(), 0);
    EXPECT_TRUE(store().redliningHasUnsavedChanges());

    touch(m_toolbar->undoButton());
    EXPECT_EQ(objectCount(), 4);
}

TEST_F(ToolbarTest, TheDeleteAllQuestionSpeaksTheDocumentsLanguage) {
    // With German texts, the alert offers "Ja" and has no "Yes" button.
    RedliningLanguageSwitcher::setLanguage(QStringLiteral("de"));
    showTabletToolbar();
    touch(m_toolbar->deleteAllButton());
    EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Redlining")});
    EXPECT_FALSE(ui::testkit::pressAlertButton(QStringLiteral("Yes")));
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Ja")));
    settle();
    EXPECT_EQ(objectCount(), 0);
}

TEST_F(ToolbarTest, HideTogglesTheDrawingsAndShowsItsStateByItsImage) {
    showTabletToolbar();
    // While the drawings are hidden, the hide button shows the hidden image, and neither it nor
    // the navigation button looks active.
    touch(m_toolbar->hideButton());
    EXPECT_TRUE(store().areRedliningObjectsHidden());
    EXPECT_TRUE(m_line->isHidden());
    EXPECT_EQ(m_toolbar->hideButton()->imageName(), QString::fromLatin1(Menu::kHideImageHidden));
    EXPECT_FALSE(m_toolbar->hideButton()->active());
    EXPECT_FALSE(m_toolbar->userInteractionButton()->active());

    touch(m_toolbar->hideButton());
    EXPECT_FALSE(store().areRedliningObjectsHidden());
    EXPECT_FALSE(m_line->isHidden());
    EXPECT_EQ(m_toolbar->hideButton()->imageName(), QString::fromLatin1(Menu::kHideImageShown));

    // Hidden, then a drawing tool: the drawings come back and the hide button looks normal again.
    touch(m_toolbar->hideButton());
    touch(m_toolbar->freehandButton());
    EXPECT_FALSE(store().areRedliningObjectsHidden());
    EXPECT_FALSE(m_circle->isHidden());
    EXPECT_EQ(m_toolbar->hideButton()->imageName(), QString::fromLatin1(Menu::kHideImageShown));
    EXPECT_TRUE(m_toolbar->freehandButton()->active());
}

TEST_F(ToolbarTest, MailReportsItsTypeThenNavigation) {
    showTabletToolbar();
    touch(m_toolbar->freehandButton());
    m_delegate.types.clear();
    // Mail reports its own type, 1014, then 1004 as navigation becomes the active tool with paint
    // mode and user interaction off.
    touch(m_toolbar->mailButton());
    EXPECT_EQ(m_delegate.types, (QList<int>{1014, 1004}));
    EXPECT_EQ(m_toolbar->activeButton(), m_toolbar->userInteractionButton());
    EXPECT_FALSE(state().getPaintMode());
    EXPECT_FALSE(state().getUserInteraction());
}

TEST_F(ToolbarTest, ANewShapeOnAPageMakesTheSelectToolActive) {
    showTabletToolbar();
    touch(m_toolbar->circleButton());
    store().selectRedliningObject(m_circle);
    m_delegate.types.clear();
    // Unlike a touch on the select button, the posted event keeps the current selection while
    // making select the active tool.
    core::NotificationCenter::defaultCenter().post(QString::fromLatin1(Menu::kSetSelectionButtonActiveEvent));
    EXPECT_EQ(m_delegate.types, QList<int>{1002});
    EXPECT_EQ(m_toolbar->activeButton(), m_toolbar->selectionButton());
    EXPECT_FALSE(state().getPaintMode());
    EXPECT_TRUE(store().isObjectSelected());
}

TEST_F(ToolbarTest, HelpModeExplainsEveryButtonInsteadOfRunningIt) {
    showTabletToolbar();
    // Help mode opens a popover titled "Help" that stays up while the other buttons are touched.
    touch(m_toolbar->helpButton());
    ASSERT_TRUE(m_toolbar->helpMode());
    ASSERT_NE(m_toolbar->helpPopover(), nullptr);
    EXPECT_EQ(m_toolbar->helpPopover()->topViewController()->title(), QStringLiteral("Help"));

    store().selectRedliningObject(m_line);
    m_delegate.types.clear();
    // Covers every button except help itself; each touch shows that button's help text instead of
    // running its action.
    const QList<QVRedliningGradientButton*> buttons = {m_toolbar->undoButton(),
                                                       m_toolbar->redoButton(),
                                                       m_toolbar->selectionButton(),
                                                       m_toolbar->hideButton(),
                                                       m_toolbar->userInteractionButton(),
                                                       m_toolbar->freehandButton(),
                                                       m_toolbar->rectButton(),
                                                       m_toolbar->circleButton(),
                                                       m_toolbar->textButton(),
                                                       m_toolbar->imgButton(),
                                                       m_toolbar->colorButton(),
                                                       m_toolbar->lineStyleButton(),
                                                       m_toolbar->deleteButton(),
                                                       m_toolbar->deleteAllButton(),
                                                       m_toolbar->mailButton()};
    for (QVRedliningGradientButton* button : buttons) {
        SCOPED_TRACE(button->tag());
        touch(button);
        ASSERT_NE(m_toolbar->helpPopover(), nullptr);
        auto* help = qobject_cast<QVRedliningHelpViewController*>(m_toolbar->helpPopover()->topViewController());
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->buttonType(), button->tag());
        const QString name = RedliningLanguageSwitcher::helpNameForButtonType(button->tag());
        // The expected title and message are looked up with an empty alter text, so a missing key
        // gives an empty title, which the next check rejects.
        EXPECT_EQ(help->title(), RedliningLanguageSwitcher::get(QStringLiteral("HELP_") + name, {}));
        EXPECT_EQ(help->message(), RedliningLanguageSwitcher::get(QStringLiteral("HELP_TEXT_") + name, {}));
        EXPECT_FALSE(help->title().isEmpty());
        // Only the one help popover is up.
        EXPECT_EQ(presented().size(), 1) << presented().join(QStringLiteral("; ")).toStdString();
    }
    // After all those touches nothing ran: no type reached the delegate, the count and selection
    // are unchanged, no alert appeared, and nothing was hidden.
    EXPECT_TRUE(m_delegate.types.isEmpty());
    EXPECT_EQ(objectCount(), 4);
    EXPECT_TRUE(store().isObjectSelected());
    EXPECT_TRUE(ui::testkit::visibleAlerts().isEmpty());
    EXPECT_FALSE(store().areRedliningObjectsHidden());

    // Leaving help mode reports the help type 1015, and after that delete runs again and reports
    // 1012.
    touch(m_toolbar->helpButton());
    EXPECT_FALSE(m_toolbar->helpMode());
    EXPECT_FALSE(m_toolbar->helpButton()->active());
    touch(m_toolbar->deleteButton());
    EXPECT_EQ(m_delegate.types, (QList<int>{1015, 1012}));
}

TEST_F(ToolbarTest, ButtonsCarryTheirNamesAsToolTips) {
    RedliningLanguageSwitcher::setLanguage(QStringLiteral("de"));
    showTabletToolbar();
    // Tool tips use the current language's texts, here German.
    EXPECT_EQ(m_toolbar->undoButton()->toolTip(), QStringLiteral("Rückgängig"));
    EXPECT_EQ(m_toolbar->deleteAllButton()->toolTip(), QStringLiteral("Alle löschen"));
    EXPECT_EQ(m_toolbar->helpButton()->toolTip(), QStringLiteral("Hilfe"));
}

TEST_F(ToolbarTest, TheActiveBorderColourReachesEveryButtonAndTheActiveOneAtOnce) {
    showTabletToolbar();
    // The active navigation button shows the new colour at once, and every menu button stores it
    // for when it becomes active.
    m_toolbar->setButtonActiveBorderColor(QColor(0, 120, 200));
    EXPECT_EQ(m_toolbar->userInteractionButton()->borderColor(), QColor(0, 120, 200));
    for (QVRedliningGradientButton* button : m_toolbar->menuButtons()) {
        EXPECT_EQ(button->buttonActiveBorderColor(), QColor(0, 120, 200));
    }
}

TEST(ToolbarNames, ButtonTypesHaveTheirLogNames) {
    // Types 1013 and 1015 have no log name and print "undefined type", just like 999 and 1016,
    // which lie outside the range.
    const std::pair<int, const char*> names[] = {
        {1000, "kRLMenuButtonUndo"},
        {1001, "kRLMenuButtonRedo"},
        {1002, "kRLMenuButtonSelect"},
        {1003, "kRLMenuButtonHide"},
        {1004, "kRLMenuButtonUserInteraction"},
        {1005, "kRLMenuButtonFreehand"},
        {1006, "kRLMenuButtonRect"},
        {1007, "kRLMenuButtonCircle"},
        {1008, "kRLMenuButtonText"},
        {1009, "kRLMenuButtonImage"},
        {1010, "kRLMenuButtonColor"},
        {1011, "kRLMenuButtonLineStyle"},
        {1012, "kRLMenuButtonDelete"},
        {1013, "undefined type"},
        {1014, "kRLMenuButtonMail"},
        {1015, "undefined type"},
        {999, "undefined type"},
        {1016, "undefined type"},
    };
    for (const auto& [type, name] : names) {
        EXPECT_EQ(QVRedliningMenuViewController::stringFromButtonType(type), QString::fromLatin1(name)) << type;
    }
}

}  // namespace
}  // namespace toolbartest
