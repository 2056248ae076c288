/*
 * Checks the cover, logo, photo and tone generators by decoding what they return. Images are
 * decoded with Qt's image readers, and the WAV header and samples are read straight from the
 * bytes. The checks cover requested sizes, formats, identical output for identical inputs, and
 * differences when the seed or title changes. The small helpers at the top read little-endian
 * integers at fixed offsets. The wave tests depend on the 44-byte header, so sample i starts at
 * byte 44 + 2i. Impossible sizes, durations or frequencies must give an empty byte array.
 */
#include "emulator/generator/MediaFactory.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

QImage decode(const QByteArray& bytes, const char* format) {
    return QImage::fromData(bytes, format);
}

// Builds the value from the highest byte (offset + 3) down, shifting left each step, so bytes 01
// 02 03 04 give 0x04030201. The quint8 cast keeps a byte such as 0xFF from sign-extending into the
// upper bits.
quint32 le32(const QByteArray& bytes, int offset) {
    quint32 v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<quint8>(bytes[offset + i]);
    }
    return v;
}

// The low byte comes first, so bytes 34 12 give 0x1234.
quint16 le16(const QByteArray& bytes, int offset) {
    return static_cast<quint16>(static_cast<quint8>(bytes[offset]) | (static_cast<quint8>(bytes[offset + 1]) << 8));
}

// Index 3 reads bytes 50 and 51. The signed cast turns 0xFFFF into -1.
qint16 sampleAt(const QByteArray& wav, int index) {
    return static_cast<qint16>(le16(wav, 44 + index * 2));
}

TEST(MediaFactoryTest, CoverDecodesAtTheRequestedSize) {
    // Includes a 1x1 image and both portrait and landscape shapes.
    const std::vector<QSize> sizes = {{1, 1}, {64, 96}, {300, 400}, {800, 450}};
    for (const QSize& size : sizes) {
        const QByteArray png = emulator::coverPng(QStringLiteral("Spring Collection"), size.width(), size.height(), 7);
        // The eight-byte PNG signature confirms the format before decoding.
        ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage image = decode(png, "PNG");
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(size, image.size());
    }
}

TEST(MediaFactoryTest, CoverIsDeterministicAndDistinct) {
    const QByteArray a = emulator::coverPng(QStringLiteral("Price List"), 300, 400, 1);
    EXPECT_EQ(a, emulator::coverPng(QStringLiteral("Price List"), 300, 400, 1));
    EXPECT_NE(a, emulator::coverPng(QStringLiteral("Price List"), 300, 400, 2));
    EXPECT_NE(a, emulator::coverPng(QStringLiteral("Product Sheet"), 300, 400, 1));

    // Neighbouring seeds give visibly different pictures, not just different bytes: compare the average colour
    // of the area above the title band.
    auto averageTop = [](quint32 seed) {
        const QImage image = decode(emulator::coverPng(QStringLiteral("X"), 120, 160, seed), "PNG");
        long r = 0, g = 0, b = 0;
        for (int y = 0; y < 90; ++y) {
            for (int x = 0; x < 120; ++x) {
                const QRgb p = image.pixel(x, y);
                r += qRed(p);
                g += qGreen(p);
                b += qBlue(p);
            }
        }
        // The top 90 rows of 120 pixels hold 10800 pixels, so each sum becomes a mean channel
        // value from 0 to 255.
        return std::make_tuple(r / 10800, g / 10800, b / 10800);
    };
    int distinct = 0;
    for (quint32 seed = 0; seed < 5; ++seed) {
        const auto [r1, g1, b1] = averageTop(seed);
        const auto [r2, g2, b2] = averageTop(seed + 1);
        // Five neighbouring pairs (0-1 up to 4-5) are compared, and a summed channel difference
        // above 12 counts as visibly different. Requiring four of five tolerates one similar pair.
        if (std::abs(r1 - r2) + std::abs(g1 - g2) + std::abs(b1 - b2) > 12) {
            ++distinct;
        }
    }
    EXPECT_GE(distinct, 4);
}

TEST(MediaFactoryTest, LogoIsTheColourOnTransparency) {
    const QColor colour(200, 30, 60);
    const QByteArray png = emulator::logoPng(200, 100, colour);
    EXPECT_EQ(png, emulator::logoPng(200, 100, colour));
    // Converting to ARGB32 makes pixel() return non-premultiplied values that can be compared with
    // colour.rgba() whatever format the decoder chose.
    const QImage image = decode(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(QSize(200, 100), image.size());
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(0, qAlpha(image.pixel(0, 0)));          // outside the mark
    EXPECT_EQ(0, qAlpha(image.pixel(2, 50)));         // beside the centred square
    EXPECT_EQ(colour.rgba(), image.pixel(100, 50));   // the centre dot
    EXPECT_EQ(colour.rgba(), image.pixel(100, 10));   // the square's edge band
    // x = 121 lies 21 pixels right of the centre, between the dot and the band.
    EXPECT_EQ(0, qAlpha(image.pixel(100 + 21, 50)));  // the ring cut out between dot and edge
}

TEST(MediaFactoryTest, PhotoDecodesAsJpegAtTheRequestedSize) {
    const QByteArray jpeg = emulator::photoJpeg(640, 480, 3);
    // A JPEG starts with the FF D8 start marker followed by the FF of the next marker.
    ASSERT_TRUE(jpeg.startsWith("\xff\xd8\xff"));
    const QImage image = decode(jpeg, "JPEG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(QSize(640, 480), image.size());
    EXPECT_EQ(jpeg, emulator::photoJpeg(640, 480, 3));
    EXPECT_NE(jpeg, emulator::photoJpeg(640, 480, 4));
    // 33x17 is not a multiple of JPEG's 8-pixel blocks, so padding must not show in the decoded
    // size.
    EXPECT_EQ(QSize(33, 17), decode(emulator::photoJpeg(33, 17, 9), "JPEG").size());
}

TEST(MediaFactoryTest, ImagesOfNoSizeAreEmpty) {
    EXPECT_TRUE(emulator::coverPng(QStringLiteral("x"), 0, 10, 1).isEmpty());
    EXPECT_TRUE(emulator::logoPng(10, -1, Qt::red).isEmpty());
    EXPECT_TRUE(emulator::photoJpeg(0, 0, 1).isEmpty());
}

TEST(MediaFactoryTest, WaveHeaderFieldsAndLengthAreRight) {
    struct Case {
        int milliseconds;
        int frequency;
    };
    // 0 ms gives a bare header, and 1 ms gives 22 samples (22.05 truncated). 333 ms gives 7342
    // samples. 11025 is exactly half the rate and must be accepted.
    const std::vector<Case> cases = {{0, 440}, {1, 440}, {100, 1000}, {1500, 440}, {2000, 660}, {333, 11025}};
    for (const Case& c : cases) {
        const QByteArray wav = emulator::waveAudio(c.milliseconds, c.frequency);
        // Integer division truncates, matching how the generator must count samples.
        const int samples = c.milliseconds * emulator::kWaveSampleRate / 1000;
        ASSERT_EQ(44 + samples * 2, wav.size()) << c.milliseconds;
        EXPECT_EQ(QByteArray("RIFF"), wav.mid(0, 4));
        // The RIFF size counts every byte after the first eight.
        EXPECT_EQ(static_cast<quint32>(wav.size() - 8), le32(wav, 4));
        EXPECT_EQ(QByteArray("WAVE"), wav.mid(8, 4));
        EXPECT_EQ(QByteArray("fmt "), wav.mid(12, 4));
        EXPECT_EQ(16u, le32(wav, 16));
        EXPECT_EQ(1, le16(wav, 20));       // PCM
        EXPECT_EQ(1, le16(wav, 22));       // mono
        EXPECT_EQ(22050u, le32(wav, 24));  // sample rate
        // 22050 samples per second times 2 bytes per mono 16-bit sample gives 44100.
        EXPECT_EQ(44100u, le32(wav, 28));  // bytes per second
        EXPECT_EQ(2, le16(wav, 32));       // block align
        EXPECT_EQ(16, le16(wav, 34));      // bits per sample
        EXPECT_EQ(QByteArray("data"), wav.mid(36, 4));
        EXPECT_EQ(static_cast<quint32>(samples * 2), le32(wav, 40));
    }
}

TEST(MediaFactoryTest, WaveHoldsASineOfTheRequestedFrequency) {
    const int frequency = 440;
    const QByteArray wav = emulator::waveAudio(1000, frequency);
    EXPECT_EQ(wav, emulator::waveAudio(1000, frequency));
    // 1000 ms is exactly one second, so the count equals the sample rate.
    const int samples = emulator::kWaveSampleRate;
    // Fades at both ends: silence at the edges.
    EXPECT_EQ(0, sampleAt(wav, 0));
    EXPECT_LE(std::abs(sampleAt(wav, samples - 1)), 1);

    int crossings = 0;
    int peak = 0;
    for (int i = 1; i < samples; ++i) {
        const int previous = sampleAt(wav, i - 1);
        const int current = sampleAt(wav, i);
        // Zero counts as positive, so each sign change is counted once. A 440 Hz sine over one
        // second gives about 880 changes, and the tolerance of 4 absorbs the faded ends.
        if ((previous < 0 && current >= 0) || (previous >= 0 && current < 0)) {
            ++crossings;
        }
        peak = std::max(peak, std::abs(current));
    }
    EXPECT_NEAR(2 * frequency, crossings, 4);
    // Half of full scale, leaving headroom.
    EXPECT_NEAR(16384, peak, 200);
}

TEST(MediaFactoryTest, WaveRefusesImpossibleTones) {
    EXPECT_TRUE(emulator::waveAudio(-1, 440).isEmpty());
    EXPECT_TRUE(emulator::waveAudio(100, 0).isEmpty());
    // Above half the sample rate a tone cannot be represented, so the generator must refuse it.
    EXPECT_TRUE(emulator::waveAudio(100, emulator::kWaveSampleRate / 2 + 1).isEmpty());
}

}  // namespace
