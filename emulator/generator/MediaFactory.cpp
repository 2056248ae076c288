/*
 * Generates demo pictures and a test tone as encoded bytes without any input files. The painted
 * images take all their randomness from one seeded Random stream, so a seed fixes every colour,
 * shape and grain pixel. Each painter is destroyed at the end of its scope before encode() turns
 * the image into bytes. waveAudio() builds a complete WAV file by hand, header first, then the
 * samples.
 */
#include "emulator/generator/MediaFactory.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace emulator {

namespace {

// Our own generator rather than <random>: the standard distributions may differ between library versions, and
// the pictures must stay the same wherever the demo content is generated.
class Random {
public:
    explicit Random(quint32 seed) {
        // One round of a 32-bit mixer spreads nearby seeds (0, 1, 2, ...) far apart; a zero state would stick.
        quint32 z = seed + 0x9e3779b9u;
        z = (z ^ (z >> 16)) * 0x85ebca6bu;
        z = (z ^ (z >> 13)) * 0xc2b2ae35u;
        z ^= z >> 16;
        m_state = z == 0 ? 0x6d2b79f5u : z;
    }

    quint32 next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }

    // In [0, bound).
    int below(int bound) { return bound <= 0 ? 0 : static_cast<int>(next() % static_cast<quint32>(bound)); }

    // In [0, 1).
    double unit() { return static_cast<double>(next() >> 8) / static_cast<double>(1u << 24); }

    double between(double low, double high) { return low + (high - low) * unit(); }

private:
    quint32 m_state;
};

// Writes through an in-memory QBuffer; a quality of -1 leaves the format's default. Any write
// failure answers an empty array, which the callers pass on unchanged.
QByteArray encode(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        return {};
    }
    return bytes;
}

// Hue 0–359, with saturation and value from the given floor up to 255: (80, 120) gives saturation
// 80–255 and value 120–255. Three numbers are drawn, in hue, saturation, value order.
QColor randomColor(Random& random, int saturationLow, int valueLow) {
    return QColor::fromHsv(random.below(360), saturationLow + random.below(256 - saturationLow),
                           valueLow + random.below(256 - valueLow));
}

void paintCoverShapes(QPainter& painter, int width, int height, Random& random) {
    // Five to ten shapes. The number and order of the random draws here shape every cover: adding
    // or reordering a draw changes the picture of every seed.
    const int shapes = 5 + random.below(6);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < shapes; ++i) {
        QColor color = randomColor(random, 80, 120);
        color.setAlpha(90 + random.below(120));
        painter.setBrush(color);
        const double size = random.between(0.15, 0.6) * std::min(width, height);
        // Corners range from -10% to 90% of the picture, so shapes may run past any edge.
        const QRectF rect(random.between(-0.1, 0.9) * width, random.between(-0.1, 0.9) * height, size,
                          size * random.between(0.5, 1.5));
        switch (random.below(3)) {
            case 0:
                painter.drawEllipse(rect);
                break;
            case 1:
                painter.save();
                painter.translate(rect.center());
                painter.rotate(random.between(0, 90));
                painter.drawRect(QRectF(-rect.width() / 2, -rect.height() / 2, rect.width(), rect.height()));
                painter.restore();
                break;
            default:
                painter.drawRoundedRect(rect, size * 0.15, size * 0.15);
                break;
        }
    }
}

void paintCoverTitle(QPainter& painter, const QString& title, int width, int height) {
    // A band from 62% to 92% of the height, darkened with black at alpha 140, behind the title.
    const QRectF band(0, height * 0.62, width, height * 0.3);
    painter.fillRect(band, QColor(0, 0, 0, 140));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // The smaller of a width eleventh and a third of the band's height, at least 8: a 600 × 800
    // cover gives min(54, 80) = 54.
    font.setPixelSize(std::max(8, std::min(width / 11, static_cast<int>(band.height() / 3))));
    font.setHintingPreference(QFont::PreferNoHinting);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRectF textRect = band.adjusted(width * 0.06, 0, -width * 0.06, 0);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextWordWrap, title);
}

}  // namespace

// Returns empty before creating any painter for a non-positive size. Otherwise the draws come in a
// fixed order: gradient end point, the two colours, then the shapes.
QByteArray coverPng(const QString& title, int width, int height, quint32 seed) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    Random random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QLinearGradient background(0, 0, width * random.between(0.2, 1.0), height);
        background.setColorAt(0, randomColor(random, 60, 150));
        background.setColorAt(1, randomColor(random, 100, 40));
        painter.fillRect(image.rect(), background);
        paintCoverShapes(painter, width, height, random);
        paintCoverTitle(painter, title, width, height);
    }
    // The painter's scope has closed by here, so all painting is finished before the image is
    // encoded.
    return encode(image, "png", -1);
}

QByteArray logoPng(int width, int height, const QColor& color) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // A rounded square of 90% of the shorter side, centred: a 100 × 60 logo gives side 54 at
        // (23, 3).
        const double side = std::min(width, height) * 0.9;
        const QRectF mark((width - side) / 2, (height - side) / 2, side, side);
        painter.setBrush(color);
        painter.drawRoundedRect(mark, side * 0.22, side * 0.22);
        // A ring and a dot cut out of the square: a mark that still reads at icon sizes.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        const QPointF centre = mark.center();
        // Clear makes the covered pixels fully transparent, cutting a hole of radius 0.3 × side;
        // the dot drawn after switching back to SourceOver fills radius 0.18, leaving a
        // transparent ring 0.12 × side wide.
        painter.drawEllipse(centre, side * 0.3, side * 0.3);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setBrush(color);
        painter.drawEllipse(centre, side * 0.18, side * 0.18);
    }
    return encode(image, "png", -1);
}

QByteArray photoJpeg(int width, int height, quint32 seed) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    Random random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Sky hue 180–239; the lower stop's hue is offset by 150–189 and wrapped at 360, and below
        // 70% of the height the gradient keeps that last colour.
        const int skyHue = 180 + random.below(60);
        QLinearGradient sky(0, 0, 0, height);
        sky.setColorAt(0, QColor::fromHsv(skyHue, 150 + random.below(80), 200));
        sky.setColorAt(0.7, QColor::fromHsv((skyHue + 150 + random.below(40)) % 360, 60, 250));
        painter.fillRect(image.rect(), sky);

        const QPointF sun(random.between(0.15, 0.85) * width, random.between(0.1, 0.4) * height);
        const double sunRadius = std::min(width, height) * random.between(0.05, 0.1);
        QRadialGradient glow(sun, sunRadius * 3);
        glow.setColorAt(0, QColor(255, 245, 200));
        glow.setColorAt(0.33, QColor(255, 230, 160, 200));
        glow.setColorAt(1, QColor(255, 230, 160, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(sun, sunRadius * 3, sunRadius * 3);

        // Hill layers from the back to the front, each darker and lower, with wavy crests.
        const int layers = 3 + random.below(2);
        const int landHue = 70 + random.below(70);
        for (int layer = 0; layer < layers; ++layer) {
            // Baselines at 45%, 57%, 69% and 81% of the height for layers 0 to 3; the colour's
            // value falls 190, 145, 100, 55 while saturation rises from 90 to 180.
            const double baseline = height * (0.45 + 0.12 * layer);
            const double amplitude = height * random.between(0.03, 0.09);
            const double frequency = random.between(1.0, 3.5) * 2 * M_PI / width;
            const double phase = random.between(0, 2 * M_PI);
            QPainterPath hill(QPointF(0, height));
            // About 64 crest points across the width, one per pixel below 128 pixels; the point
            // after the loop reaches the right edge when the width is not a multiple of the step.
            for (int x = 0; x <= width; x += std::max(1, width / 64)) {
                hill.lineTo(x, baseline + amplitude * std::sin(frequency * x + phase));
            }
            hill.lineTo(width, baseline + amplitude * std::sin(frequency * width + phase));
            hill.lineTo(width, height);
            hill.closeSubpath();
            painter.setBrush(QColor::fromHsv(landHue, 90 + 30 * layer, std::max(40, 190 - 45 * layer)));
            painter.drawPath(hill);
        }
    }
    // Film grain, so that the JPEG encoder has real detail to work on as with a photograph.
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The same offset of -8 to +8 goes to all three channels, so grain shifts brightness
            // without tinting. These draws continue the painting's stream, so the seed fixes the
            // grain too.
            const int noise = random.below(17) - 8;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + noise, 0, 255), std::clamp(qGreen(p) + noise, 0, 255),
                           std::clamp(qBlue(p) + noise, 0, 255));
        }
    }
    return encode(image, "jpeg", 85);
}

QByteArray waveAudio(int milliseconds, int frequencyHz) {
    // Frequencies above half the sample rate (11025 Hz) cannot be represented at 22050 samples a
    // second.
    if (milliseconds < 0 || frequencyHz < 1 || frequencyHz > kWaveSampleRate / 2) {
        return {};
    }
    constexpr int kChannels = 1;
    constexpr int kBitsPerSample = 16;
    constexpr int kBlockAlign = kChannels * kBitsPerSample / 8;
    // Widened to 64 bits before multiplying and rounded down: 1000 ms gives 22050 samples and
    // 44100 data bytes, while 1 ms gives 22 samples.
    const auto sampleCount = static_cast<quint32>(static_cast<qint64>(milliseconds) * kWaveSampleRate / 1000);
    const quint32 dataSize = sampleCount * kBlockAlign;

    QByteArray wav;
    wav.reserve(static_cast<qsizetype>(44 + dataSize));
    // Writers in little-endian byte order, as RIFF requires; tag takes a four-character literal
    // and drops its terminating zero.
    auto tag = [&](const char(&text)[5]) { wav.append(text, 4); };
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) {
            wav.append(static_cast<char>((v >> (8 * i)) & 0xff));
        }
    };
    auto u16 = [&](quint32 v) {
        wav.append(static_cast<char>(v & 0xff));
        wav.append(static_cast<char>((v >> 8) & 0xff));
    };

    tag("RIFF");
    u32(36 + dataSize);  // the rest of the file after this field
    tag("WAVE");
    tag("fmt ");
    u32(16);  // size of a plain PCM format chunk
    u16(1);   // PCM
    u16(kChannels);
    u32(kWaveSampleRate);
    u32(kWaveSampleRate * kBlockAlign);  // bytes per second
    u16(kBlockAlign);
    u16(kBitsPerSample);
    tag("data");
    u32(dataSize);

    // 10 ms ramps at both ends (shorter for very short tones): a tone that starts or stops at full level
    // clicks audibly.
    const quint32 fade = std::min<quint32>(kWaveSampleRate / 100, sampleCount / 2);
    const double step = 2 * M_PI * frequencyHz / kWaveSampleRate;
    for (quint32 i = 0; i < sampleCount; ++i) {
        double gain = 0.5;
        // Gain is half of full scale, ramping linearly: with 220-sample fades, sample 110 plays at
        // 0.25 and the last sample at 0. A 10 ms tone has 220 samples, so the fade shrinks to 110
        // and the two ramps meet.
        if (fade > 0 && i < fade) {
            gain *= static_cast<double>(i) / fade;
        } else if (fade > 0 && sampleCount - 1 - i < fade) {
            gain *= static_cast<double>(sampleCount - 1 - i) / fade;
        }
        const auto sample = static_cast<qint16>(std::lround(32767.0 * gain * std::sin(step * i)));
        u16(static_cast<quint16>(sample));
    }
    return wav;
}

}  // namespace emulator
