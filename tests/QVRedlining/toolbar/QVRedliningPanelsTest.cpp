/*
 * Tests the colour picker view on its own with synthetic drags, then the toolbar's colour,
 * line-style and help panels through the ToolbarTest fixture, and ends with a screenshot pass over
 * idioms and languages. The picker tests send press, move and release sequences through
 * dragThrough, then check the field or strip state, the HSV values and what the delegate was told.
 * The toolbar tests check that each panel change reaches the shared state manager, the selected
 * objects and the toolbar's own buttons. They also check that undo and redo treat a whole panel
 * session as one step. The language setting is process-wide, so any test that changes it sets it
 * back to "en".
 */
#include "QVRedlining/QVColorPickerView.h"
#include "QVRedlining/QVRedliningGradientButton.h"
#include "QVRedlining/QVRedliningHelpViewController.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningLineStyleButton.h"
#include "QVRedlining/QVRedliningLineStyleViewController.h"
#include "QVRedlining/QVRedliningMenuViewController.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "QVRedlining/QVRedliningTextObject.h"
#include "QVRedlining/QVRedliningValueSlider.h"
#include "QVRedlining/RedliningLanguageSwitcher.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVRedlining/toolbar/ToolbarTestSupport.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

namespace toolbartest {
namespace {

// Every toolbar test reads this singleton, and ToolbarTest::SetUp resets it to defaults so tool
// state set by one test does not leak into the next.
QVRedliningStateManager& panelState() {
    return QVRedliningStateManager::getInstance();
}

// Keeps every reported colour in order, so a test can count the reports and read the latest one.
class RecordingPicker : public QVColorPickerDelegate {
public:
    // Each call appends one entry, so the list length equals the number of reports the picker
    // made.
    void colorPickerDidSelectColor(QVColorPickerView* picker, const QColor& color) override {
        EXPECT_NE(picker, nullptr);
        colors << color;
    }
    QList<QColor> colors;
};

// A whole touch: press, the moves, release, each as the window system would deliver it.
void dragThrough(QWidget* widget, const QList<QPoint>& points) {
    // The list must not be empty, since first() and last() are read. A single point gives a press
    // and a release at the same spot with no moves in between.
    QTest::mousePress(widget, Qt::LeftButton, {}, points.first());
    for (qsizetype i = 1; i < points.size(); ++i) {
        // The move is built by hand so that its buttons mask carries Qt::LeftButton, as a move
        // with the button held down would.
        QMouseEvent move(QEvent::MouseMove, points[i], widget->mapToGlobal(points[i]), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, {}, points.last());
}

// The 200x200 view has a 40-wide hue strip on the right, so the field spans x 0 to 160. At hue 0,
// saturation 1 and brightness 1, the field marker sits at the field's top-right corner (160, 0).
// The 12x24 hue marker is centred on y 0, which gives a top of -12.
TEST(ColorPicker, StartsAtPureRedAndReportsEveryMovement) {
    QVColorPickerView picker(QRect(0, 0, 200, 200));
    EXPECT_EQ(picker.currentColor(), QColor::fromHsvF(0, 1, 1));
    EXPECT_EQ(picker.hueStripFrame(), QRect(160, 0, 40, 200));
    EXPECT_EQ(picker.hueIndicatorFrame(), QRect(159, -12, 12, 24));
    EXPECT_EQ(picker.fieldIndicatorCenter(), QPointF(160, 0));
    RecordingPicker delegate;
    picker.setDelegate(&delegate);
    dragThrough(&picker, {{50, 50}, {60, 60}, {70, 70}, {80, 100}});
    // One press plus three moves gives four reports, so the release itself reports nothing.
    ASSERT_EQ(delegate.colors.size(), 4);
    EXPECT_EQ(picker.state(), QVColorPickerView::kStateField);
    // Saturation is x over the full 200 width, not the 160-wide field: 80/200 = 0.4. Brightness is
    // 1 - 100/200 = 0.5.
    EXPECT_DOUBLE_EQ(picker.saturation(), 80.0 / 200.0);
    EXPECT_DOUBLE_EQ(picker.brightness(), 1.0 - 100.0 / 200.0);
    EXPECT_EQ(picker.fieldIndicatorCenter(), QPointF(80, 100));
    EXPECT_EQ(delegate.colors.last(), QColor::fromHsvF(0, 0.4f, 0.5f));
    // The reported colours are fully opaque throughout the drag.
    for (const QColor& color : delegate.colors) {
        EXPECT_EQ(color.alphaF(), 1.0f);
    }
}

// The press at x 180 lands in the strip, so the whole drag stays in hue mode even after it moves
// left over the field. The last y of 260 is clamped to 200, and the marker top becomes 200 - 12 =
// 188.
TEST(ColorPicker, AStripDragKeepsChangingTheHueWithTheRowClampedToTheStrip) {
    QVColorPickerView picker(QRect(0, 0, 200, 200));
    RecordingPicker delegate;
    picker.setDelegate(&delegate);
    dragThrough(&picker, {{180, 100}, {100, 150}, {20, 260}});
    EXPECT_EQ(picker.state(), QVColorPickerView::kStateHue);
    EXPECT_EQ(picker.hueLocation(), 200);
    EXPECT_EQ(picker.hueIndicatorFrame(), QRect(159, 188, 12, 24));
    // The strip runs from red through every hue back to red.
    EXPECT_NEAR(picker.hueForLocationInGradient(0), 0.0, 0.01);
    // Hue is location over 200, so 100 maps to 0.5 and 50 maps to 0.25.
    EXPECT_NEAR(picker.hueForLocationInGradient(100), 0.5, 0.01);
    EXPECT_NEAR(picker.hueForLocationInGradient(50), 0.25, 0.01);
    // One press and two moves give three reports.
    EXPECT_EQ(delegate.colors.size(), 3);
    // Saturation and brightness were not touched.
    EXPECT_EQ(picker.saturation(), 1.0);
    EXPECT_EQ(picker.brightness(), 1.0);

    // A single press above the view clamps y from -30 to 0.
    dragThrough(&picker, {{180, -30}});
    EXPECT_EQ(picker.hueLocation(), 0);
}

// A drag that starts in the field keeps field mode even when it moves over the strip. Its x is
// then not held to the field's 160 width: 190/200 = 0.95.
TEST(ColorPicker, AFieldDragThatCrossesIntoTheStripStaysInTheField) {
    QVColorPickerView picker(QRect(0, 0, 200, 200));
    RecordingPicker delegate;
    picker.setDelegate(&delegate);
    dragThrough(&picker, {{100, 100}, {190, 20}});
    EXPECT_EQ(picker.state(), QVColorPickerView::kStateField);
    EXPECT_DOUBLE_EQ(picker.saturation(), 190.0 / 200.0);
    EXPECT_EQ(picker.hue(), 0.0);
    // Just left of the strip the saturation stays below 1.
    dragThrough(&picker, {{158, 100}});
    EXPECT_EQ(picker.state(), QVColorPickerView::kStateField);
    EXPECT_NEAR(picker.saturation(), 159.0 / 200.0, 0.01);
    // Dragged out of the view, the reported colour stays a valid one.
    dragThrough(&picker, {{100, 100}, {-40, 260}});
    EXPECT_TRUE(delegate.colors.last().isValid());
    // An x of -40 gives saturation 0 and a y of 260 gives brightness 0. With hue still 0, the
    // result is black.
    EXPECT_EQ(delegate.colors.last(), QColor::fromHsvF(0, 0, 0));
}

// Only m_line and m_text are selected, so m_dashed must keep its stroke colour while each picked
// colour is written to the selection, the tool state and the colour button.
TEST_F(ToolbarTest, PickedColoursGoToTheToolStateTheSelectionAndTheButtonsAndUndoAsOne) {
    showTabletToolbar();
    store().selectRedliningObject(m_line);
    store().selectRedliningObject(m_text);
    const QColor lineBefore = m_line->strokeColor();
    const QColor textBefore = m_text->foregroundColor();
    touch(m_toolbar->colorButton());
    ASSERT_NE(m_toolbar->colorPicker(), nullptr);
    // Opening the colour panel presents exactly one controller on the host.
    EXPECT_EQ(presented().size(), 1);
    EXPECT_EQ(m_toolbar->colorPopover()->presentingViewController() != nullptr, true);
    // The popover's frame takes a point on each side.
    EXPECT_GE(m_toolbar->colorPicker()->width(), 196);
    EXPECT_EQ(m_toolbar->colorPicker()->width(), m_toolbar->colorPicker()->height());

    // x 180 is in the strip, and y 66 is about a third of the way down it, which is a green hue.
    dragThrough(m_toolbar->colorPicker(), {{180, 66}});            // a green hue
    // The field drag ends at x 150 and y 30, giving high saturation and high brightness.
    dragThrough(m_toolbar->colorPicker(), {{20, 20}, {150, 30}});  // strong and bright
    const QColor picked = panelState().getCurrentColor();
    EXPECT_NE(picked, QColor(Qt::red));
    EXPECT_GT(picked.greenF(), picked.redF());
    EXPECT_EQ(m_line->strokeColor(), picked);
    EXPECT_EQ(m_text->foregroundColor(), picked);
    EXPECT_EQ(m_toolbar->colorButton()->fillColor(), picked);
    EXPECT_EQ(m_dashed->strokeColor(), lineBefore);

    ui::ViewController* popover = m_toolbar->colorPopover();
    // The panel is closed before undoing, and undo is checked after closing.
    popover->dismiss(false);
    settle();

    // However often a colour was picked, one undo gives back the colours from when the panel opened.
    touch(m_toolbar->undoButton());
    EXPECT_EQ(m_line->strokeColor(), lineBefore);
    EXPECT_EQ(m_text->foregroundColor(), textBefore);
    touch(m_toolbar->redoButton());
    EXPECT_EQ(m_line->strokeColor(), picked);

    // The popover is made once and kept.
    touch(m_toolbar->colorButton());
    EXPECT_EQ(m_toolbar->colorPopover(), popover);
    EXPECT_EQ(presented().size(), 1);
}

// The marker tool's reset state is width 14 and alpha 0.4. The panel's sliders and preview buttons
// read these values when the panel opens.
TEST_F(ToolbarTest, TheLineStylePanelShowsTheToolStateAndWritesIt) {
    showTabletToolbar();
    touch(m_toolbar->markerButton());
    touch(m_toolbar->lineStyleButton());
    QVRedliningLineStyleViewController* panel = m_toolbar->lineStylePopover();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->preferredContentSize(), QSize(250, 165));
    // The dashed preview always shows the pattern {14, 7}, and the plain line preview has no
    // pattern.
    EXPECT_EQ(panel->widthSlider()->doubleValue(), 14.0);
    EXPECT_NEAR(panel->alphaSlider()->doubleValue(), 0.4, 1e-9);
    EXPECT_EQ(panel->lineButton()->lineWidth(), 14.0);
    EXPECT_TRUE(panel->lineButton()->getLineDashPattern().isEmpty());
    EXPECT_EQ(panel->dashedLineButton()->getLineDashPattern(), (QList<qreal>{14.0, 7.0}));
    EXPECT_EQ(panel->widthLabel()->text(), QStringLiteral("Width:"));
    EXPECT_EQ(panel->alphaLabel()->text(), QStringLiteral("Alpha:"));

    // Setting a slider writes the state manager, the panel's preview button and the toolbar's
    // line-style button in one go.
    panel->widthSlider()->setDoubleValue(6.0);
    EXPECT_EQ(panelState().getCurrentLineWidth(), 6.0);
    EXPECT_EQ(panel->lineButton()->lineWidth(), 6.0);
    EXPECT_EQ(m_toolbar->lineStyleButton()->lineWidth(), 6.0);
    panel->alphaSlider()->setDoubleValue(0.7);
    EXPECT_NEAR(panelState().getCurrentAlphaValue(), 0.7, 1e-9);
    EXPECT_NEAR(m_toolbar->lineStyleButton()->alphaValue(), 0.7, 1e-9);
    // The dashed button sets the tool's pattern, and the line button clears it again.
    touch(panel->dashedLineButton());
    EXPECT_EQ(panelState().getCurrentLineDashPattern(), (QList<qreal>{14.0, 7.0}));
    EXPECT_EQ(m_toolbar->lineStyleButton()->getLineDashPattern(), (QList<qreal>{14.0, 7.0}));
    touch(panel->lineButton());
    EXPECT_TRUE(panelState().getCurrentLineDashPattern().isEmpty());
}

// Selection mode with m_line and m_text selected. The style changes must reach m_line but not the
// unselected m_dashed, which keeps width 2.0.
TEST_F(ToolbarTest, ANewLineStyleReachesTheSelectedLinesAndUndoesAsOneStep) {
    showTabletToolbar();
    touch(m_toolbar->selectionButton());
    store().selectRedliningObject(m_line);
    store().selectRedliningObject(m_text);
    touch(m_toolbar->lineStyleButton());
    QVRedliningLineStyleViewController* panel = m_toolbar->lineStylePopover();
    ASSERT_NE(panel, nullptr);
    // The dash pattern is written to both the saved pattern and the live pattern of the selected
    // line.
    touch(panel->dashedLineButton());
    EXPECT_EQ(m_line->savedLineDashPattern(), (QList<qreal>{14.0, 7.0}));
    EXPECT_EQ(m_line->lineDashPattern(), (QList<qreal>{14.0, 7.0}));
    panel->widthSlider()->setDoubleValue(8.0);
    panel->alphaSlider()->setDoubleValue(0.5);
    EXPECT_EQ(m_line->lineWidth(), 8.0);
    // Alpha is applied to the line as its layer opacity.
    EXPECT_NEAR(m_line->layerOpacity(), 0.5, 1e-6);
    EXPECT_EQ(m_dashed->lineWidth(), 2.0);
    panel->dismiss(false);
    settle();

    // A single undo rolls back width, opacity and the saved pattern together.
    touch(m_toolbar->undoButton());
    EXPECT_EQ(m_line->lineWidth(), 2.0);
    EXPECT_NEAR(m_line->layerOpacity(), 1.0, 1e-6);
    EXPECT_TRUE(m_line->savedLineDashPattern().isEmpty());
    // The live pattern is checked only after deselecting all objects, when it is expected to be
    // empty like the saved one.
    store().deselectAllRedliningObjects();
    EXPECT_TRUE(m_line->lineDashPattern().isEmpty());

    touch(m_toolbar->redoButton());
    EXPECT_EQ(m_line->lineWidth(), 8.0);
    EXPECT_EQ(m_line->savedLineDashPattern(), (QList<qreal>{14.0, 7.0}));
}

// The value bubble exists only between press and release, and it shows the value to one decimal
// place.
TEST_F(ToolbarTest, ASliderShowsItsValueWhileItIsDragged) {
    showTabletToolbar();
    touch(m_toolbar->lineStyleButton());
    QVRedliningValueSlider* slider = m_toolbar->lineStylePopover()->widthSlider();
    EXPECT_EQ(slider->valueBubble(), nullptr);
    QList<double> widths;
    // Records every value the slider emits during the drag.
    QObject::connect(slider, &QVRedliningValueSlider::doubleValueChanged, [&widths](double value) { widths << value; });
    // The touch runs along the slider's vertical middle, from x 8 towards the right end in steps
    // of 20.
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(8, y));
    ASSERT_NE(slider->valueBubble(), nullptr);
    for (int x = 20; x <= slider->width() - 8; x += 20) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), slider->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &move);
    }
    EXPECT_EQ(slider->valueBubble()->text(), QString::number(slider->doubleValue(), 'f', 1));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() - 8, y));
    EXPECT_EQ(slider->valueBubble(), nullptr);
    // At least three value changes are expected, and the last one must be what the state manager
    // holds.
    EXPECT_GE(widths.size(), 3);
    EXPECT_EQ(panelState().getCurrentLineWidth(), slider->doubleValue());
    EXPECT_GT(panelState().getCurrentLineWidth(), 20.0);
}

// Help controllers are built from button type numbers. Type 1000 takes its title from the
// HELP_UNDO key in the current language.
TEST(HelpScreen, TakesTheButtonsTextsAndFitsThePopoverToThem) {
    RedliningLanguageSwitcher::setLanguage(QStringLiteral("en"));
    QVRedliningHelpViewController undo(1000);
    EXPECT_EQ(undo.title(), RedliningLanguageSwitcher::get(QStringLiteral("HELP_UNDO"), {}));
    EXPECT_FALSE(undo.message().isEmpty());
    const QSize size = undo.contentSizeForViewInPopover();
    EXPECT_LE(size.width(), 320);
    EXPECT_LE(size.height(), 320);
    // The label sits 10 points in from the top left, and the content size adds 10 on every side.
    // For example, a 200x80 label gives 220x100.
    EXPECT_EQ(undo.label()->geometry().topLeft(), QPoint(10, 10));
    EXPECT_EQ(size, undo.label()->size() + QSize(20, 20));
    EXPECT_EQ(undo.preferredContentSize(), size);

    // Type 1016 has neither title nor message, so its popover stays short.
    QVRedliningHelpViewController other(1016);
    EXPECT_TRUE(other.title().isEmpty());
    EXPECT_TRUE(other.message().isEmpty());
    EXPECT_LE(other.contentSizeForViewInPopover().height(), 40);

    // A language without a folder shows the placeholders.
    RedliningLanguageSwitcher::setLanguage(QStringLiteral("xx"));
    QVRedliningHelpViewController missing(1015);
    EXPECT_EQ(missing.title(), QStringLiteral("MISSING_TITLE"));
    EXPECT_EQ(missing.message(), QStringLiteral("MISSING_DESCRIPTION"));
    // The language is restored because it is a process-wide setting that later tests rely on.
    RedliningLanguageSwitcher::setLanguage(QStringLiteral("en"));
}

// --- Screenshots ---------------------------------------------------------------------------------------------------

struct ShotCase {
    // Used both as the SCOPED_TRACE label and as the screenshot file suffix.
    const char* name;
    ui::Idiom idiom;
    // A layout constant from the menu controller, passed to showToolbar.
    const char* layout;
    // Language code handed to RedliningLanguageSwitcher.
    const char* language;
};

// Each case picks a colour with the freehand tool and captures the colour panel. It then sets a
// dashed 5-wide line and captures the line-style panel, and finally captures a help popover. The
// returned file paths must exist on disk.
TEST_F(ToolbarTest, Screenshots) {
    const ShotCase cases[] = {
        {"tablet", ui::Idiom::Tablet, QVRedliningMenuViewController::kLayoutLandscape, "en"},
        {"phone", ui::Idiom::Phone, QVRedliningMenuViewController::kLayoutPortrait, "en"},
        {"tablet-de", ui::Idiom::Tablet, QVRedliningMenuViewController::kLayoutLandscape, "de"},
        {"phone-de", ui::Idiom::Phone, QVRedliningMenuViewController::kLayoutPortrait, "de"},
    };
    for (const ShotCase& shot : cases) {
        SCOPED_TRACE(shot.name);
        RedliningLanguageSwitcher::setLanguage(QString::fromLatin1(shot.language));
        showToolbar(shot.idiom, QString::fromLatin1(shot.layout));
        touch(m_toolbar->freehandButton());
        touch(m_toolbar->colorButton());
        // Two single-point and two-point drags: a hue from the strip, then a saturation and
        // brightness from the field.
        dragThrough(m_toolbar->colorPicker(), {{180, 130}});
        dragThrough(m_toolbar->colorPicker(), {{100, 60}, {130, 50}});
        settle();
        const QString colour =
            ui::testkit::grabPng(m_window.get(), QStringLiteral("redlining-toolbar-colour-%1").arg(shot.name));
        EXPECT_TRUE(QFileInfo::exists(colour));
        m_toolbar->colorPopover()->dismiss(false);
        settle();

        touch(m_toolbar->lineStyleButton());
        touch(m_toolbar->lineStylePopover()->dashedLineButton());
        m_toolbar->lineStylePopover()->widthSlider()->setDoubleValue(5.0);
        settle();
        const QString lineStyle =
            ui::testkit::grabPng(m_window.get(), QStringLiteral("redlining-toolbar-linestyle-%1").arg(shot.name));
        EXPECT_TRUE(QFileInfo::exists(lineStyle));
        m_toolbar->lineStylePopover()->dismiss(false);
        settle();

        // With help mode on, touching delete-all opens that button's help popover for the shot.
        touch(m_toolbar->helpButton());
        touch(m_toolbar->deleteAllButton());
        const QString help =
            ui::testkit::grabPng(m_window.get(), QStringLiteral("redlining-toolbar-help-%1").arg(shot.name));
        EXPECT_TRUE(QFileInfo::exists(help));
        // The window is destroyed and events settled before the next case builds a fresh one.
        m_window.reset();
        settle();
    }
}

}  // namespace
}  // namespace toolbartest
