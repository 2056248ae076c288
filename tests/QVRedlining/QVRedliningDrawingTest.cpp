/*
 * Tests how redlining objects render and how their placement and look changes undo. The drawing
 * tests paint the same objects three ways and check pixel colours at points computed by
 * `placed()`: directly into an image with `printObjectToPDFWriter`, through a `QGraphicsScene`,
 * and into a PDF that `pdftoppm` rasterizes. The undo tests install a manual animation clock and a
 * `core::UndoManager` as static hooks, and clear both in `TearDown`. Both fixtures reset the
 * shared `QVRedliningStateManager` singleton, because settings left by one test would otherwise
 * leak into the next.
 */
#include "QVRedlining/QVRedliningCircleObject.h"
#include "QVRedlining/QVRedliningImageObject.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningRectObject.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "QVRedlining/QVRedliningTextObject.h"
#include "platform/core/Clock.h"
#include "platform/core/UndoManager.h"
#include "tests/QVRedlining/PageViewSize.h"
#include "tests/support/BuildPaths.h"
#include "tools/drawing-fixtures/DrawnObjects.h"

#include <QCoreApplication>
#include <QDir>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

// Thresholds rather than exact values, so antialiased and blended stroke pixels still count; the
// drawing tests expect the default stroke colour to pass this check.
bool isReddish(const QColor& color) {
    return color.red() > 200 && color.green() < 80 && color.blue() < 80;
}

// Accepts near-white pixels too, so faint antialiasing from a nearby edge does not fail an "empty"
// check.
bool isWhite(const QColor& color) {
    return color.red() > 240 && color.green() > 240 && color.blue() > 240;
}

class RedliningDrawingTest : public ::testing::Test {
protected:
    // The state manager is a process-wide singleton, so it is reset first. A width of 10 makes the
    // outline thick enough that the rounded sample points from `placed()` land inside the stroke.
    void SetUp() override {
        QVRedliningStateManager::getInstance().resetToDefaultState();
        QVRedliningStateManager::getInstance().setCurrentLineWidth(10.0);
        ASSERT_TRUE(m_folder.isValid());
    }
    // Reset again so the next fixture or test starts from defaults, even if this test changed
    // colour, width or dashes.
    void TearDown() override { QVRedliningStateManager::getInstance().resetToDefaultState(); }

    // A rectangle outline from (200, 300) to (400, 400), then moved by (50, 100) and turned a quarter.
    static std::unique_ptr<QVRedliningRectObject> placedRectangle() {
        auto rect = std::make_unique<QVRedliningRectObject>(kPageView);
        rect->setSuperLayerFrame(kPageView);
        rect->performDrawOperation({200, 300}, QVRedliningObject::kGestureBegan);
        rect->performDrawOperation({400, 400}, QVRedliningObject::kGestureChanged);
        rect->performDrawOperation({400, 400}, QVRedliningObject::kGestureEnded);
        // A size of (-50, -100) moves the layer by (+50, +100), as `placed()` and the undo test's
        // transX of 40 after (-40, -60) both show.
        rect->translateLayerWithSize(QSizeF(-50, -100));
        rect->rotateLayerWithRadians(std::numbers::pi / 2);
        return rect;
    }

    // Where a point of the drawn outline (page coordinates before placement) shows after the placement above:
    // turned a quarter about the centre (300, 350), then moved.
    static QPointF placed(QPointF drawn) {
        // Worked example: drawn (300, 300) gives d = (0, -50), turned (50, 0), so c + (50, 0) =
        // (350, 350), and moving by (50, 100) gives (400, 450).
        const QPointF c(300, 350);
        const QPointF d = drawn - c;
        return c + QPointF(-d.y(), d.x()) + QPointF(50, 100);
    }

    // Removed with the fixture; holds the PDF and the PNG that `pdftoppm` writes.
    QTemporaryDir m_folder;
};

TEST_F(RedliningDrawingTest, DrawingIntoAnImageMatchesTheSceneAndThePlacement) {
    const auto rect = placedRectangle();
    QImage page(kPageView.size().toSize(), QImage::Format_ARGB32);
    page.fill(Qt::white);
    {
        // The block ends the painter before the image is read or saved, so all painting is
        // finished.
        QPainter painter(&page);
        rect->printObjectToPDFWriter(painter);
    }
    QImage screen(kPageView.size().toSize(), QImage::Format_ARGB32);
    screen.fill(Qt::white);
    {
        // Scene rect and render source and target are all `kPageView`, so scene coordinates map
        // one to one onto image pixels.
        QGraphicsScene scene(kPageView);
        auto* pageItem = scene.addRect(kPageView, Qt::NoPen);
        rect->setParentLayer(pageItem);
        QPainter painter(&screen);
        scene.render(&painter, kPageView, kPageView);
        // Detaches the object from the page item while the scene still exists, before the scene is
        // destroyed with its items.
        rect->removeRedliningObject();
    }
    // The images are kept as build artifacts so a failing pixel check can be inspected.
    QDir().mkpath(buildpaths::testArtifacts());
    page.save(buildpaths::testArtifacts() + QStringLiteral("/redlining-drawn-into-image.png"));
    screen.save(buildpaths::testArtifacts() + QStringLiteral("/redlining-scene.png"));
    // The middle of each side of the drawn rectangle, after placement; and the middle, which stays empty.
    for (const QPointF drawn : {QPointF(300, 300), QPointF(400, 350), QPointF(300, 400), QPointF(200, 350)}) {
        const QPoint at = placed(drawn).toPoint();
        EXPECT_TRUE(isReddish(page.pixelColor(at))) << at.x() << "," << at.y();
        EXPECT_TRUE(isReddish(screen.pixelColor(at))) << at.x() << "," << at.y();
    }
    // Once placed, the outline spans x 300 to 400 and y 350 to 550. Its centre maps to (350, 450),
    // at least 50 px from every side, so a 10-wide stroke leaves it white; (250, 320) lies outside
    // the placed rectangle entirely.
    const QPoint middle = placed(QPointF(300, 350)).toPoint();
    EXPECT_TRUE(isWhite(page.pixelColor(middle)));
    EXPECT_TRUE(isWhite(page.pixelColor(QPoint(250, 320))));  // where it was drawn before the move
}

TEST_F(RedliningDrawingTest, ADrawingInAPdfPageShowsWherePlaced) {
    const auto rect = placedRectangle();
    const QString pdf = QDir(m_folder.path()).filePath(QStringLiteral("page.pdf"));
    {
        QPdfWriter writer(pdf);
        // The page size is given in points and matches the page view, so with zero margins the
        // page equals the view.
        writer.setPageSize(QPageSize(kPageView.size(), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(72);  // one unit a point, origin at the page's top left, y downwards
        // The painter must end, which closes the PDF file, before `pdftoppm` reads it.
        QPainter painter(&writer);
        rect->printObjectToPDFWriter(painter);
    }
    const QString prefix = QDir(m_folder.path()).filePath(QStringLiteral("page"));
    // Needs the `pdftoppm` tool on the PATH. At -r 72, one point becomes one pixel; -singlefile
    // writes prefix.png with no page-number suffix.
    QProcess pdftoppm;
    pdftoppm.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                                QStringLiteral("-singlefile"), pdf, prefix});
    // Waits at most 60 s; a timeout fails the test rather than hanging it.
    ASSERT_TRUE(pdftoppm.waitForFinished(60000));
    ASSERT_EQ(pdftoppm.exitCode(), 0) << pdftoppm.readAllStandardError().toStdString();
    const QImage rendered(prefix + QStringLiteral(".png"));
    // The size check guarantees that page coordinates from `placed()` index the rendered pixels
    // directly.
    ASSERT_EQ(rendered.size(), kPageView.size().toSize());
    for (const QPointF drawn : {QPointF(300, 300), QPointF(400, 350), QPointF(300, 400), QPointF(200, 350)}) {
        const QPoint at = placed(drawn).toPoint();
        EXPECT_TRUE(isReddish(rendered.pixelColor(at))) << at.x() << "," << at.y();
    }
    EXPECT_TRUE(isWhite(rendered.pixelColor(placed(QPointF(300, 350)).toPoint())));
    EXPECT_TRUE(isWhite(rendered.pixelColor(QPoint(250, 320))));
    QDir().mkpath(buildpaths::testArtifacts());
    rendered.save(buildpaths::testArtifacts() + QStringLiteral("/redlining-pdf-page.png"));
}

TEST_F(RedliningDrawingTest, ATextIsDrawnIntoThePageAtItsBox) {
    // Red is set explicitly so every glyph pixel satisfies `isReddish` and can be counted.
    QVRedliningStateManager::getInstance().setCurrentColor(Qt::red);
    QVRedliningTextObject text(kPageView);
    // The drag defines the text box from (100, 100) to (300, 140) before the scale below.
    text.performDrawOperation({100, 100}, QVRedliningObject::kGestureBegan);
    text.performDrawOperation({300, 140}, QVRedliningObject::kGestureChanged);
    text.performDrawOperation({300, 140}, QVRedliningObject::kGestureEnded);
    text.setTextViewText(QStringLiteral("MMMMMMMM"));
    text.endEditing();
    // Scaling by 3 followed by `scaleDidFinshed` changes the box, so `containerFrame()` is read
    // only after both.
    text.scaleLayerWithFactor(3.0);
    text.scaleDidFinshed();
    QImage page(kPageView.size().toSize(), QImage::Format_ARGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        text.printObjectToPDFWriter(painter);
    }
    int red = 0;
    int redOutside = 0;
    // The box is read after scaling; more than 500 red pixels inside proves text was drawn, and
    // zero outside proves it stays within the scaled box.
    const QRect box = text.containerFrame().toAlignedRect();
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            if (isReddish(page.pixelColor(x, y))) {
                (box.contains(x, y) ? red : redOutside)++;
            }
        }
    }
    EXPECT_GT(red, 500);
    EXPECT_EQ(redOutside, 0);
}

TEST_F(RedliningDrawingTest, EveryKindShowsOnAPageInTheScene) {
    // A manual clock makes time-driven animations (selection, state changes) advance only through
    // `advance`; it is local, so it is unset at the end.
    dispatch::ManualClock clock;
    CAShapeLayerWithNSCoding::setAnimationClock(&clock);
    QVRedliningStateManager& tool = QVRedliningStateManager::getInstance();
    QGraphicsScene scene(kPageView);
    // An off-white page item makes it possible to tell drawn page from image background.
    auto* page = scene.addRect(kPageView, Qt::NoPen, QColor(250, 250, 245));
    // Each object needs its page and parent layer set before the fixture strokes it, so it draws
    // into the scene.
    const auto stroke = [&](QVRedliningObject& object, const QList<QPointF>& samples) {
        object.setRedliningPage(page);
        object.setParentLayer(page);
        drawingfixtures::stroke(object, samples);
    };
    tool.setCurrentLineWidth(3.0);
    QVRedliningLineObject freehand(kPageView);
    QList<QPointF> wave;
    // 41 samples: x runs 60 to 660, and y swings 40 around 120.
    for (int i = 0; i <= 40; ++i) {
        wave.append(QPointF(60 + i * 15, 120 + 40 * std::sin(i / 4.0)));
    }
    stroke(freehand, wave);
    // A wide, translucent yellow stroke, set before the marker is created and stroked.
    tool.setCurrentLineWidth(14.0);
    tool.setCurrentAlphaValue(0.4);
    tool.setCurrentColor(QColor(230, 200, 0));
    QVRedliningLineObject marker(kPageView);
    stroke(marker, {{80, 250}, {200, 252}, {320, 250}, {440, 254}, {560, 250}, {680, 252}, {700, 251}});
    // Reset so the marker's width, alpha and colour do not carry over to the shapes drawn next.
    tool.resetToDefaultState();
    tool.setCurrentColor(QColor(0, 90, 200));
    // Eight on, four off; applies to the circle and rectangle drawn under these settings.
    tool.setCurrentLineDashPattern({8, 4});
    QVRedliningCircleObject circle(kPageView);
    stroke(circle, {{100, 330}, {300, 480}});
    QVRedliningRectObject rect(kPageView);
    stroke(rect, {{380, 330}, {660, 480}});
    rect.rotateLayerWithRadians(0.15);
    rect.setupSelectedState();
    // Lets animations started by the selected state run for a second before rendering.
    clock.advance(std::chrono::seconds(1));
    // Reset so the blue dashed style is not used for the text and image.
    tool.resetToDefaultState();
    QVRedliningTextObject text(kPageView);
    stroke(text, {{100, 560}, {420, 600}});
    text.setTextViewText(QStringLiteral("Angebot bis Freitag prüfen"));
    text.endEditing();
    text.scaleLayerWithFactor(1.5);
    text.scaleDidFinshed();
    text.setupDrawingState();
    QVRedliningImageObject image(kPageView);
    stroke(image, {{480, 640}, {700, 900}});
    // A sky-blue field (120, 170, 220) with a green ellipse lower down, so a known colour appears
    // near the image's top.
    QImage photo(400, 300, QImage::Format_RGB32);
    {
        QPainter painter(&photo);
        painter.fillRect(photo.rect(), QColor(120, 170, 220));
        painter.setBrush(QColor(60, 140, 60));
        painter.drawEllipse(QRect(50, 120, 300, 260));
    }
    image.imagePickerDidFinishPickingImage(photo, 0);
    image.setupSelectedState();

    QImage screen(kPageView.size().toSize(), QImage::Format_ARGB32);
    screen.fill(Qt::white);
    {
        QPainter painter(&screen);
        scene.render(&painter, kPageView, kPageView);
    }
    QDir().mkpath(buildpaths::testArtifacts());
    screen.save(buildpaths::testArtifacts() + QStringLiteral("/redlining-every-kind.png"));
    // The freehand line crosses the column x = 180 between y = 80 and 170; the photo's sky shows at its top.
    int redInColumn = 0;
    // Worked example: x = 180 is sample i = 8, where y = 120 + 40·sin(2) ≈ 156.4, inside the
    // scanned range.
    for (int y = 80; y <= 170; ++y) {
        redInColumn += isReddish(screen.pixelColor(180, y)) ? 1 : 0;
    }
    EXPECT_GT(redInColumn, 0);
    const QColor sky = screen.pixelColor(QPoint(600, 660));
    // A tolerance of 3 absorbs colour shifts from scaling and smoothing the photo.
    EXPECT_NEAR(sky.red(), 120, 3);
    EXPECT_NEAR(sky.green(), 170, 3);
    EXPECT_NEAR(sky.blue(), 220, 3);
    // Each object is detached and its animations removed before the local clock is unset below, so
    // nothing is left animating against it.
    for (QVRedliningObject* object :
         std::initializer_list<QVRedliningObject*>{&freehand, &marker, &circle, &rect, &text, &image}) {
        object->removeRedliningObject();
        object->removeAllAnimations();
    }
    CAShapeLayerWithNSCoding::setAnimationClock(nullptr);
}

// Placement and look changes through the undo registry, as the page view and the toolbar make them.
class RedliningUndoTest : public ::testing::Test {
protected:
    // Registration goes through the static undo manager, so every object created here records its
    // steps in `m_undo`. The line is drawn with the default width that
    // `WidthOpacityAndDashUndoAndRedo` expects back.
    void SetUp() override {
        QVRedliningStateManager::getInstance().resetToDefaultState();
        CAShapeLayerWithNSCoding::setAnimationClock(&m_clock);
        m_undo.setLevelsOfUndo(50);
        QVRedliningObject::setUndoManager(&m_undo);
        m_line = std::make_unique<QVRedliningLineObject>(kPageView);
        m_line->performDrawOperation({100, 100}, QVRedliningObject::kGestureBegan);
        for (const QPointF p : {QPointF(120, 130), QPointF(150, 170), QPointF(170, 200), QPointF(200, 240)}) {
            m_line->performDrawOperation(p, QVRedliningObject::kGestureChanged);
        }
        m_line->performDrawOperation({200, 240}, QVRedliningObject::kGestureEnded);
    }
    // The line is destroyed while the static hooks still point at live members; the hooks are then
    // cleared before those members are destroyed.
    void TearDown() override {
        m_line.reset();
        QVRedliningObject::setUndoManager(nullptr);
        CAShapeLayerWithNSCoding::setAnimationClock(nullptr);
    }

    // Changes registered within one event form one undo step: three registrations followed by a
    // single `undo` reverse all three, and `undoCount` is 1 after one event.
    static void endOfEvent() { QCoreApplication::processEvents(); }

    dispatch::ManualClock m_clock;
    core::UndoManager m_undo;
    std::unique_ptr<QVRedliningLineObject> m_line;
};

TEST_F(RedliningUndoTest, UndoOfAMoveKeepsTheScaleAndRotationMadeSince) {
    // The page view registers the absolute form with the old value when a drag begins.
    m_line->translateLayerWithSizeFromIdentity(QSizeF(m_line->transX(), m_line->transY()));
    m_line->translateLayerWithSize(QSizeF(-40, -60));
    endOfEvent();
    // Scale and rotation change without a `FromIdentity` call, so they register nothing, and
    // `undo` must leave them alone.
    m_line->scaleLayerWithFactor(2.0);
    m_line->rotateLayerWithRadians(0.5);
    EXPECT_DOUBLE_EQ(m_line->transX(), 40.0);

    m_undo.undo();
    EXPECT_DOUBLE_EQ(m_line->transX(), 0.0);
    EXPECT_DOUBLE_EQ(m_line->transY(), 0.0);
    EXPECT_NEAR(m_line->scaleX(), 2.0, 1e-6);
    EXPECT_NEAR(m_line->rotation(), 0.5, 1e-6);
    m_undo.redo();
    EXPECT_DOUBLE_EQ(m_line->transX(), 40.0);
    EXPECT_DOUBLE_EQ(m_line->transY(), 60.0);
    m_undo.undo();
    EXPECT_DOUBLE_EQ(m_line->transX(), 0.0);
}

TEST_F(RedliningUndoTest, ScaleAndRotationUndoToTheirValuesAtTheGesturesStart) {
    // Registers the starting scale of 1.0. `endOfEvent` then closes that step, so scale and
    // rotation become separate undo steps.
    m_line->scaleLayerWithFactorFromIdentity(m_line->scaleX());
    m_line->scaleLayerWithFactor(1.5);
    m_line->resetScaleFactor();
    endOfEvent();
    m_line->rotateLayerWithRadiansFromIdentity(m_line->rotation());
    m_line->rotateLayerWithRadians(1.0);
    m_line->resetRotationAngle();
    endOfEvent();

    // Undo runs last-in first: the first `undo` reverts only the rotation, and the second reverts
    // the scale.
    m_undo.undo();
    EXPECT_NEAR(m_line->rotation(), 0.0, 1e-6);
    EXPECT_NEAR(m_line->scaleX(), 1.5, 1e-6);
    m_undo.undo();
    EXPECT_NEAR(m_line->scaleX(), 1.0, 1e-6);
    m_undo.redo();
    EXPECT_NEAR(m_line->scaleX(), 1.5, 1e-6);
    m_undo.redo();
    EXPECT_NEAR(m_line->rotation(), 1.0, 1e-6);
}

TEST_F(RedliningUndoTest, ColourChangesUndoAndRedoWithTheirAnimation) {
    // A fresh change from the toolbar: it registers the inverse itself; the setter registers nothing then.
    QVRedliningLineObject* line = m_line.get();
    const QColor old = line->strokeColor();
    // The lambda captures the old colour by value at registration, so later changes to the line do
    // not alter what `undo` restores.
    m_undo.registerUndo(line, [line, old] { line->setLineColorAnimated(old); });
    line->setLineColorAnimated(Qt::blue);
    endOfEvent();
    EXPECT_EQ(m_undo.undoCount(), 1);
    // Two seconds finish the forward animation before the `undo` is tested.
    m_clock.advance(std::chrono::seconds(2));

    m_undo.undo();
    EXPECT_EQ(line->strokeColor(), old);
    EXPECT_EQ(line->presentationStrokeColor(), QColor(Qt::blue));  // animates back over one second
    m_clock.advance(std::chrono::milliseconds(500));
    // Halfway through the one-second animation, the red component should be midway between blue's
    // 0 and the old colour's red.
    EXPECT_NEAR(line->presentationStrokeColor().redF(), 0.5, 0.02);
    // 1100 ms in total passes the one-second animation, so the presentation colour has settled.
    m_clock.advance(std::chrono::milliseconds(600));
    EXPECT_EQ(line->presentationStrokeColor(), old);

    // A redo step exists, so undoing the colour registered its inverse.
    ASSERT_TRUE(m_undo.canRedo());
    m_undo.redo();
    EXPECT_EQ(line->strokeColor(), QColor(Qt::blue));
    m_clock.advance(std::chrono::milliseconds(1100));
    EXPECT_EQ(line->presentationStrokeColor(), QColor(Qt::blue));
}

TEST_F(RedliningUndoTest, WidthOpacityAndDashUndoAndRedo) {
    QVRedliningLineObject* line = m_line.get();
    // Each lambda captures the value current at registration: width, dash pattern and opacity
    // before the three setters run.
    m_undo.registerUndo(line, [line, width = line->lineWidth()] { line->setLineWidthAnimated(width); });
    m_undo.registerUndo(line, [line, pattern = line->lineDashPattern()] { line->setLineDashPatternAnimated(pattern); });
    m_undo.registerUndo(line, [line, alpha = double(line->layerOpacity())] { line->setLineAlphaAnimated(alpha); });
    line->setLineWidthAnimated(6.0);
    line->setLineDashPatternAnimated({5, 5});
    line->saveLineDashPattern();
    line->setLineAlphaAnimated(0.4);
    endOfEvent();

    m_undo.undo();
    // Width 2.0, no dashes and full opacity are the values the line had when drawn under the
    // default state.
    EXPECT_EQ(line->lineWidth(), 2.0);
    EXPECT_TRUE(line->lineDashPattern().isEmpty());
    EXPECT_EQ(line->layerOpacity(), 1.0f);
    m_undo.redo();
    EXPECT_EQ(line->lineWidth(), 6.0);
    EXPECT_EQ(line->lineDashPattern(), (QList<qreal>{5, 5}));
    EXPECT_EQ(line->layerOpacity(), 0.4f);
}

TEST_F(RedliningUndoTest, AnUndoStepOfAnObjectThatIsGoneDoesNothing) {
    m_line->translateLayerWithSizeFromIdentity(QSizeF(10, 10));
    endOfEvent();
    // The registered step still refers to the line after it is destroyed.
    m_line.reset();
    m_undo.undo();  // must not touch the destroyed object
    SUCCEED();
}

}  // namespace
