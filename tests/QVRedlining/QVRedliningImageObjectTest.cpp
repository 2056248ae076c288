/*
 * Tests the image object in two parts: a static helper that turns a photo upright by an
 * orientation code from 0 to 7 and caps its longer side at 3000 pixels, and the placement flow
 * that uses it. In that flow a drag draws a box in the tool colour. Ending the gesture emits
 * imageSourceRequested with the box and translated button titles. Dismissing the action sheet with
 * a button index emits imagePickerRequested, and a picked photo is then fitted into the box. Every
 * way out without a photo emits removalRequested instead.
 */
#include "QVRedlining/QVRedliningImageObject.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "QVRedlining/RedliningLanguageSwitcher.h"
#include "tests/QVRedlining/PageViewSize.h"

#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A photo whose four corners have their own colours, to see where each ends up.
QImage cornerImage(int width, int height) {
    // ARGB32 with a white fill, so that only the four corners carry the test colours and
    // pixelColor compares them exactly.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(width - 1, 0, Qt::green);
    image.setPixelColor(0, height - 1, Qt::blue);
    image.setPixelColor(width - 1, height - 1, Qt::yellow);
    return image;
}

TEST(ImageObjectTest, PhotosAreTurnedUprightByTheirOrientation) {
    struct Case {
        int orientation;
        QSize size;
        // The colours of the result's corners: top left, top right, bottom left, bottom right.
        Qt::GlobalColor topLeft, topRight, bottomLeft, bottomRight;
    };
    // Codes 2, 3, 6 and 7 are quarter turns, so the 4x2 photo comes out 2x4. For code 1, a half
    // turn, the top left of the result is the old bottom-right yellow.
    const Case cases[] = {
        {0, {4, 2}, Qt::red, Qt::green, Qt::blue, Qt::yellow},  // up
        {1, {4, 2}, Qt::yellow, Qt::blue, Qt::green, Qt::red},  // down
        {2, {2, 4}, Qt::green, Qt::yellow, Qt::red, Qt::blue},  // left: a quarter turn back
        {3, {2, 4}, Qt::blue, Qt::red, Qt::yellow, Qt::green},  // right: a quarter turn on
        {4, {4, 2}, Qt::green, Qt::red, Qt::yellow, Qt::blue},  // up mirrored
        {5, {4, 2}, Qt::blue, Qt::yellow, Qt::red, Qt::green},  // down mirrored
        {6, {2, 4}, Qt::yellow, Qt::green, Qt::blue, Qt::red},  // left mirrored
        {7, {2, 4}, Qt::red, Qt::blue, Qt::green, Qt::yellow},  // right mirrored
    };
    const QImage photo = cornerImage(4, 2);
    for (const Case& c : cases) {
        const QImage upright = QVRedliningImageObject::scaleAndRotateImage(photo, c.orientation);
        ASSERT_EQ(upright.size(), c.size) << c.orientation;
        // The last column and row of the result, so the four corners are found whatever the size.
        const int r = upright.width() - 1;
        const int b = upright.height() - 1;
        EXPECT_EQ(upright.pixelColor(0, 0), QColor(c.topLeft)) << c.orientation;
        EXPECT_EQ(upright.pixelColor(r, 0), QColor(c.topRight)) << c.orientation;
        EXPECT_EQ(upright.pixelColor(0, b), QColor(c.bottomLeft)) << c.orientation;
        EXPECT_EQ(upright.pixelColor(r, b), QColor(c.bottomRight)) << c.orientation;
    }
    // Codes on both sides of the 0..7 range are rejected with invalid_argument.
    EXPECT_THROW(QVRedliningImageObject::scaleAndRotateImage(photo, 8), std::invalid_argument);
    EXPECT_THROW(QVRedliningImageObject::scaleAndRotateImage(photo, -1), std::invalid_argument);
}

TEST(ImageObjectTest, PhotosAreLimitedTo3000PixelsOnTheirLongerSide) {
    struct Case {
        QSize photo;
        int orientation;
        QSize expected;
    };
    // Worked cases: 6000x4000 is halved to 3000x2000. 4000x3000 with code 3 turns to 3000x4000 and
    // is scaled by 3000/4000 = 0.75 to 2250x3000. A side of exactly 3000 and a photo under the
    // limit are unchanged.
    const Case cases[] = {
        {{2000, 1500}, 0, {2000, 1500}}, {{6000, 4000}, 0, {3000, 2000}}, {{4000, 6000}, 0, {2000, 3000}},
        {{4000, 3000}, 3, {2250, 3000}}, {{3000, 3000}, 0, {3000, 3000}},
    };
    for (const Case& c : cases) {
        // Only the size matters here, so a plain grey fill is enough.
        QImage photo(c.photo, QImage::Format_RGB32);
        photo.fill(Qt::gray);
        EXPECT_EQ(QVRedliningImageObject::scaleAndRotateImage(photo, c.orientation).size(), c.expected)
            << c.photo.width() << "x" << c.photo.height();
    }
}

class ImagePlacementTest : public ::testing::Test {
protected:
    // Resets the shared tool state so that each test starts from the default colour, which the box
    // colour below expects as red at 0.6 alpha.
    void SetUp() override { QVRedliningStateManager::getInstance().resetToDefaultState(); }

    // A box dragged from `from` to `to`, ended: the choice is on screen.
    std::unique_ptr<QVRedliningImageObject> dragged(QPointF from, QPointF to) {
        // Begins the gesture at `from` and moves it to `to` without ending it. Each test ends the
        // gesture itself, which is where the choice of source is made.
        auto object = std::make_unique<QVRedliningImageObject>(kPageView);
        object->performDrawOperation(from, QVRedliningObject::kGestureBegan);
        object->performDrawOperation(to, QVRedliningObject::kGestureChanged);
        return object;
    }
};

TEST_F(ImagePlacementTest, TheBoxShowsInTheToolColourAndEndsInAChoiceOfSource) {
    RedliningLanguageSwitcher::setLanguage(QStringLiteral("de"));
    // Dragged from the bottom right to the top left, yet imgRect comes out normalized with a
    // positive width and height.
    auto object = dragged({300, 400}, {100, 100});
    EXPECT_EQ(object->fillColor(), QColor::fromRgbF(1, 0, 0, 0.6f));
    EXPECT_EQ(object->imgRect(), QRectF(100, 100, 200, 300));
    QSignalSpy choice(object.get(), &QVRedliningImageObject::imageSourceRequested);
    QSignalSpy picker(object.get(), &QVRedliningImageObject::imagePickerRequested);
    object->performDrawOperation({100, 100}, QVRedliningObject::kGestureEnded);
    ASSERT_EQ(choice.size(), 1);
    EXPECT_EQ(choice.first().at(0).toRectF(), QRectF(100, 100, 200, 300));
    // The titles are in German because the language was switched before the gesture ended.
    EXPECT_EQ(choice.first().at(1).toStringList(), (QStringList{"Fotoalbum", "Kamera"}));
    // Switched back once the signal's titles have been captured, so that later tests see English.
    RedliningLanguageSwitcher::setLanguage(QStringLiteral("en"));

    // Button index 1 asks for the camera, and the picker signal carries the source as its second
    // argument.
    object->actionSheetDidDismissWithButtonIndex(1);
    ASSERT_EQ(picker.size(), 1);
    EXPECT_EQ(picker.first().at(1).toInt(), QVRedliningImageObject::kSourceCamera);
}

TEST_F(ImagePlacementTest, APickedPhotoIsFittedIntoTheBoxAtItsTopLeftCorner) {
    struct Case {
        QPointF from, to;
        QSize photo;
        int orientation;
        QRectF expectedFrame;
        QSize expectedPixels;
    };
    // First case: a 300x300 box at (50,60) and a 4000x3000 photo with code 3, which becomes
    // 2250x3000 pixels. Fitted to the box height of 300, it is 225 wide and sits at the box's top
    // left. Second case: a 400x100 box and a square photo give 100x100 points. The pixels keep
    // their full count in both cases.
    const Case cases[] = {
        {{50, 60}, {350, 360}, {4000, 3000}, 3, {50, 60, 225, 300}, {2250, 3000}},
        {{10, 20}, {410, 120}, {1000, 1000}, 0, {10, 20, 100, 100}, {1000, 1000}},
    };
    for (const Case& c : cases) {
        auto object = dragged(c.from, c.to);
        object->performDrawOperation(c.to, QVRedliningObject::kGestureEnded);
        object->actionSheetDidDismissWithButtonIndex(0);
        QImage photo(c.photo, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        QSignalSpy removal(object.get(), &QVRedliningImageObject::removalRequested);
        object->imagePickerDidFinishPickingImage(photo, c.orientation);
        EXPECT_TRUE(removal.isEmpty());
        EXPECT_EQ(object->frame(), c.expectedFrame);
        // imgRect is in the object's own coordinates: at the origin, with the frame's size.
        EXPECT_EQ(object->imgRect(), QRectF(QPointF(0, 0), c.expectedFrame.size()));
        EXPECT_EQ(object->image().size(), c.expectedPixels);
        EXPECT_EQ(object->contents().size(), c.expectedPixels);
        // Once a photo shows, the box's tool-colour fill becomes transparent.
        EXPECT_EQ(object->fillColor().alpha(), 0);
        EXPECT_TRUE(object->pathHitTest(c.expectedFrame.center()));
        // A point 5 outside on both axes still hits, and one 7 to the left misses, so the touch
        // area reaches past the frame by a margin between the two.
        EXPECT_TRUE(object->pathHitTest(c.expectedFrame.topLeft() - QPointF(5, 5)));
        EXPECT_FALSE(object->pathHitTest(c.expectedFrame.topLeft() - QPointF(7, 0)));
    }
}

TEST_F(ImagePlacementTest, EveryWayOutWithoutAPhotoAsksForRemoval) {
    // The four exits: the action sheet cancelled with index -1, the picker cancelled, the popover
    // dismissed, and a null image returned.
    const std::function<void(QVRedliningImageObject&)> exits[] = {
        [](QVRedliningImageObject& o) { o.actionSheetDidDismissWithButtonIndex(-1); },
        [](QVRedliningImageObject& o) { o.imagePickerControllerDidCancel(); },
        [](QVRedliningImageObject& o) { o.popoverControllerDidDismissPopover(); },
        [](QVRedliningImageObject& o) { o.imagePickerDidFinishPickingImage(QImage(), 0); },
    };
    for (const auto& exit : exits) {
        auto object = dragged({10, 10}, {100, 100});
        object->performDrawOperation({100, 100}, QVRedliningObject::kGestureEnded);
        QSignalSpy removal(object.get(), &QVRedliningImageObject::removalRequested);
        exit(*object);
        EXPECT_EQ(removal.size(), 1);
        // No exit leaves an image behind.
        EXPECT_TRUE(object->image().isNull());
    }
}

TEST_F(ImagePlacementTest, TheSelectedLookIsAShadow) {
    QVRedliningImageObject object(kPageView);
    // Selected: full shadow of radius 2, a 14-7 dash and no valid stroke colour. Returning to the
    // drawing state turns the shadow off.
    object.setupSelectedState();
    EXPECT_EQ(object.shadowOpacity(), 1.0f);
    EXPECT_EQ(object.shadowRadius(), 2.0);
    EXPECT_EQ(object.lineDashPattern(), (QList<qreal>{14, 7}));
    EXPECT_FALSE(object.strokeColor().isValid());
    object.setupDrawingState();
    EXPECT_EQ(object.shadowOpacity(), 0.0f);
}

}  // namespace
