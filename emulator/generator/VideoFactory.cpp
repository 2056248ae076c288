#include "emulator/generator/VideoFactory.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace emulator {

namespace {

// RIFF writer: little-endian fields and chunks whose size is patched once their content is written.
class Riff {
public:
    void tag(const char (&text)[5]) { m_bytes.append(text, 4); }
    void u32(quint32 v) {
        for (int i = 0; i < 4; ++i) {
            m_bytes.append(static_cast<char>((v >> (8 * i)) & 0xff));
        }
    }
    void u16(quint32 v) {
        m_bytes.append(static_cast<char>(v & 0xff));
        m_bytes.append(static_cast<char>((v >> 8) & 0xff));
    }
    void raw(const QByteArray& data) { m_bytes.append(data); }

    // Starts a chunk ("LIST"/"RIFF" with a list type, or a plain chunk without one); answers where its size sits.
    qsizetype open(const char (&id)[5]) {
        tag(id);
        const qsizetype sizeAt = m_bytes.size();
        u32(0);
        return sizeAt;
    }
    // Ends a chunk: patches its size and pads it to an even length, as RIFF requires.
    void close(qsizetype sizeAt) {
        const auto size = static_cast<quint32>(m_bytes.size() - sizeAt - 4);
        for (int i = 0; i < 4; ++i) {
            m_bytes[sizeAt + i] = static_cast<char>((size >> (8 * i)) & 0xff);
        }
        if (size % 2 != 0) {
            m_bytes.append('\0');
        }
    }

    qsizetype size() const { return m_bytes.size(); }
    QByteArray take() { return std::move(m_bytes); }

private:
    QByteArray m_bytes;
};

QByteArray jpeg(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    // Motion-JPEG decoders want plain baseline frames; an RGB image without alpha gives exactly that.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) {
        return {};
    }
    return bytes;
}

constexpr quint32 kHasIndex = 0x10;  // AVIF_HASINDEX: the file ends with an "idx1" chunk
constexpr quint32 kKeyFrame = 0x10;  // AVIIF_KEYFRAME: every Motion-JPEG frame stands alone

}  // namespace

QByteArray motionJpegAvi(const std::vector<QImage>& frames, const MotionJpegOptions& options) {
    if (frames.empty() || options.framesPerSecond <= 0 || frames.front().isNull()) {
        return {};
    }
    const QSize size = frames.front().size();
    std::vector<QByteArray> encoded;
    encoded.reserve(frames.size());
    quint32 largest = 0;
    for (const QImage& frame : frames) {
        if (frame.isNull() || frame.size() != size) {
            return {};
        }
        QByteArray bytes = jpeg(frame, std::clamp(options.quality, 0, 100));
        if (bytes.isEmpty()) {
            return {};
        }
        largest = std::max(largest, static_cast<quint32>(bytes.size()));
        encoded.push_back(std::move(bytes));
    }
    const auto count = static_cast<quint32>(encoded.size());
    const auto width = static_cast<quint32>(size.width());
    const auto height = static_cast<quint32>(size.height());
    const auto rate = static_cast<quint32>(options.framesPerSecond);
    // Rounded up so that a buffer of this size holds any frame including its chunk header.
    const quint32 bufferSize = largest + 8;

    Riff avi;
    const qsizetype riff = avi.open("RIFF");
    avi.tag("AVI ");

    const qsizetype headerList = avi.open("LIST");
    avi.tag("hdrl");
    const qsizetype mainHeader = avi.open("avih");
    avi.u32(1000000 / rate);     // microseconds per frame
    avi.u32(bufferSize * rate);  // maximum bytes per second
    avi.u32(0);                  // padding granularity
    avi.u32(kHasIndex);          // flags
    avi.u32(count);              // total frames
    avi.u32(0);                  // initial frames
    avi.u32(1);                  // streams
    avi.u32(bufferSize);         // suggested buffer size
    avi.u32(width);
    avi.u32(height);
    for (int i = 0; i < 4; ++i) {
        avi.u32(0);  // reserved
    }
    avi.close(mainHeader);

    const qsizetype streamList = avi.open("LIST");
    avi.tag("strl");
    const qsizetype streamHeader = avi.open("strh");
    avi.tag("vids");
    avi.tag("MJPG");
    avi.u32(0);  // flags
    avi.u16(0);  // priority
    avi.u16(0);  // language
    avi.u32(0);  // initial frames
    avi.u32(1);  // scale: with the rate, frames per second = rate / scale
    avi.u32(rate);
    avi.u32(0);  // start
    avi.u32(count);
    avi.u32(bufferSize);
    avi.u32(0xffffffffu);  // quality: the decoder's default
    avi.u32(0);            // sample size: frames vary in size
    avi.u16(0);            // frame rectangle: left, top, right, bottom
    avi.u16(0);
    avi.u16(width);
    avi.u16(height);
    avi.close(streamHeader);
    const qsizetype streamFormat = avi.open("strf");
    avi.u32(40);  // size of this bitmap header
    avi.u32(width);
    avi.u32(height);
    avi.u16(1);   // planes
    avi.u16(24);  // bits per pixel once decoded
    avi.tag("MJPG");
    avi.u32(width * height * 3);
    for (int i = 0; i < 4; ++i) {
        avi.u32(0);  // resolution and palette: unused
    }
    avi.close(streamFormat);
    avi.close(streamList);
    avi.close(headerList);

    const qsizetype movieList = avi.open("LIST");
    const qsizetype movieStart = avi.size();  // index offsets count from the list type "movi"
    avi.tag("movi");
    std::vector<std::pair<quint32, quint32>> index;  // offset, size
    for (const QByteArray& frame : encoded) {
        const qsizetype chunk = avi.open("00dc");
        index.emplace_back(static_cast<quint32>(chunk - 4 - movieStart), static_cast<quint32>(frame.size()));
        avi.raw(frame);
        avi.close(chunk);
    }
    avi.close(movieList);

    const qsizetype indexChunk = avi.open("idx1");
    for (const auto& [offset, frameSize] : index) {
        avi.tag("00dc");
        avi.u32(kKeyFrame);
        avi.u32(offset);
        avi.u32(frameSize);
    }
    avi.close(indexChunk);
    avi.close(riff);
    return avi.take();
}

QByteArray demoClipAvi(int width, int height, int frames, quint32 seed, const MotionJpegOptions& options) {
    if (width <= 0 || height <= 0 || frames <= 0) {
        return {};
    }
    const int hue = static_cast<int>((seed * 67u) % 360u);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(std::max(8, height / 6));
    font.setHintingPreference(QFont::PreferNoHinting);

    std::vector<QImage> images;
    images.reserve(static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        const double t = frames > 1 ? static_cast<double>(f) / (frames - 1) : 0.0;
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((hue + static_cast<int>(t * 60)) % 360, 120, 200));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const double radius = std::min(width, height) * 0.18;
        const double x = radius + t * (width - 2 * radius);
        const double y = height * 0.5 + std::sin(t * 2 * M_PI) * height * 0.2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromHsv((hue + 180) % 360, 200, 240));
        painter.drawEllipse(QPointF(x, y), radius, radius);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, width, height * 0.3), Qt::AlignCenter, QString::number(f + 1));
        painter.end();
        images.push_back(std::move(image));
    }
    return motionJpegAvi(images, options);
}

}  // namespace emulator
