/*
 * Tests the line, rectangle and circle objects and their shared base: the look taken from the tool
 * state, smoothing of strokes into cubic curves, the area repainted while drawing, frame shrinking
 * when a stroke ends, stroke endings, rendering and archive round trips, hit testing, placement
 * transforms, animations, rescaling to a new page, and lifetime in a scene. The fixture puts a
 * manual clock behind every layer animation, so animated values move only when advance() is
 * called. The shared tool state is reset before and after each test, so settings changed in one
 * test do not leak into the next.
 */
#include "QVRedlining/QVRedliningCircleObject.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningRectObject.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "platform/core/Clock.h"
#include "platform/ui/ArchiveConversions.h"
#include "tests/QVRedlining/PageViewSize.h"
#include "tests/QVRedlining/RecordingCoder.h"
#include "tests/support/TestSupport.h"
#include "tools/drawing-fixtures/DrawnObjects.h"

#include <QCoreApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

using redliningtest::RecordingDecoder;
using redliningtest::RecordingEncoder;

// The elements of a path, for comparisons that ignore the fill rule.
QList<QPair<int, QPointF>> elementsOf(const QPainterPath& path) {
    // Records each element's type and point. Cubic control points are elements of their own, so
    // the comparison covers them too.
    QList<QPair<int, QPointF>> elements;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        elements.append({static_cast<int>(element.type), QPointF(element)});
    }
    return elements;
}

class LineObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        QVRedliningStateManager::getInstance().resetToDefaultState();
        // Layers read animation time from this clock. TearDown clears it before the fixture and
        // its clock are destroyed.
        CAShapeLayerWithNSCoding::setAnimationClock(&m_clock);
    }
    void TearDown() override {
        CAShapeLayerWithNSCoding::setAnimationClock(nullptr);
        QVRedliningStateManager::getInstance().resetToDefaultState();
    }

    void advance(std::chrono::milliseconds by) { m_clock.advance(by); }

    dispatch::ManualClock m_clock;
};

// Defaults: a red stroke, no fill, width 2, no dash and full opacity, with both the frame and the
// page frame equal to the page view.
TEST_F(LineObjectTest, ANewObjectTakesItsLookFromTheToolState) {
    QVRedliningLineObject plain(kPageView);
    EXPECT_EQ(plain.strokeColor(), QColor(Qt::red));
    EXPECT_EQ(plain.fillColor().alpha(), 0);
    EXPECT_EQ(plain.lineWidth(), 2.0);
    EXPECT_TRUE(plain.lineDashPattern().isEmpty());
    EXPECT_EQ(plain.layerOpacity(), 1.0f);
    EXPECT_EQ(plain.frame(), kPageView);
    EXPECT_EQ(plain.pageFrame(), kPageView);

    QVRedliningStateManager& tool = QVRedliningStateManager::getInstance();
    // The tool is changed after the first object exists. Only objects made afterwards take the new
    // colour, width, alpha (as layer opacity) and dash.
    tool.setCurrentColor(Qt::blue);
    tool.setCurrentLineWidth(14.0);
    tool.setCurrentAlphaValue(0.4);
    tool.setCurrentLineDashPattern({6, 3});
    QVRedliningRectObject marker(kPageView);
    EXPECT_EQ(marker.strokeColor(), QColor(Qt::blue));
    EXPECT_EQ(marker.lineWidth(), 14.0);
    EXPECT_EQ(marker.layerOpacity(), 0.4f);
    EXPECT_EQ(marker.lineDashPattern(), (QList<qreal>{6, 3}));
    // The dash is also kept as the object's saved pattern, which the drawing look puts back after
    // the selected dashes.
    EXPECT_EQ(marker.savedLineDashPattern(), (QList<qreal>{6, 3}));
}

TEST_F(LineObjectTest, StrokesAreSmoothedEveryThirdSampleAfterTheFourth) {
    QVRedliningLineObject line(kPageView);
    const QList<QPointF> p{{10, 10}, {20, 12}, {30, 18}, {40, 30}, {50, 46}, {60, 50}, {70, 52}, {80, 60}};
    line.performDrawOperation(p[0], QVRedliningObject::kGestureBegan);
    // The begin sample plus three more are only buffered, so no path exists yet.
    for (int i = 1; i <= 3; ++i) {
        line.performDrawOperation(p[i], QVRedliningObject::kGestureChanged);
        EXPECT_FALSE(line.hasPath()) << "sample " << i;
    }
    // The fifth sample completes the first curve. It runs from p0 with controls p1 and p2 to the
    // midpoint of p2 and p4, here (40,32); p3 is skipped.
    line.performDrawOperation(p[4], QVRedliningObject::kGestureChanged);
    ASSERT_TRUE(line.hasPath());
    const QPointF firstEnd = (p[2] + p[4]) / 2.0;
    QPainterPath expected(p[0]);
    expected.cubicTo(p[1], p[2], firstEnd);
    EXPECT_EQ(elementsOf(line.path()), elementsOf(expected));
    EXPECT_EQ(line.touchCounter(), 1);

    // The buffer now starts at the midpoint with the fourth sample as first control point.
    line.performDrawOperation(p[5], QVRedliningObject::kGestureChanged);
    line.performDrawOperation(p[6], QVRedliningObject::kGestureChanged);
    EXPECT_EQ(elementsOf(line.path()), elementsOf(expected));
    // Two samples later the eighth adds a curve with controls p4 and p5 to the midpoint of p5 and
    // p7, (70,55); p6 is skipped just as p3 was.
    line.performDrawOperation(p[7], QVRedliningObject::kGestureChanged);
    expected.cubicTo(p[4], p[5], (p[5] + p[7]) / 2.0);
    EXPECT_EQ(elementsOf(line.path()), elementsOf(expected));
}

// The area of the paint events a widget receives.
class PaintedArea : public QObject {
public:
    // Collects the union of all paint rectangles and returns false, so that the widget still
    // paints normally.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            area |= static_cast<QPaintEvent*>(event)->rect();
        }
        return false;
    }
    QRect area;
};

// While a stroke is drawn its layer covers the whole page; each new curve repaints the piece the stroke grew by,
// not the page under the layer.
TEST_F(LineObjectTest, AGrowingStrokeRepaintsOnlyThePieceItGrewBy) {
    QGraphicsScene scene(kPageView);
    auto* page = scene.addRect(kPageView);
    QGraphicsView view(&scene);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view is a little larger than the page and has no scroll bars, so the whole page shows.
    view.resize(kPageView.size().toSize() + QSize(4, 4));
    PaintedArea painted;
    view.viewport()->installEventFilter(&painted);
    view.show();
    // Waits for the first full paint, so that later areas measure only the stroke's updates.
    ASSERT_TRUE(testsupport::spinUntil([&painted] { return !painted.area.isEmpty(); }));

    QVRedliningLineObject line(kPageView);
    line.setParentLayer(page);
    // Samples move 12 right and 7 down per step.
    const auto sample = [](int i) { return QPointF(100 + 12 * i, 200 + 7 * i); };
    line.performDrawOperation(sample(0), QVRedliningObject::kGestureBegan);
    for (int i = 1; i <= 10; ++i) {
        line.performDrawOperation(sample(i), QVRedliningObject::kGestureChanged);
    }
    // Curves complete at samples 4, 7 and 10. Their repaints are handled here and then forgotten,
    // so only the curve completed at sample 13 counts.
    QCoreApplication::processEvents();
    painted.area = QRect();
    for (int i = 11; i <= 13; ++i) {  // three samples: one more curve
        line.performDrawOperation(sample(i), QVRedliningObject::kGestureChanged);
    }
    ASSERT_TRUE(testsupport::spinUntil([&painted] { return !painted.area.isEmpty(); }));
    // The new curve's end must be repainted while the stroke's start is left alone, and the
    // repainted area stays under 100x100 although the layer spans the page.
    EXPECT_TRUE(painted.area.contains(view.mapFromScene(line.path().currentPosition())));
    EXPECT_FALSE(painted.area.contains(view.mapFromScene(sample(0)))) << "the stroke's beginning did not change";
    EXPECT_LT(painted.area.width(), 100);
    EXPECT_LT(painted.area.height(), 100);
}

TEST_F(LineObjectTest, TheEndOfAStrokeShrinksTheFrameToTheOutlineAndKeepsItsPlaceOnThePage) {
    // The expected page path: one curve to the midpoint of the third and fifth samples, (160,265),
    // then a line to the sample still buffered.
    auto line =
        drawingfixtures::drawn<QVRedliningLineObject>({{100, 200}, {120, 210}, {140, 230}, {160, 260}, {180, 300}});
    const QPainterPath pagePath = [] {
        QPainterPath path(QPointF(100, 200));
        path.cubicTo(QPointF(120, 210), QPointF(140, 230), QPointF(160, 265));
        path.lineTo(180, 300);  // the sample left in the buffer: the stroke reaches its end
        return path;
    }();
    const QRectF box = pagePath.boundingRect();
    // After the end the frame is the outline's bounding box and the path is stored relative to its
    // top left, so the start point becomes the origin.
    EXPECT_EQ(line->frame(), box);
    EXPECT_EQ(elementsOf(line->path()), elementsOf(pagePath.translated(-box.topLeft())));
    EXPECT_EQ(line->startPoint(), QPointF(0, 0));
    // Where the outline shows on the page did not change.
    EXPECT_EQ(elementsOf(line->layerToParentTransform().map(line->path())), elementsOf(pagePath));
}

// The samples after the last curve are the stroke's end: they are drawn when the stroke ends, as one curve through
// to the lifting point, however few there are. A stroke that never moved is a dot.
TEST_F(LineObjectTest, EveryStrokeEndsAtItsLastPoint) {
    struct Case {
        const char* name;
        QList<QPointF> samples;
        QPainterPath expected;
    };
    const auto pathOf = [](QPointF start, const std::function<void(QPainterPath&)>& build) {
        QPainterPath path(start);
        build(path);
        return path;
    };
    const QPointF a(100, 200), b(120, 210), c(140, 230), d(160, 260), e(180, 300), f(200, 280);
    // By the count left over: one point gives a zero-length line to itself, two a line, three a
    // quadratic and four a single cubic. With six samples the curve completes at e and ends at
    // (c+e)/2 = (160,265), and e and f are left to form the final quadratic; d is skipped.
    const Case cases[] = {
        {"one point", {a}, pathOf(a, [&](QPainterPath& p) { p.lineTo(a); })},
        {"two points", {a, b}, pathOf(a, [&](QPainterPath& p) { p.lineTo(b); })},
        {"three points", {a, b, c}, pathOf(a, [&](QPainterPath& p) { p.quadTo(b, c); })},
        {"four points", {a, b, c, d}, pathOf(a, [&](QPainterPath& p) { p.cubicTo(b, c, d); })},
        {"two left after a curve",
         {a, b, c, d, e, f},
         pathOf(a,
                [&](QPainterPath& p) {
                    p.cubicTo(b, c, (c + e) / 2.0);
                    p.quadTo(e, f);
                })},
    };
    for (const Case& stroke : cases) {
        SCOPED_TRACE(stroke.name);
        auto line = drawingfixtures::drawn<QVRedliningLineObject>(stroke.samples);
        ASSERT_TRUE(line->hasPath());
        EXPECT_EQ(elementsOf(line->layerToParentTransform().map(line->path())), elementsOf(stroke.expected));
        EXPECT_EQ(line->frame(), stroke.expected.boundingRect());
        EXPECT_EQ(line->isDot(), stroke.samples.size() == 1);
        // The touch counter is back at zero once each stroke has ended.
        EXPECT_EQ(line->touchCounter(), 0);
    }
}

// A stroke lifted elsewhere than its last sample goes on to where it was lifted.
TEST_F(LineObjectTest, AStrokeGoesOnToWhereItWasLifted) {
    QVRedliningLineObject line(kPageView);
    line.performDrawOperation({10, 10}, QVRedliningObject::kGestureBegan);
    line.performDrawOperation({30, 10}, QVRedliningObject::kGestureChanged);
    // The lift point differs from the last sample, so the stroke gets a second line segment out to
    // it.
    line.performDrawOperation({50, 20}, QVRedliningObject::kGestureEnded);
    QPainterPath expected(QPointF(10, 10));
    expected.lineTo(30, 10);
    expected.lineTo(50, 20);
    EXPECT_EQ(elementsOf(line.layerToParentTransform().map(line.path())), elementsOf(expected));
}

// The drawing layer as a page shows it: every pixel the object paints, where it lies on the page.
QImage renderOnPage(const CAShapeLayerWithNSCoding& layer, QSize size) {
    // A transparent premultiplied image painted through the layer's placement transform, so pixels
    // land at page coordinates.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setTransform(layer.layerToParentTransform());
    layer.renderInContext(painter);
    painter.end();
    return image;
}

int paintedAt(const QImage& image, QPointF at) {
    // Only the alpha is tested, at the point rounded to whole pixels.
    return qAlpha(image.pixel(at.toPoint()));
}

// Freehand and marker strokes show to their last point, a one-point stroke shows as a dot as wide as the line, on
// a page of another size too, and a stroke read back from its file draws the same pixels.
TEST_F(LineObjectTest, StrokeEndsAndDotsAreDrawnAndDrawTheSameWhenReadBack) {
    struct Tool {
        const char* name;
        qreal width;
        double alpha;
    };
    // Freehand is 4 wide and opaque; the marker is 16 wide at half alpha, whose roughly 127 alpha
    // still clears the 60 threshold.
    for (const Tool& tool : {Tool{"freehand", 4.0, 1.0}, Tool{"marker", 16.0, 0.5}}) {
        SCOPED_TRACE(tool.name);
        QVRedliningStateManager::getInstance().setCurrentLineWidth(tool.width);
        QVRedliningStateManager::getInstance().setCurrentAlphaValue(tool.alpha);
        // A zig-zag to x = 380 whose last curve ends halfway, at x = 320, with samples left after it; and a tap's
        // stroke.
        QList<QPointF> zigzag;
        for (int i = 0; i <= 15; ++i) {
            zigzag.append(QPointF(80 + 20 * i, i % 2 == 0 ? 300 : 340));
        }
        ASSERT_EQ(zigzag.last(), QPointF(380, 340));
        const auto line = drawingfixtures::drawn<QVRedliningLineObject>(zigzag, kPageView);
        const auto dot = drawingfixtures::drawn<QVRedliningLineObject>({{500, 600}}, kPageView);
        const QSize pageSize = kPageView.size().toSize();

        // The first pass checks the objects as drawn; the second checks copies written and read
        // back.
        for (const bool readBack : {false, true}) {
            SCOPED_TRACE(readBack ? "read back" : "as drawn");
            std::shared_ptr<QVRedliningLineObject> shown = line;
            std::shared_ptr<QVRedliningLineObject> shownDot = dot;
            for (auto* target : {&shown, &shownDot}) {
                // In the first pass the loop stops at once, leaving both objects as drawn.
                if (!readBack) {
                    break;
                }
                RecordingEncoder written;
                (*target)->encodeWithCoder(written);
                // An empty object made with the FromArchive tag, filled only by initWithCoder.
                auto read = std::make_shared<QVRedliningLineObject>(QVRedliningLineObject::FromArchive{});
                RecordingDecoder coder(written);
                read->initWithCoder(coder);
                // The decoder must report no failure before its result is trusted.
                ASSERT_FALSE(coder.failed());
                *target = read;
            }
            const QImage page = renderOnPage(*shown, pageSize);
            // The last curve comes down to (380, 340): painted up to its end, nothing beyond it.
            EXPECT_GT(paintedAt(page, QPointF(374, 330)), 60);
            EXPECT_GT(paintedAt(page, QPointF(378, 336)), 60);
            // One line width right and two below the last sample must be blank, so nothing is
            // drawn beyond the end.
            EXPECT_EQ(paintedAt(page, QPointF(380 + tool.width, 340 + tool.width * 2)), 0);
            const QImage dotPage = renderOnPage(*shownDot, pageSize);
            EXPECT_GT(paintedAt(dotPage, QPointF(500, 600)), 60);
            // The dot's radius is half the line width. With width 4, x = 501 is painted while 504
            // and a point 4 above the centre are blank.
            EXPECT_GT(paintedAt(dotPage, QPointF(500 + tool.width / 2 - 1, 600)), 0);
            EXPECT_EQ(paintedAt(dotPage, QPointF(500 + tool.width / 2 + 2, 600)), 0);
            EXPECT_EQ(paintedAt(dotPage, QPointF(500, 600 - tool.width / 2 - 2)), 0);
            EXPECT_TRUE(shownDot->pathHitTest(QPointF(500, 600)));
        }

        // On a page twice as large the dot lies twice as far from the corner.
        const auto larger = drawingfixtures::drawn<QVRedliningLineObject>({{500, 600}}, kPageView);
        // The page's size doubles, so (500,600) moves to (1000,1200) and nothing remains at the
        // old place.
        larger->scaleToFrame(QRectF(0, 0, kPageView.width() * 2, kPageView.height() * 2));
        const QImage largePage = renderOnPage(*larger, pageSize * 2);
        EXPECT_GT(paintedAt(largePage, QPointF(1000, 1200)), 60);
        EXPECT_EQ(paintedAt(largePage, QPointF(500, 600)), 0);
    }
}

// Each change replaces the shape, so only the last finger point counts; the earlier (300,20)
// leaves no trace. From (100,100) to (40,160) gives the 60x60 square at (40,100).
TEST_F(LineObjectTest, CirclesAndRectanglesFollowTheFingerFromTheStartPoint) {
    QVRedliningCircleObject circle(kPageView);
    circle.performDrawOperation({100, 100}, QVRedliningObject::kGestureBegan);
    circle.performDrawOperation({300, 20}, QVRedliningObject::kGestureChanged);
    circle.performDrawOperation({40, 160}, QVRedliningObject::kGestureChanged);
    QPainterPath ellipse;
    ellipse.addEllipse(QRectF(40, 100, 60, 60));
    EXPECT_EQ(elementsOf(circle.path()), elementsOf(ellipse));
    circle.performDrawOperation({40, 160}, QVRedliningObject::kGestureEnded);
    EXPECT_EQ(circle.frame(), QRectF(40, 100, 60, 60));

    QVRedliningRectObject rect(kPageView);
    rect.performDrawOperation({10, 50}, QVRedliningObject::kGestureBegan);
    // The last point, (35,25), gives the 25x25 box at (10,25).
    for (int i = 0; i < 6; ++i) {  // the line's buffer runs underneath; its curve never shows
        rect.performDrawOperation({30.0 + i, 20.0 + i}, QVRedliningObject::kGestureChanged);
    }
    QPainterPath box;
    box.addRect(QRectF(10, 25, 25, 25));
    EXPECT_EQ(elementsOf(rect.path()), elementsOf(box));
}

TEST_F(LineObjectTest, ATouchHitsWithinFivePointsOfTheStrokeOnly) {
    QVRedliningLineObject line(kPageView);
    QPainterPath vertical(QPointF(100, 50));
    vertical.lineTo(100, 150);
    line.setPath(vertical);
    struct Case {
        QPointF touch;
        bool hits;
    };
    // Within 5 points hits and beyond misses, at the sides as well as past the end: 95 and 105
    // hit, 93 and 108 miss, 4 above the top hits and 7 above misses.
    const Case cases[] = {{{95, 100}, true}, {{93, 100}, false}, {{105, 100}, true}, {{108, 100}, false},
                          {{100, 46}, true}, {{100, 43}, false}, {{100, 100}, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(line.pathHitTest(c.touch), c.hits) << c.touch.x() << "," << c.touch.y();
    }

    QVRedliningRectObject rect(kPageView);
    QPainterPath box;
    box.addRect(QRectF(100, 100, 200, 200));
    rect.setPath(box);
    // 3 points outside the left edge still hits the outline.
    EXPECT_TRUE(rect.pathHitTest({97, 200}));
    EXPECT_FALSE(rect.pathHitTest({200, 200}));  // inside the shape but away from its outline
}

TEST_F(LineObjectTest, HitTestsFollowTheObjectsPlacement) {
    auto line =
        drawingfixtures::drawn<QVRedliningLineObject>({{100, 100}, {100, 120}, {100, 140}, {100, 160}, {100, 180}});
    ASSERT_TRUE(line->pathHitTest({100, 130}));
    // A negative width moves the object right by 50, so the hit follows it to x = 150.
    line->translateLayerWithSize(QSizeF(-50, 0));
    EXPECT_FALSE(line->pathHitTest({100, 130}));
    EXPECT_TRUE(line->pathHitTest({150, 130}));
}

TEST_F(LineObjectTest, PlacementIsRotationThenScaleThenAnIndependentTranslation) {
    auto line =
        drawingfixtures::drawn<QVRedliningLineObject>({{100, 100}, {120, 120}, {140, 150}, {160, 170}, {200, 220}});
    line->rotateLayerWithRadians(0.5);
    line->translateLayerWithSize(QSizeF(-30, 40));  // moves by (30, -40)
    // Rotating back to zero leaves the translation as set, so rotation and translation are kept
    // apart.
    line->rotateLayerWithRadians(0.0);
    EXPECT_NEAR(line->rotation(), 0.0, 1e-6);
    EXPECT_DOUBLE_EQ(line->transX(), 30.0);
    EXPECT_DOUBLE_EQ(line->transY(), -40.0);

    line->scaleLayerWithFactor(1.5);
    line->scaleLayerWithFactor(2.0);  // the step since the last factor: (1 + 0.5) on top of 1.5
    EXPECT_NEAR(line->scaleX(), 2.25, 1e-6);
    EXPECT_NEAR(line->scaleY(), 2.25, 1e-6);
    // Scaling does not change the translation.
    EXPECT_DOUBLE_EQ(line->transX(), 30.0);

    // Each FromIdentity call sets its own part absolutely and keeps the other two, as the checks
    // after each one show.
    line->rotateLayerWithRadiansFromIdentity(std::numbers::pi / 2);
    EXPECT_NEAR(line->rotation(), std::numbers::pi / 2, 1e-6);
    EXPECT_NEAR(line->scaleX(), 2.25, 1e-6);
    line->scaleLayerWithFactorFromIdentity(0.5);
    EXPECT_NEAR(line->scaleX(), 0.5, 1e-6);
    EXPECT_NEAR(line->rotation(), std::numbers::pi / 2, 1e-6);
    line->translateLayerWithSizeFromIdentity(QSizeF(7, 8));
    EXPECT_DOUBLE_EQ(line->transX(), 7.0);
    EXPECT_DOUBLE_EQ(line->transY(), 8.0);
    EXPECT_NEAR(line->rotation(), std::numbers::pi / 2, 1e-6);

    // The transform acts about the centre of the frame: the centre stays put, up to the translation.
    const QPointF centre = line->frame().center();
    // The bounds' centre maps to the frame's centre plus the (7,8) translation, so rotation and
    // scale act about the centre.
    EXPECT_NEAR(line->layerToParentTransform().map(line->bounds().center()).x(), centre.x() + 7, 1e-9);
    EXPECT_NEAR(line->layerToParentTransform().map(line->bounds().center()).y(), centre.y() + 8, 1e-9);
    ASSERT_NE(line->item(), nullptr);
    // The graphics item carries the same transform as the layer reports.
    EXPECT_EQ(line->item()->sceneTransform(), line->layerToParentTransform());
}

TEST_F(LineObjectTest, TheFirstPinchStepOfAReadObjectStartsFromOne) {
    auto line =
        drawingfixtures::drawn<QVRedliningLineObject>({{100, 100}, {120, 120}, {140, 150}, {160, 170}, {200, 220}});
    // The last factor left at 1.3 would otherwise make the next step 1.02 - 1.3 + 1 instead of
    // 1.02.
    line->scaleLayerWithFactor(1.3);  // a pinch that never ended before the object was written
    RecordingEncoder written;
    line->encodeWithCoder(written);
    // Built with the default constructor, to be filled from the archive.
    QVRedliningLineObject read;
    RecordingDecoder coder(written);
    read.initWithCoder(coder);
    ASSERT_FALSE(coder.failed());
    EXPECT_EQ(read.lastScale(), 1.0);
    const float before = read.scaleX();
    read.scaleLayerWithFactor(1.02);
    EXPECT_NEAR(read.scaleX(), before * 1.02f, 1e-5);
}

TEST_F(LineObjectTest, TheSelectedLookMarchesItsDashesAndTheDrawingLookPutsTheOwnPatternBack) {
    // The object's own dash, 4-2, comes from the tool state.
    QVRedliningStateManager::getInstance().setCurrentLineDashPattern({4, 2});
    QVRedliningRectObject rect(kPageView);
    rect.setupSelectedState();
    EXPECT_EQ(rect.lineDashPattern(), (QList<qreal>{14, 7}));
    EXPECT_EQ(rect.shadowOpacity(), 1.0f);
    EXPECT_EQ(rect.shadowRadius(), 2.0);
    EXPECT_EQ(rect.shadowOffset(), QPointF(0, 0));
    EXPECT_EQ(rect.shadowColor(), QColor(Qt::black));
    EXPECT_DOUBLE_EQ(rect.presentationShadowOpacity(), 0.0);
    // At the start the shown shadow is still 0 and the dash phase is 210. Three seconds later the
    // phase is near 105, half of it.
    EXPECT_DOUBLE_EQ(rect.presentationLineDashPhase(), 210.0);
    advance(std::chrono::milliseconds(250));
    // The shadow fades in: halfway at 250 ms.
    EXPECT_NEAR(rect.presentationShadowOpacity(), 0.5, 0.05);
    advance(std::chrono::milliseconds(2750));
    EXPECT_NEAR(rect.presentationLineDashPhase(), 105.0, 1.0);
    EXPECT_DOUBLE_EQ(rect.presentationShadowOpacity(), 1.0);  // kept after it completed
    // After another minute the phase animation is still there, because it repeats.
    advance(std::chrono::seconds(60));                        // the dashes march on without end
    EXPECT_TRUE(rect.animationKeys().contains("lineDashPhase"));

    // The drawing look puts the saved 4-2 pattern back, turns the shadow off, removes every
    // animation and resets the phase to 0.
    rect.setupDrawingState();
    EXPECT_EQ(rect.lineDashPattern(), (QList<qreal>{4, 2}));
    EXPECT_EQ(rect.shadowOpacity(), 0.0f);
    EXPECT_TRUE(rect.animationKeys().isEmpty());
    EXPECT_DOUBLE_EQ(rect.presentationLineDashPhase(), 0.0);
}

TEST_F(LineObjectTest, AnimatedSettersChangeTheModelAtOnceAndTheShownValueOverOneSecond) {
    QVRedliningLineObject line(kPageView);
    line.setLineColorAnimated(Qt::blue);
    line.setLineWidthAnimated(10.0);
    line.setLineAlphaAnimated(0.5);
    line.setLineDashPatternAnimated({8, 4});
    EXPECT_EQ(line.strokeColor(), QColor(Qt::blue));
    EXPECT_EQ(line.lineWidth(), 10.0);
    EXPECT_EQ(line.layerOpacity(), 0.5f);
    EXPECT_EQ(line.lineDashPattern(), (QList<qreal>{8, 4}));
    // The model values change at once, while the shown values are still the old red and width 2.
    EXPECT_EQ(line.presentationStrokeColor(), QColor(Qt::red));
    EXPECT_DOUBLE_EQ(line.presentationLineWidth(), 2.0);

    advance(std::chrono::milliseconds(500));
    // At 500 ms every value is halfway: width 2 to 10 gives 6, opacity 1 to 0.5 gives 0.75, and
    // blue 0 to 1 gives 0.5.
    EXPECT_NEAR(line.presentationLineWidth(), 6.0, 0.1);
    EXPECT_NEAR(line.presentationOpacity(), 0.75, 0.01);
    EXPECT_NEAR(line.presentationStrokeColor().blueF(), 0.5, 0.02);

    advance(std::chrono::milliseconds(520));
    // Past one second all animations are gone, the shown values equal the model, and the item's
    // opacity follows it.
    EXPECT_TRUE(line.animationKeys().isEmpty());
    EXPECT_EQ(line.presentationStrokeColor(), QColor(Qt::blue));
    EXPECT_DOUBLE_EQ(line.presentationLineWidth(), 10.0);
    EXPECT_NEAR(line.item()->opacity(), 0.5, 1e-6);
}

TEST_F(LineObjectTest, TheBaseHasNoLooksOfItsOwn) {
    QVRedliningObject base(kPageView);
    // The base object has no look of its own, so both setups throw logic_error.
    EXPECT_THROW(base.setupDrawingState(), std::logic_error);
    EXPECT_THROW(base.setupSelectedState(), std::logic_error);
    // Two corners in any order give a normalized rectangle: x and y from the smaller coordinates,
    // width 200 and height 50 from the differences.
    EXPECT_EQ(QVRedliningObject::rectFromPoint({300, 200}, {100, 250}), QRectF(100, 200, 200, 50));
}

TEST_F(LineObjectTest, RescalingFollowsThePageButKeepsAMoveInPoints) {
    auto line =
        drawingfixtures::drawn<QVRedliningLineObject>({{100, 100}, {120, 120}, {140, 150}, {160, 170}, {200, 220}});
    line->setPageFrame(QRectF(0, 0, 600, 800));
    line->translateLayerWithSize(QSizeF(-10, -20));  // moved by (10, 20)
    line->rotateLayerWithRadians(0.3);
    const QRectF frameBefore = line->frame();
    const QPainterPath pathBefore = line->path();

    // From a 600x800 page to 900x1200 the factor is 1.5 on both axes. Frame and path scale by it,
    // while the translation in points and the rotation stay as they were.
    line->scaleToFrame(QRectF(0, 0, 900, 1200));

    EXPECT_EQ(line->frame(), QRectF(frameBefore.x() * 1.5, frameBefore.y() * 1.5, frameBefore.width() * 1.5,
                                    frameBefore.height() * 1.5));
    EXPECT_EQ(elementsOf(line->path()), elementsOf(QTransform::fromScale(1.5, 1.5).map(pathBefore)));
    EXPECT_DOUBLE_EQ(line->transX(), 10.0);
    EXPECT_DOUBLE_EQ(line->transY(), 20.0);
    EXPECT_NEAR(line->rotation(), 0.3, 1e-6);
    EXPECT_EQ(line->pageFrame(), QRectF(0, 0, 900, 1200));
}

TEST_F(LineObjectTest, RescalingRefusesAnEmptyPageAndMovesAFrameOfNoSize) {
    auto line =
        drawingfixtures::drawn<QVRedliningLineObject>({{100, 100}, {120, 120}, {140, 150}, {160, 170}, {200, 220}});
    const QRectF frame = line->frame();
    line->setPageFrame(QRectF());
    // An empty page frame gives no factor, so both the frame and the page frame stay as they were.
    line->scaleToFrame(QRectF(0, 0, 900, 1200));
    EXPECT_EQ(line->frame(), frame);
    EXPECT_EQ(line->pageFrame(), QRectF());

    // A dot's frame has no size, but a place on the page.
    QVRedliningLineObject dot{QRectF(100, 120, 0, 0)};
    dot.setPageFrame(QRectF(0, 0, 600, 800));
    // A frame of no size still moves by the factor: (100,120) times 1.5 gives (150,180).
    dot.scaleToFrame(QRectF(0, 0, 900, 1200));
    EXPECT_EQ(dot.frame(), QRectF(150, 180, 0, 0));
    EXPECT_EQ(dot.pageFrame(), QRectF(0, 0, 900, 1200));
}

TEST_F(LineObjectTest, TheSceneAndTheObjectMayGoInEitherOrder) {
    auto first = std::make_unique<QVRedliningLineObject>(kPageView);
    auto second = std::make_unique<QVRedliningLineObject>(kPageView);
    {
        // The scene lives only in this block, so it is destroyed while the first object still
        // exists.
        QGraphicsScene scene;
        auto* page = scene.addRect(kPageView);
        first->setParentLayer(page);
        second->setParentLayer(page);
        EXPECT_EQ(page->childItems().last(), second->item());
        // Setting the same parent again moves the item to the top of the page's children.
        first->setParentLayer(page);  // again: now on top
        EXPECT_EQ(page->childItems().last(), first->item());
        // Destroying an object takes its item off the page.
        second.reset();
        EXPECT_EQ(page->childItems().size(), 1);
    }
    // With the scene gone the item is gone too, and a setter and removal still run on the object
    // without one.
    EXPECT_EQ(first->item(), nullptr);  // the scene took the item with it
    first->setLineWidth(4);             // and the object carries on without one
    first->removeRedliningObject();
}

TEST_F(LineObjectTest, RemovingTakesTheObjectOffItsPageButKeepsIt) {
    QGraphicsScene scene;
    auto* page = scene.addRect(kPageView);
    QVRedliningLineObject line(kPageView);
    line.setParentLayer(page);
    ASSERT_EQ(line.item()->scene(), &scene);
    // Removal takes the item out of the scene and clears the parent, but the object keeps its item
    // and can be put back on the page.
    line.removeRedliningObject();
    EXPECT_EQ(line.item()->scene(), nullptr);
    EXPECT_EQ(line.parentLayer(), nullptr);
    line.setParentLayer(page);
    EXPECT_EQ(line.parentLayer(), page);
}

}  // namespace
