#include "platform/ui/SvgImage.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray square(const char* colour) {
    return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)") +
           R"(<rect width="10" height="10" fill=")" + colour + R"("/></svg>)";
}

bool write(const QString& path, const QByteArray& bytes, const QDateTime& modified) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        return false;
    }
    // Written out first: a write after the time is set would stamp the file with the present again.
    return file.flush() && file.setFileTime(modified, QFileDevice::FileModificationTime);
}

QRgb centre(const QImage& image) {
    return image.pixel(image.width() / 2, image.height() / 2);
}

// Rows ask for the same icons again and again: a drawing is read once, and read again when the file is replaced in
// place, as a new theme's icons are.
TEST(SvgImage, RenderedOncePerFileVersionAndSize) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("icon.svg"));
    const QDateTime first = QDateTime::currentDateTime().addSecs(-60);
    ASSERT_TRUE(write(path, square("#ff0000"), first));

    const QImage red = ui::svgImage(path, QSize(22, 22));
    ASSERT_FALSE(red.isNull());
    EXPECT_EQ(red.deviceIndependentSize().toSize(), QSize(22, 22));
    EXPECT_EQ(centre(red), qRgb(255, 0, 0));
    EXPECT_EQ(ui::svgImage(path, QSize(22, 22)).cacheKey(), red.cacheKey());

    const QImage larger = ui::svgImage(path, QSize(44, 44));
    EXPECT_EQ(larger.deviceIndependentSize().toSize(), QSize(44, 44));
    EXPECT_NE(larger.cacheKey(), red.cacheKey());

    // Same length, another colour, another time stamp: the new drawing is shown.
    ASSERT_TRUE(write(path, square("#0000ff"), first.addSecs(30)));
    const QImage blue = ui::svgImage(path, QSize(22, 22));
    EXPECT_EQ(centre(blue), qRgb(0, 0, 255));
}

TEST(SvgImage, MissingOrBrokenDrawingsGiveNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString broken = dir.filePath(QStringLiteral("broken.svg"));
    ASSERT_TRUE(write(broken, QByteArrayLiteral("<svg"), QDateTime::currentDateTime()));
    EXPECT_TRUE(ui::svgImage(dir.filePath(QStringLiteral("missing.svg")), QSize(22, 22)).isNull());
    EXPECT_TRUE(ui::svgImage(broken, QSize(22, 22)).isNull());
    EXPECT_TRUE(ui::svgImage(broken, QSize()).isNull());
    // A drawing that appears later under a name once missing is read then.
    const QString late = dir.filePath(QStringLiteral("late.svg"));
    EXPECT_TRUE(ui::svgImage(late, QSize(22, 22)).isNull());
    ASSERT_TRUE(write(late, square("#00ff00"), QDateTime::currentDateTime()));
    EXPECT_EQ(centre(ui::svgImage(late, QSize(22, 22))), qRgb(0, 255, 0));
}

}  // namespace
