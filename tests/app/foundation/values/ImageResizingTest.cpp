/*
 * Checks imageResizing::imageWithImage, which draws an image stretched to a requested size. A
 * zero, negative or over-kMaxSide size gives a null image, while a null source gives a transparent
 * image of the requested size.
 */
#include "app/foundation/values/ImageResizing.h"

#include <QColor>

#include <gtest/gtest.h>

namespace {

// Left half red, right half blue, opaque.
QImage halves(int width, int height) {
    // Integer division puts the colour boundary at width / 2, so a 4-pixel-wide source has two red
    // and two blue columns.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixelColor(x, y, x < width / 2 ? QColor(Qt::red) : QColor(Qt::blue));
        }
    }
    return image;
}

// The image fills the new size, stretched: each half keeps its side, whatever the new aspect ratio.
TEST(ImageResizingTest, TheImageIsStretchedOverTheWholeSize) {
    const QSize sizes[] = {{8, 8}, {40, 2}, {2, 40}, {1000, 3}, {4, 2}, {2, 1}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const QImage redrawn = imageResizing::imageWithImage(halves(4, 2), size);
        ASSERT_EQ(redrawn.size(), size);
        // Only the outer columns of the first and last rows are checked, so the test does not
        // depend on how pixels at the seam are scaled.
        for (const int y : {0, size.height() - 1}) {
            EXPECT_EQ(redrawn.pixelColor(0, y).rgba(), QColor(Qt::red).rgba());
            EXPECT_EQ(redrawn.pixelColor(size.width() - 1, y).rgba(), QColor(Qt::blue).rgba());
        }
    }
}

TEST(ImageResizingTest, EmptyAndHugeSizesGiveNoImageAndANullImageDrawsNothing) {
    const QSize none[] = {{0, 0}, {0, 5}, {5, 0}, {-1, 5}, {imageResizing::kMaxSide + 1, 1}};
    for (const QSize& size : none) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        EXPECT_TRUE(imageResizing::imageWithImage(halves(4, 2), size).isNull());
    }
    const QImage blank = imageResizing::imageWithImage(QImage(), QSize(3, 2));
    ASSERT_EQ(blank.size(), QSize(3, 2));
    // An inner pixel with alpha 0 shows that nothing was drawn onto a transparent canvas.
    EXPECT_EQ(blank.pixelColor(1, 1).alpha(), 0);
}

}  // namespace
