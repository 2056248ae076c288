#include "platform/device/FixtureCamera.h"
#include "platform/device/ImageInput.h"
#include "platform/device/QrDecoder.h"
#include "tests/support/TestSupport.h"
#include "tools/qr-fixtures/QrFixtures.h"

#include <QBuffer>
#include <QPainter>
#include <QSignalSpy>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A real PNG whose header claims `width` x `height`: the reader must refuse it before allocating the picture.
QByteArray pngClaiming(quint32 width, quint32 height) {
    QImage small(1, 1, QImage::Format_RGB32);
    small.fill(Qt::white);
    QByteArray bytes = pngBytes(small);
    // Signature (8), chunk length (4), "IHDR" (4), then width and height; the chunk's CRC follows its 13 bytes.
    qToBigEndian(width, bytes.data() + 16);
    qToBigEndian(height, bytes.data() + 20);
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData() + 12), 17));
    qToBigEndian(crc, bytes.data() + 29);
    return bytes;
}

struct SceneCase {
    const char* name;
    QString text;
    QSize frame;
    bool withPrintedCard = false;
};

// A printed card with text and a coloured band, as the demo's business card lies beside its codes.
QImage printedCard() {
    QImage card(850, 550, QImage::Format_RGB32);
    card.fill(Qt::white);
    QPainter painter(&card);
    painter.fillRect(QRect(0, 0, 850, 70), QColor(30, 80, 140));
    painter.setFont(QFont(QStringLiteral("Sans"), 28));
    for (int line = 0; line < 6; ++line) {
        painter.drawText(QPoint(60, 160 + line * 60), QStringLiteral("Musterfirma GmbH, Zeile %1").arg(line));
    }
    return card;
}

TEST(QrDecoder, ReadsTheCodeOfCameraScenesOfEverySize) {
    const std::vector<SceneCase> cases{
        {"address-like text", QStringLiteral("https://www.example.com/qr/catalogue"), {1920, 1080}},
        {"umlauts", QStringLiteral("Preisliste Halle 3 – Größen & Maße"), {1280, 720}},
        {"portrait phone frame", QStringLiteral("CODE-0042"), {1080, 1920}},
        {"twelve megapixels", QStringLiteral("stand 7, hall B"), {4000, 3000}},
        {"small frame", QStringLiteral("x"), {640, 480}},
        {"a printed card beside the code", QStringLiteral("FOLIORO-DEMO-SERVICE"), {1920, 1080}, true},
    };
    for (const SceneCase& c : cases) {
        qrfixtures::SceneOptions options;
        options.frameSize = c.frame;
        // Large frames carry a code as large as a phone would see it at arm's length.
        options.moduleSize = std::max(4, c.frame.width() / 320);
        if (c.withPrintedCard) {
            options.beside = printedCard();
        }
        const QImage scene = qrfixtures::cameraScene(c.text, options);
        ASSERT_FALSE(scene.isNull()) << c.name;
        EXPECT_EQ(device::decodeQrCode(scene), std::optional<QString>(c.text)) << c.name;
    }
}

TEST(QrDecoder, ReadsACodeSavedWithATransparentBackground) {
    const QString text = QStringLiteral("Service-Info");
    QImage code = qrfixtures::code(text, 6).convertToFormat(QImage::Format_ARGB32);
    // White made transparent, the colour of the transparent pixels black, as many programs save it.
    for (int y = 0; y < code.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(code.scanLine(y));
        for (int x = 0; x < code.width(); ++x) {
            if (qRed(line[x]) > 128) {
                line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    EXPECT_EQ(device::decodeQrCodeInImageBytes(pngBytes(code)), std::optional<QString>(text));
}

TEST(QrDecoder, FindsNothingWhereThereIsNoCode) {
    EXPECT_EQ(device::decodeQrCode(qrfixtures::emptyScene()), std::nullopt);
    EXPECT_EQ(device::decodeQrCode(QImage()), std::nullopt);
    QImage white(200, 200, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_EQ(device::decodeQrCode(white), std::nullopt);
}

TEST(QrDecoder, ScalesFramesDownToTheLimitAndNeverUp) {
    struct Case {
        QSize in;
        QSize out;
    };
    const std::vector<Case> cases{
        {{1920, 1080}, {1280, 720}},  {{4000, 3000}, {1280, 960}}, {{1080, 1920}, {720, 1280}},
        {{1280, 1280}, {1280, 1280}}, {{800, 600}, {800, 600}},    {{1, 1}, {1, 1}},
    };
    for (const Case& c : cases) {
        QImage image(c.in, QImage::Format_RGB32);
        image.fill(Qt::gray);
        const QImage prepared = device::prepareQrFrame(image);
        EXPECT_EQ(prepared.size(), c.out) << c.in.width() << "x" << c.in.height();
        EXPECT_EQ(prepared.format(), QImage::Format_Grayscale8);
    }
}

TEST(QrDecoder, HandsOnTextsUpToFourKilobytesOnly) {
    // Numeric codes hold the longest texts a QR code can carry, beyond the limit.
    const QString limit(int(device::kMaxQrTextBytes), QLatin1Char('7'));
    const QString over(int(device::kMaxQrTextBytes) + 1, QLatin1Char('7'));
    EXPECT_EQ(device::decodeQrCode(qrfixtures::code(limit, 3)), std::optional<QString>(limit));
    EXPECT_EQ(device::decodeQrCode(qrfixtures::code(over, 3)), std::nullopt);
}

TEST(QrDecoder, AcceptsTypedTextUnderTheSameLimit) {
    struct Case {
        const char* name;
        QString text;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"empty", QString(), false},
        {"plain", QStringLiteral("CODE-1"), true},
        {"address-like text stays text", QStringLiteral("javascript:alert(1)"), true},
        {"4096 bytes", QString(4096, QLatin1Char('a')), true},
        {"4097 bytes", QString(4097, QLatin1Char('a')), false},
        {"2048 two-byte letters", QString(2048, QChar(0xE4)), true},
        {"2049 two-byte letters", QString(2049, QChar(0xE4)), false},
    };
    for (const Case& c : cases) {
        const std::optional<QString> accepted = device::acceptQrText(c.text);
        EXPECT_EQ(accepted.has_value(), c.accepted) << c.name;
        if (accepted) {
            EXPECT_EQ(*accepted, c.text) << c.name;
        }
    }
}

TEST(QrDecoder, ReadsPictureFilesWithinTheLimits) {
    const QString text = QStringLiteral("Katalog am Stand");
    EXPECT_EQ(device::decodeQrCodeInImageBytes(pngBytes(qrfixtures::cameraScene(text))), std::optional<QString>(text));
    EXPECT_EQ(device::decodeQrCodeInImageBytes(QByteArrayLiteral("not a picture")), std::nullopt);
    EXPECT_EQ(device::decodeQrCodeInImageBytes(QByteArray()), std::nullopt);

    Error error;
    EXPECT_EQ(device::decodeImage(pngClaiming(100000, 100000), &error), std::nullopt);
    EXPECT_EQ(error.code, device::kImageTooLarge);
    EXPECT_EQ(device::decodeImage(QByteArray(int(device::kMaxImageFileBytes) + 1, 'x'), &error), std::nullopt);
    EXPECT_EQ(error.code, device::kImageTooLarge);
    EXPECT_EQ(device::readImageFile(QStringLiteral("/nonexistent/picture.png"), &error), std::nullopt);
    EXPECT_EQ(error.code, device::kImageUnreadable);

    // Raster pictures only: a drawing in a vector format is not read.
    const QByteArray svg = QByteArrayLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" "
        "height=\"10\"/></svg>");
    EXPECT_EQ(device::decodeImage(svg, &error), std::nullopt);
    EXPECT_EQ(error.code, device::kImageNotAPicture);
    QByteArray jpeg;
    QBuffer jpegBuffer(&jpeg);
    jpegBuffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(qrfixtures::emptyScene(QSize(64, 48)).save(&jpegBuffer, "JPEG"));
    EXPECT_NE(device::decodeImage(jpeg, &error), std::nullopt);
}

// The frame decoder on a fixture camera whose frames come with a manual clock.
class QrFrameDecoderTest : public ::testing::Test {
protected:
    void makeCamera(QList<QImage> images, std::chrono::milliseconds interval) {
        device::FixtureCamera::Options options;
        options.frameInterval = interval;
        m_camera = std::make_unique<device::FixtureCamera>(std::move(images), m_clock, options);
        m_decoder = std::make_unique<device::QrFrameDecoder>(m_clock);
        m_decoder->setCamera(m_camera.get());
    }

    // Moves the clock one frame on and lets the decoding that frame started finish.
    void nextFrame(std::chrono::milliseconds interval) {
        m_clock.advance(interval);
        ASSERT_TRUE(testsupport::spinUntil([this] { return !m_decoder->isDecoding(); }));
    }

    dispatch::ManualClock m_clock;
    std::unique_ptr<device::FixtureCamera> m_camera;
    std::unique_ptr<device::QrFrameDecoder> m_decoder;
};

TEST_F(QrFrameDecoderTest, TakesAtMostTenFramesASecond) {
    makeCamera({qrfixtures::emptyScene({640, 480})}, 10ms);
    m_decoder->start();
    m_camera->start();  // the first frame, at once
    ASSERT_TRUE(testsupport::spinUntil([this] { return !m_decoder->isDecoding(); }));
    for (int i = 1; i < 100; ++i) {
        nextFrame(10ms);
    }
    // 100 frames over one second: every tenth is read, even though each decoding ended before the next frame.
    EXPECT_EQ(m_camera->framesShown(), 100u);
    EXPECT_EQ(m_decoder->framesTaken(), 10u);
    EXPECT_EQ(m_decoder->framesDropped(), 90u);
    EXPECT_EQ(m_decoder->decodingsFinished(), 10u);
}

TEST_F(QrFrameDecoderTest, DropsFramesWhileOneIsDecoding) {
    makeCamera({qrfixtures::emptyScene({1920, 1080})}, 200ms);
    m_decoder->start();
    m_camera->start();
    // Five more frames come while the first is still being read (its result cannot reach the main thread before
    // the event loop runs): they are dropped, none is queued behind it.
    for (int i = 0; i < 5; ++i) {
        m_clock.advance(200ms);
    }
    EXPECT_EQ(m_decoder->framesTaken(), 1u);
    EXPECT_EQ(m_decoder->framesDropped(), 5u);
    ASSERT_TRUE(testsupport::spinUntil([this] { return !m_decoder->isDecoding(); }));
    EXPECT_EQ(m_decoder->decodingsFinished(), m_decoder->framesTaken());
}

TEST_F(QrFrameDecoderTest, ReportsTheFirstCodeOnceAndStops) {
    const QString text = QStringLiteral("https://www.example.com/qr/prices-hall-3");
    makeCamera({qrfixtures::emptyScene(), qrfixtures::cameraScene(text)}, 100ms);
    QSignalSpy decoded(m_decoder.get(), &device::QrFrameDecoder::decoded);
    m_decoder->start();
    m_camera->start();
    ASSERT_TRUE(testsupport::spinUntil([this] { return !m_decoder->isDecoding(); }));
    EXPECT_EQ(decoded.count(), 0);
    for (int i = 0; i < 6; ++i) {
        nextFrame(100ms);
    }
    ASSERT_EQ(decoded.count(), 1);
    EXPECT_EQ(decoded.at(0).at(0).toString(), text);
    EXPECT_FALSE(m_decoder->isScanning());
    EXPECT_EQ(m_decoder->framesTaken(), 2u);

    // Scanning again finds it again.
    m_decoder->start();
    for (int i = 0; i < 2; ++i) {
        nextFrame(100ms);
    }
    EXPECT_EQ(decoded.count(), 2);
}

TEST_F(QrFrameDecoderTest, AStoppedScanReportsNothing) {
    const QString text = QStringLiteral("CODE-7");
    makeCamera({qrfixtures::cameraScene(text)}, 100ms);
    QSignalSpy decoded(m_decoder.get(), &device::QrFrameDecoder::decoded);
    m_decoder->start();
    m_camera->start();
    ASSERT_TRUE(m_decoder->isDecoding());
    m_decoder->stop();
    ASSERT_TRUE(testsupport::spinUntil([this] { return !m_decoder->isDecoding(); }));
    nextFrame(100ms);
    EXPECT_EQ(decoded.count(), 0);
    EXPECT_EQ(m_decoder->framesTaken(), 1u);
}

}  // namespace
