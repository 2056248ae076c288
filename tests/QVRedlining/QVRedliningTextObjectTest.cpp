/*
 * Tests drive a QVRedliningTextObject through the gestures, edits, transforms and undo steps a
 * user makes on one page rectangle in a graphics scene. Before each test the fixture resets the
 * shared tool state and installs a fresh undo manager on QVRedliningObject, and it takes both back
 * afterwards, so no settings or undo steps carry over between tests. Most tests build the object
 * with dragged(), which sets page and parent layer before sending the began, changed and ended
 * draw operations. They then set the text and end editing before checking frames, font size, hit
 * tests or undo. Where an undo step must close before the next edit, endOfEvent() first hands
 * control back to the event loop.
 */
#include "QVRedlining/QVRedliningStateManager.h"
#include "QVRedlining/QVRedliningTextObject.h"
#include "platform/core/UndoManager.h"
#include "tests/QVRedlining/PageViewSize.h"

#include <QCoreApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TextObjectTest : public ::testing::Test {
protected:
    // The tool state is reset before any object is made, so each new object starts from the
    // defaults, such as the red foreground the first test expects.
    void SetUp() override {
        QVRedliningStateManager::getInstance().resetToDefaultState();
        m_page = m_scene.addRect(kPageView);
        // Fifty levels is far more than the few steps any test here registers, so no step is
        // dropped from the stack.
        m_undo.setLevelsOfUndo(50);
        // The undo manager is set on QVRedliningObject rather than on one object, so every object
        // a test makes registers its steps with m_undo.
        QVRedliningObject::setUndoManager(&m_undo);
    }
    void TearDown() override {
        // Cleared before the fixture's members are destroyed, so nothing registers with m_undo
        // once it is gone.
        QVRedliningObject::setUndoManager(nullptr);
        QVRedliningStateManager::getInstance().resetToDefaultState();
    }

    // A box dragged from `from` to `to` (no changed step when they are equal and `withChange` is false).
    std::unique_ptr<QVRedliningTextObject> dragged(QPointF from, QPointF to, bool withChange = true) {
        // The page view rectangle given here is the reference size that scaleToFrame later
        // compares against; see the test with a page twice as wide.
        auto object = std::make_unique<QVRedliningTextObject>(kPageView);
        // Page and parent layer are set before the first gesture; the first test expects the
        // container to end up as a child of m_page.
        object->setRedliningPage(m_page);
        object->setParentLayer(m_page);
        object->performDrawOperation(from, QVRedliningObject::kGestureBegan);
        // With withChange false, the gesture is began and ended at one point, like a tap, which
        // the second test expects to leave a zero container frame.
        if (withChange) {
            object->performDrawOperation(to, QVRedliningObject::kGestureChanged);
        }
        object->performDrawOperation(to, QVRedliningObject::kGestureEnded);
        return object;
    }

    // What the user does in one event ends with it: the undo registry closes its step when control returns.
    static void endOfEvent() { QCoreApplication::processEvents(); }

    // Declared first, so it is destroyed last and still owns m_page while m_undo is torn down.
    QGraphicsScene m_scene;
    // Created by addRect, so the scene owns it; it serves both as redlining page and as parent
    // layer.
    QGraphicsRectItem* m_page = nullptr;
    core::UndoManager m_undo;
};

TEST_F(TextObjectTest, ADraggedBoxBecomesATextViewThatIsEditingAtOnce) {
    // Dragging up and to the left still gives a normalized box: x = min(300, 100) = 100, y =
    // min(200, 250) = 200, width 300 − 100 = 200, height 250 − 200 = 50.
    auto text = dragged({300, 200}, {100, 250});
    EXPECT_EQ(text->containerFrame(), QRectF(100, 200, 200, 50));
    EXPECT_EQ(text->frame(), QRectF(100, 200, 200, 50));
    EXPECT_TRUE(text->isEditing());
    EXPECT_EQ(text->containerItem()->parentItem(), m_page);
    // 14 is the starting font size, and the pinch and page-scale tests below compute from it.
    EXPECT_DOUBLE_EQ(text->fontSize(), 14.0);
    EXPECT_EQ(text->foregroundColor(), QColor(Qt::red));
    // Editing shows the selected look around the box.
    EXPECT_EQ(text->lineDashPattern(), (QList<qreal>{14, 7}));
    EXPECT_TRUE(text->hasPath());
}

TEST_F(TextObjectTest, ADragWithoutMovementEditsAnEmptyBoxThatFitsItsTextWhenEditingEnds) {
    // No changed step and the same start and end point: the box is empty, yet editing still
    // begins.
    auto text = dragged({300, 200}, {300, 200}, false);
    EXPECT_EQ(text->containerFrame(), QRectF(0, 0, 0, 0));
    EXPECT_TRUE(text->isEditing());
    // The spy is created after the drag, so it counts only the selection request that endEditing
    // emits.
    QSignalSpy selection(text.get(), &QVRedliningTextObject::selectionRequested);
    text->setTextViewText(QStringLiteral("Price list 2027"));
    text->endEditing();
    EXPECT_EQ(selection.size(), 1);
    // The fitted box keeps its origin at 0,0 and grows to the size of the text, so frame,
    // container frame and text rect all match it.
    const QRectF fitted = text->containerFrame();
    EXPECT_EQ(fitted.topLeft(), QPointF(0, 0));
    EXPECT_GT(fitted.width(), 50.0);
    EXPECT_GT(fitted.height(), 10.0);
    EXPECT_EQ(text->frame(), fitted);
    EXPECT_EQ(text->textRect(), fitted);
}

// Two editings, each closed by its own event, give two undo steps: the first undo restores
// "Meeting", redo restores the longer text, and two more undos go back to the empty text from
// before the first editing.
TEST_F(TextObjectTest, UndoGivesBackTheTextFromBeforeTheLastEditing) {
    auto text = dragged({100, 100}, {300, 150});
    text->setTextViewText(QStringLiteral("Meeting"));
    text->endEditing();
    endOfEvent();
    text->beginEditing();
    text->setTextViewText(QStringLiteral("Meeting on Friday"));
    text->endEditing();
    endOfEvent();

    ASSERT_TRUE(m_undo.canUndo());
    m_undo.undo();
    EXPECT_EQ(text->text(), QStringLiteral("Meeting"));
    m_undo.redo();
    EXPECT_EQ(text->text(), QStringLiteral("Meeting on Friday"));
    m_undo.undo();
    m_undo.undo();
    EXPECT_EQ(text->text(), QString());
}

TEST_F(TextObjectTest, APinchScalesTheFontFromTheSizeAtItsStart) {
    auto text = dragged({100, 100}, {300, 150});
    text->setTextViewText(QStringLiteral("Note"));
    text->endEditing();
    // A pinch step scales the size from its start, not from the last step: 14 × 1.5 = 21, then 14
    // × 1.2 = 16.8 rather than 21 × 1.2.
    text->scaleLayerWithFactor(1.5);
    EXPECT_DOUBLE_EQ(text->fontSize(), 21.0);
    text->scaleLayerWithFactor(1.2);  // still in the same pinch: from 14
    EXPECT_NEAR(text->fontSize(), 16.8, 1e-9);
    text->scaleLayerWithFactor(1.5);
    // Ending the pinch keeps 21 as the new base, so the next pinch gives 21 × 2.0 = 42.
    text->scaleDidFinshed();
    EXPECT_DOUBLE_EQ(text->lastFontSize(), 21.0);
    text->scaleLayerWithFactor(2.0);
    EXPECT_DOUBLE_EQ(text->fontSize(), 42.0);
    // The transform is untouched: the text is laid out anew, and the frame follows the container.
    EXPECT_EQ(text->affineTransform(), QTransform());
    EXPECT_EQ(text->frame(), text->containerFrame());
}

TEST_F(TextObjectTest, MovesAndRotationsKeepTheLayerAndTheContainerInStep) {
    auto text = dragged({100, 100}, {300, 150});
    text->setTextViewText(QStringLiteral("Note"));
    text->endEditing();
    const QRectF before = text->containerFrame();
    // The size is applied with its sign reversed: (−30, −40) moves the container by +30, +40.
    text->translateLayerWithSize(QSizeF(-30, -40));
    EXPECT_EQ(text->containerFrame(), before.translated(30, 40));
    EXPECT_EQ(text->frame(), text->containerFrame());
    text->rotateLayerWithRadians(0.4);
    EXPECT_EQ(text->containerTransform(), text->affineTransform());
    EXPECT_NEAR(text->rotation(), 0.4, 1e-6);
    text->rotateLayerWithRadiansFromIdentity(-0.2);
    EXPECT_EQ(text->containerTransform(), text->affineTransform());

    // A move undone and redone.
    m_undo.removeAllActions();
    // m_undo was emptied just before, so the single undo and redo below act only on this absolute
    // move.
    text->translateLayerWithSizeFromIdentity(QSizeF(5, 6));  // registers the absolute undo
    EXPECT_DOUBLE_EQ(text->transX(), 5.0);
    m_undo.undo();
    EXPECT_DOUBLE_EQ(text->transX(), 0.0);
    m_undo.redo();
    EXPECT_DOUBLE_EQ(text->transX(), 5.0);
}

TEST_F(TextObjectTest, ATextShownOnAPageTwiceAsWideIsDrawnAtTwiceTheSize) {
    // This object is made without a parent layer, and its page view is 500 × 700, half the size of
    // the frame it is later scaled to.
    auto text = std::make_unique<QVRedliningTextObject>(QRectF(0, 0, 500, 700));
    text->setRedliningPage(m_page);
    text->performDrawOperation({100, 50}, QVRedliningObject::kGestureBegan);
    text->performDrawOperation({200, 80}, QVRedliningObject::kGestureChanged);
    text->performDrawOperation({200, 80}, QVRedliningObject::kGestureEnded);
    text->setTextViewText(QStringLiteral("Twice"));
    text->endEditing();
    const QRectF before = text->containerFrame();

    // Twice the width: the font goes from 14 to 28 and the origin coordinates double, while the
    // frame still matches the container.
    text->scaleToFrame(QRectF(0, 0, 1000, 1400));

    EXPECT_DOUBLE_EQ(text->fontSize(), 28.0);
    EXPECT_DOUBLE_EQ(text->containerFrame().x(), before.x() * 2);
    EXPECT_DOUBLE_EQ(text->containerFrame().y(), before.y() * 2);
    EXPECT_EQ(text->frame(), text->containerFrame());
    EXPECT_EQ(text->scaleFrame(), QRectF(0, 0, 1000, 1400));
}

TEST_F(TextObjectTest, OnlyTheTextHitsAndWithPaintModeATouchEditsInstead) {
    auto text = dragged({100, 100}, {400, 300});
    text->setTextViewText(QStringLiteral("Hit me"));
    text->endEditing();
    const QRectF frame = text->containerFrame();
    // A point 2 units inside the top-left corner hits; points 3 units outside that corner or 10
    // beyond the bottom-right do not.
    EXPECT_TRUE(text->pathHitTest(frame.topLeft() + QPointF(2, 2)));
    EXPECT_FALSE(text->pathHitTest(frame.topLeft() - QPointF(3, 3)));
    EXPECT_FALSE(text->pathHitTest(frame.bottomRight() + QPointF(10, 10)));

    // In paint mode, the same touch inside the text reports no hit and starts editing instead.
    QVRedliningStateManager::getInstance().setPaintMode(true);
    EXPECT_FALSE(text->pathHitTest(frame.topLeft() + QPointF(2, 2)));
    EXPECT_TRUE(text->isEditing());
}

TEST_F(TextObjectTest, TurningTheDeviceEndsEditing) {
    auto text = dragged({100, 100}, {300, 150});
    QSignalSpy selection(text.get(), &QVRedliningTextObject::selectionRequested);
    // Ending the editing sends one selection request; a second call while not editing sends none.
    text->willRotateToNewInterfaceOrientation();
    EXPECT_FALSE(text->isEditing());
    EXPECT_EQ(selection.size(), 1);
    text->willRotateToNewInterfaceOrientation();  // not editing: nothing more
    EXPECT_EQ(selection.size(), 1);
}

TEST_F(TextObjectTest, HidingAndRemovingTakeTheTextAlong) {
    auto text = dragged({100, 100}, {300, 150});
    text->setTextViewText(QStringLiteral("Gone"));
    text->endEditing();
    // Hiding reaches both the first child of the container and the object's own item.
    text->setHidden(true);
    EXPECT_FALSE(text->containerItem()->childItems().first()->isVisible());
    EXPECT_FALSE(text->item()->isVisible());
    text->setHidden(false);
    EXPECT_TRUE(text->containerItem()->childItems().first()->isVisible());

    // Removed, the text leaves the page with its layer and is kept for an undo.
    text->removeRedliningObject();
    ASSERT_NE(text->containerItem(), nullptr);
    EXPECT_EQ(text->containerItem()->parentItem(), nullptr);
    EXPECT_EQ(text->containerItem()->scene(), nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Gone"));
    EXPECT_EQ(text->parentLayer(), nullptr);
    EXPECT_TRUE(m_page->childItems().isEmpty());
}

TEST_F(TextObjectTest, ColourChangesAreUndoneAndRedone) {
    auto text = dragged({100, 100}, {300, 150});
    text->endEditing();
    m_undo.removeAllActions();
    const QColor old = text->foregroundColor();
    // A fresh change: the caller registers the inverse, the setter only while undoing or redoing.
    QVRedliningTextObject* raw = text.get();
    // The closure captures the old colour, so undo restores it; redo works because the setter
    // registers its own inverse while the undo runs.
    m_undo.registerUndo(raw, [raw, old] { raw->setForegroundColorAnimated(old); });
    text->setForegroundColorAnimated(Qt::blue);
    EXPECT_EQ(text->foregroundColor(), QColor(Qt::blue));
    m_undo.undo();
    EXPECT_EQ(text->foregroundColor(), old);
    m_undo.redo();
    EXPECT_EQ(text->foregroundColor(), QColor(Qt::blue));
}

}  // namespace
