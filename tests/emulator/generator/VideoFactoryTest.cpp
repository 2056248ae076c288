// Our Motion-JPEG AVI writer, read back by the test's own RIFF walker: the headers a player reads (frame rate,
// frame count, size, codec), one key-frame chunk per frame in order, an index whose offsets find them, and JPEG
// frames that decode to the picture size.
#include "emulator/generator/VideoFactory.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Little-endian 32-bit read, built from the highest byte down: bytes 08 00 00 00 give 8. Four
// bytes from at must exist.
quint32 u32At(const QByteArray& bytes, qsizetype at) {
    quint32 value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<quint8>(bytes[at + i]);
    }
    return value;
}

// One RIFF chunk: its four-character id, where its payload starts after the 8-byte header, and the
// payload size without padding.
struct Chunk {
    std::string id;
    qsizetype data = 0;  // offset of the chunk's data
    quint32 size = 0;
};

// The chunks directly inside [begin, end), each padded to an even length.
std::optional<std::vector<Chunk>> chunksIn(const QByteArray& bytes, qsizetype begin, qsizetype end) {
    std::vector<Chunk> chunks;
    qsizetype at = begin;
    while (at < end) {
        // A header that does not fit before end, or a payload that overruns it, rejects the whole
        // list.
        if (at + 8 > end) {
            return std::nullopt;
        }
        Chunk chunk{bytes.mid(at, 4).toStdString(), at + 8, u32At(bytes, at + 4)};
        if (chunk.data + chunk.size > end) {
            return std::nullopt;
        }
        chunks.push_back(chunk);
        // Odd sizes are padded by one byte: a 5-byte payload puts the next header 6 bytes on.
        at = chunk.data + chunk.size + (chunk.size % 2);
    }
    return chunks;
}

// The first chunk with this id; when listType is given, the first four payload bytes (the list
// type) must match it too.
const Chunk* find(const std::vector<Chunk>& chunks, const QByteArray& bytes, const std::string& id,
                  const std::string& listType = {}) {
    for (const Chunk& chunk : chunks) {
        if (chunk.id == id && (listType.empty() || bytes.mid(chunk.data, 4).toStdString() == listType)) {
            return &chunk;
        }
    }
    return nullptr;
}

struct ReadAvi {
    quint32 microsecondsPerFrame = 0;
    quint32 totalFrames = 0;
    quint32 width = 0;
    quint32 height = 0;
    std::string streamType;
    std::string handler;
    quint32 rate = 0;
    quint32 scale = 0;
    std::string compression;
    std::vector<QByteArray> frames;       // from the "movi" list, in order
    std::vector<QByteArray> indexFrames;  // found through "idx1"
    bool allKeyFrames = true;
};

std::optional<ReadAvi> readAvi(const QByteArray& bytes) {
    // The RIFF size counts everything after its own 8-byte header, so it must equal the file size
    // minus 8.
    if (bytes.size() < 12 || bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "AVI " ||
        u32At(bytes, 4) + 8 != static_cast<quint32>(bytes.size())) {
        return std::nullopt;
    }
    const auto top = chunksIn(bytes, 12, bytes.size());
    if (!top) {
        return std::nullopt;
    }
    const Chunk* header = find(*top, bytes, "LIST", "hdrl");
    const Chunk* movie = find(*top, bytes, "LIST", "movi");
    const Chunk* index = find(*top, bytes, "idx1");
    if (!header || !movie || !index) {
        return std::nullopt;
    }
    // Starts 4 bytes into the list to skip the list type "hdrl" before its children.
    const auto headerChunks = chunksIn(bytes, header->data + 4, header->data + header->size);
    if (!headerChunks) {
        return std::nullopt;
    }
    const Chunk* main = find(*headerChunks, bytes, "avih");
    const Chunk* streamList = find(*headerChunks, bytes, "LIST", "strl");
    // The 56-byte main header holds microseconds per frame at 0, total frames at 16, and width and
    // height at 32 and 36.
    if (!main || main->size != 56 || !streamList) {
        return std::nullopt;
    }
    ReadAvi avi;
    avi.microsecondsPerFrame = u32At(bytes, main->data);
    avi.totalFrames = u32At(bytes, main->data + 16);
    avi.width = u32At(bytes, main->data + 32);
    avi.height = u32At(bytes, main->data + 36);
    const auto streamChunks = chunksIn(bytes, streamList->data + 4, streamList->data + streamList->size);
    if (!streamChunks) {
        return std::nullopt;
    }
    const Chunk* streamHeader = find(*streamChunks, bytes, "strh");
    const Chunk* format = find(*streamChunks, bytes, "strf");
    // The stream header gives type, handler, scale at 20 and rate at 24; the 40-byte format holds
    // the compression code at 16.
    if (!streamHeader || streamHeader->size != 56 || !format || format->size != 40) {
        return std::nullopt;
    }
    avi.streamType = bytes.mid(streamHeader->data, 4).toStdString();
    avi.handler = bytes.mid(streamHeader->data + 4, 4).toStdString();
    avi.scale = u32At(bytes, streamHeader->data + 20);
    avi.rate = u32At(bytes, streamHeader->data + 24);
    avi.compression = bytes.mid(format->data + 16, 4).toStdString();

    const auto frames = chunksIn(bytes, movie->data + 4, movie->data + movie->size);
    if (!frames) {
        return std::nullopt;
    }
    for (const Chunk& frame : *frames) {
        // Every chunk in the movie list must be a "00dc" video frame; any other chunk rejects the
        // file.
        if (frame.id != "00dc") {
            return std::nullopt;
        }
        avi.frames.push_back(bytes.mid(frame.data, frame.size));
    }
    // Index offsets count from the list type "movi", and point at the chunk's id.
    const qsizetype movieStart = movie->data;
    // Each index entry is 16 bytes: id, flags, offset and size; a trailing partial entry is
    // ignored.
    for (qsizetype at = index->data; at + 16 <= index->data + index->size; at += 16) {
        // An offset of 4 therefore lands on the first chunk's id, just after the list type.
        const qsizetype chunk = movieStart + u32At(bytes, at + 8);
        const quint32 size = u32At(bytes, at + 12);
        if (bytes.mid(at, 4) != "00dc" || bytes.mid(chunk, 4) != "00dc" || u32At(bytes, chunk + 4) != size) {
            return std::nullopt;
        }
        // 0x10 is the key-frame flag; one entry without it makes allKeyFrames false.
        avi.allKeyFrames = avi.allKeyFrames && (u32At(bytes, at + 4) & 0x10) != 0;
        avi.indexFrames.push_back(bytes.mid(chunk + 8, size));
    }
    return avi;
}

QImage plain(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

TEST(VideoFactoryTest, FramesAreWrittenAsMotionJpegInOrder) {
    const std::vector<QColor> colors = {Qt::red, Qt::green, Qt::blue};
    std::vector<QImage> frames;
    for (const QColor& color : colors) {
        frames.push_back(plain(64, 48, color));
    }
    // 8 frames per second gives 1,000,000 / 8 = 125000 microseconds per frame, and rate / scale =
    // 8 / 1.
    const QByteArray bytes = emulator::motionJpegAvi(frames, {.framesPerSecond = 8, .quality = 90});
    const std::optional<ReadAvi> avi = readAvi(bytes);
    ASSERT_TRUE(avi);
    EXPECT_EQ(avi->microsecondsPerFrame, 125000u);
    EXPECT_EQ(avi->totalFrames, 3u);
    EXPECT_EQ(avi->width, 64u);
    EXPECT_EQ(avi->height, 48u);
    EXPECT_EQ(avi->streamType, "vids");
    EXPECT_EQ(avi->handler, "MJPG");
    EXPECT_EQ(avi->compression, "MJPG");
    EXPECT_EQ(avi->rate, 8u);
    EXPECT_EQ(avi->scale, 1u);
    ASSERT_EQ(avi->frames.size(), 3u);
    // The index must find the same frame bytes, in the same order, as the walk through the movie
    // list.
    EXPECT_EQ(avi->indexFrames, avi->frames);
    EXPECT_TRUE(avi->allKeyFrames);
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const QImage decoded = QImage::fromData(avi->frames[i], "JPEG");
        ASSERT_FALSE(decoded.isNull()) << i;
        EXPECT_EQ(decoded.size(), QSize(64, 48));
        // The centre pixel must stay within 8 of the source colour per channel, allowing for JPEG
        // loss.
        const QColor centre = decoded.pixelColor(32, 24);
        EXPECT_NEAR(centre.red(), colors[i].red(), 8) << i;
        EXPECT_NEAR(centre.green(), colors[i].green(), 8) << i;
        EXPECT_NEAR(centre.blue(), colors[i].blue(), 8) << i;
    }
}

TEST(VideoFactoryTest, UnusableInputWritesNothing) {
    const QImage frame = plain(32, 32, Qt::gray);
    struct Case {
        const char* name;
        std::vector<QImage> frames;
        int framesPerSecond;
    };
    // Each case must give an empty result instead of a partial file.
    const std::vector<Case> cases = {
        {"no frames", {}, 12},
        {"a null frame", {frame, QImage()}, 12},
        {"frames of two sizes", {frame, plain(32, 16, Qt::gray)}, 12},
        {"no rate", {frame}, 0},
        {"negative rate", {frame}, -5},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(emulator::motionJpegAvi(c.frames, {.framesPerSecond = c.framesPerSecond}).isEmpty()) << c.name;
    }
}

TEST(VideoFactoryTest, DemoClipsMoveAndAreDeterministic) {
    const QByteArray clip = emulator::demoClipAvi(160, 120, 12, 5);
    // The same arguments give the same bytes; changing the last argument from 5 to 6 changes them.
    EXPECT_EQ(clip, emulator::demoClipAvi(160, 120, 12, 5));
    EXPECT_NE(clip, emulator::demoClipAvi(160, 120, 12, 6));
    const std::optional<ReadAvi> avi = readAvi(clip);
    ASSERT_TRUE(avi);
    ASSERT_EQ(avi->frames.size(), 12u);
    EXPECT_EQ(avi->width, 160u);
    EXPECT_EQ(avi->height, 120u);
    // The picture changes from frame to frame.
    const QImage first = QImage::fromData(avi->frames.front(), "JPEG");
    const QImage last = QImage::fromData(avi->frames.back(), "JPEG");
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(last.isNull());
    // Both pictures are converted to one format so the comparison is of pixels, not of formats.
    EXPECT_NE(first.convertToFormat(QImage::Format_RGB32), last.convertToFormat(QImage::Format_RGB32));
    // Zero width, negative height and zero frames each give an empty clip.
    for (auto [width, height, frames] : {std::tuple{0, 10, 1}, std::tuple{10, -1, 1}, std::tuple{10, 10, 0}}) {
        EXPECT_TRUE(emulator::demoClipAvi(width, height, frames, 1).isEmpty());
    }
}

}  // namespace
