// Our WebM writer, read back by the test's own EBML walker and libvpx's decoder: the header names a WebM file, the
// one track is VP8 at the picture size, every frame is one block at its time, clusters start at key frames that
// the cues and the seek head find, and the blocks decode to pictures close to the frames they were made from.
#include "emulator/generator/VideoFactory.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace {

// One EBML element: offset of its id, offset of its payload, and the payload length.
struct Element {
    quint32 id = 0;
    qsizetype header = 0;  // offset of the id
    qsizetype data = 0;    // offset of the payload
    qsizetype size = 0;
};

// A variable-length integer at `at`: its value (with the length marker removed) and its length.
std::optional<std::pair<quint64, int>> vint(const QByteArray& bytes, qsizetype at, bool keepMarker) {
    if (at >= bytes.size()) {
        return std::nullopt;
    }
    const auto first = static_cast<quint8>(bytes[at]);
    int length = 1;
    while (length <= 8 && (first & (0x80 >> (length - 1))) == 0) {
        ++length;
    }
    // A zero first byte, or bytes that run past the buffer, give no value.
    if (length > 8 || at + length > bytes.size()) {
        return std::nullopt;
    }
    quint64 value = keepMarker ? first : (first & (0xffu >> length));
    for (int i = 1; i < length; ++i) {
        value = (value << 8) | static_cast<quint8>(bytes[at + i]);
    }
    return std::pair{value, length};
}

// The elements directly inside [begin, end); nullopt when one overruns it.
std::optional<std::vector<Element>> elementsIn(const QByteArray& bytes, qsizetype begin, qsizetype end) {
    std::vector<Element> elements;
    for (qsizetype at = begin; at < end;) {
        const auto id = vint(bytes, at, true);
        const auto size = id ? vint(bytes, at + id->second, false) : std::nullopt;
        // IDs longer than 4 bytes are refused, because Element holds a 32-bit id.
        if (!id || id->second > 4 || !size) {
            return std::nullopt;
        }
        Element element{static_cast<quint32>(id->first), at, at + id->second + size->second,
                        static_cast<qsizetype>(size->first)};
        if (element.data + element.size > end) {
            return std::nullopt;
        }
        elements.push_back(element);
        // EBML has no padding; the next element starts right after this payload.
        at = element.data + element.size;
    }
    return elements;
}

std::vector<Element> all(const std::vector<Element>& elements, quint32 id) {
    std::vector<Element> found;
    for (const Element& e : elements) {
        if (e.id == id) {
            found.push_back(e);
        }
    }
    return found;
}

// Exactly one match or nothing: a duplicate counts as missing.
std::optional<Element> one(const std::vector<Element>& elements, quint32 id) {
    const std::vector<Element> found = all(elements, id);
    return found.size() == 1 ? std::optional(found.front()) : std::nullopt;
}

// Big-endian unsigned value of the whole payload; an empty payload reads as 0.
quint64 uintOf(const QByteArray& bytes, const Element& e) {
    quint64 value = 0;
    for (qsizetype i = 0; i < e.size; ++i) {
        value = (value << 8) | static_cast<quint8>(bytes[e.data + i]);
    }
    return value;
}

struct Block {
    quint64 time = 0;  // milliseconds
    bool key = false;
    QByteArray data;
};

struct ReadWebM {
    std::string docType;
    std::string codec;
    quint64 width = 0;
    quint64 height = 0;
    std::vector<Block> blocks;
    // Positions measured from the segment's payload, the base that cues and seek entries use.
    std::vector<qsizetype> clusterPositions;  // from the start of the segment's payload
    std::vector<qsizetype> cuePositions;
    std::map<quint32, qsizetype> seekPositions;
    // Where each direct child of the segment really starts; for an id that repeats, the last
    // occurrence is kept.
    std::map<quint32, qsizetype> actualPositions;
};

std::optional<ReadWebM> readWebM(const QByteArray& bytes) {
    const auto top = elementsIn(bytes, 0, bytes.size());
    // Exactly two top-level elements: the EBML header, then the Segment.
    if (!top || top->size() != 2 || (*top)[0].id != 0x1A45DFA3 || (*top)[1].id != 0x18538067) {
        return std::nullopt;
    }
    ReadWebM webm;
    const auto header = elementsIn(bytes, (*top)[0].data, (*top)[0].data + (*top)[0].size);
    const auto docType = header ? one(*header, 0x4282) : std::nullopt;
    if (!docType) {
        return std::nullopt;
    }
    webm.docType = bytes.mid(docType->data, docType->size).toStdString();
    const Element& segment = (*top)[1];
    const auto body = elementsIn(bytes, segment.data, segment.data + segment.size);
    // Tracks, SeekHead and Cues must each occur exactly once inside the segment.
    const auto tracks = body ? one(*body, 0x1654AE6B) : std::nullopt;
    const auto seekHead = body ? one(*body, 0x114D9B74) : std::nullopt;
    const auto cues = body ? one(*body, 0x1C53BB6B) : std::nullopt;
    if (!tracks || !seekHead || !cues) {
        return std::nullopt;
    }
    for (const Element& e : *body) {
        webm.actualPositions[e.id] = e.header - segment.data;
    }
    const auto entries = elementsIn(bytes, tracks->data, tracks->data + tracks->size);
    // Exactly one track entry, with a codec id and a video element giving pixel width and height.
    const auto entry = entries ? one(*entries, 0xAE) : std::nullopt;
    const auto fields = entry ? elementsIn(bytes, entry->data, entry->data + entry->size) : std::nullopt;
    const auto codec = fields ? one(*fields, 0x86) : std::nullopt;
    const auto video = fields ? one(*fields, 0xE0) : std::nullopt;
    const auto picture = video ? elementsIn(bytes, video->data, video->data + video->size) : std::nullopt;
    const auto width = picture ? one(*picture, 0xB0) : std::nullopt;
    const auto height = picture ? one(*picture, 0xBA) : std::nullopt;
    if (!codec || !width || !height) {
        return std::nullopt;
    }
    webm.codec = bytes.mid(codec->data, codec->size).toStdString();
    webm.width = uintOf(bytes, *width);
    webm.height = uintOf(bytes, *height);

    // Each Cluster needs exactly one timecode; its SimpleBlocks are read in file order.
    for (const Element& cluster : all(*body, 0x1F43B675)) {
        webm.clusterPositions.push_back(cluster.header - segment.data);
        const auto inside = elementsIn(bytes, cluster.data, cluster.data + cluster.size);
        const auto time = inside ? one(*inside, 0xE7) : std::nullopt;
        if (!time) {
            return std::nullopt;
        }
        for (const Element& block : all(*inside, 0xA3)) {
            // A block must begin with 0x81, track 1 as a one-byte number, then a signed 16-bit
            // relative time and a flags byte.
            if (block.size < 4 || static_cast<quint8>(bytes[block.data]) != 0x81) {
                return std::nullopt;
            }
            const auto relative = static_cast<qint16>((static_cast<quint8>(bytes[block.data + 1]) << 8) |
                                                      static_cast<quint8>(bytes[block.data + 2]));
            // A negative relative time wraps in the unsigned cast, and the modular addition still
            // yields the right absolute time when the sum is not negative. Flag 0x80 marks a key
            // frame, and the frame data starts after the 4 header bytes.
            webm.blocks.push_back({uintOf(bytes, *time) + static_cast<quint64>(relative),
                                   (static_cast<quint8>(bytes[block.data + 3]) & 0x80) != 0,
                                   bytes.mid(block.data + 4, block.size - 4)});
        }
    }
    const auto points = elementsIn(bytes, cues->data, cues->data + cues->size);
    // When the cues do not parse, no positions are collected and the comparison with the clusters
    // fails.
    for (const Element& point : points ? *points : std::vector<Element>()) {
        const auto inside = elementsIn(bytes, point.data, point.data + point.size);
        // Each cue point's track positions must hold exactly one cluster position; the cue time is
        // not read.
        const auto positions = inside ? one(*inside, 0xB7) : std::nullopt;
        const auto track =
            positions ? elementsIn(bytes, positions->data, positions->data + positions->size) : std::nullopt;
        const auto cluster = track ? one(*track, 0xF1) : std::nullopt;
        if (!cluster) {
            return std::nullopt;
        }
        webm.cuePositions.push_back(static_cast<qsizetype>(uintOf(bytes, *cluster)));
    }
    const auto seeks = elementsIn(bytes, seekHead->data, seekHead->data + seekHead->size);
    for (const Element& seek : seeks ? *seeks : std::vector<Element>()) {
        const auto inside = elementsIn(bytes, seek.data, seek.data + seek.size);
        // The seek id payload is the target element's id with its marker, so uintOf gives the same
        // value as the ids above.
        const auto id = inside ? one(*inside, 0x53AB) : std::nullopt;
        const auto position = inside ? one(*inside, 0x53AC) : std::nullopt;
        if (!id || !position) {
            return std::nullopt;
        }
        webm.seekPositions[static_cast<quint32>(uintOf(bytes, *id))] = static_cast<qsizetype>(uintOf(bytes, *position));
    }
    return webm;
}

// The luma plane of every decoded block, as greyscale images; nullopt when one does not decode.
std::optional<std::vector<QImage>> decodeVp8(const std::vector<Block>& blocks) {
    vpx_codec_ctx_t decoder;
    // One decoder for all blocks, fed in order, since frames between key frames depend on those
    // before them.
    if (vpx_codec_dec_init(&decoder, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK) {
        return std::nullopt;
    }
    std::vector<QImage> pictures;
    for (const Block& block : blocks) {
        if (vpx_codec_decode(&decoder, reinterpret_cast<const uint8_t*>(block.data.constData()),
                             static_cast<unsigned>(block.data.size()), nullptr, 0) != VPX_CODEC_OK) {
            // After a failure the loop stops and the count check below returns nullopt; the
            // decoder is still destroyed.
            break;
        }
        vpx_codec_iter_t iter = nullptr;
        // Only the first picture a block yields is taken.
        const vpx_image_t* image = vpx_codec_get_frame(&decoder, &iter);
        if (!image) {
            break;
        }
        QImage luma(static_cast<int>(image->d_w), static_cast<int>(image->d_h), QImage::Format_Grayscale8);
        for (int y = 0; y < luma.height(); ++y) {
            // Copied row by row because a plane's stride can be wider than the picture.
            std::memcpy(luma.scanLine(y), image->planes[VPX_PLANE_Y] + y * image->stride[VPX_PLANE_Y],
                        static_cast<size_t>(luma.width()));
        }
        pictures.push_back(luma);
    }
    vpx_codec_destroy(&decoder);
    if (pictures.size() != blocks.size()) {
        return std::nullopt;
    }
    return pictures;
}

// The mean difference between the brightness of `original` and a decoded luma plane, on a 0-255 scale.
double meanLumaDifference(const QImage& original, const QImage& decoded) {
    const QImage grey = original.convertToFormat(QImage::Format_RGB32);
    double total = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(grey.constScanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            // Studio-range luma from RGB: black gives (0 + 128) >> 8 + 16 = 16, and white gives
            // 56228 >> 8 + 16 = 235.
            const int expected = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
            total += std::abs(expected - decoded.constScanLine(y)[x]);
        }
    }
    return total / (grey.width() * grey.height());
}

TEST(WebFilmTest, TheDemoClipIsAWellFormedVp8WebMThatDecodesToItsFrames) {
    const int frames = 30;
    const std::vector<QImage> originals = emulator::demoClipFrames(320, 240, frames, 4);
    // At 10 frames per second each frame lasts 100 ms; a key frame every 12 frames gives keys at
    // 0, 12 and 24, hence three clusters.
    const QByteArray bytes = emulator::vp8WebM(originals, {.framesPerSecond = 10, .keyFrameEvery = 12});
    ASSERT_FALSE(bytes.isEmpty());
    // Encoding the demo frames directly must give exactly the demo clip's bytes.
    EXPECT_EQ(bytes, emulator::demoClipWebM(320, 240, frames, 4, {.framesPerSecond = 10, .keyFrameEvery = 12}));

    const std::optional<ReadWebM> webm = readWebM(bytes);
    ASSERT_TRUE(webm);
    EXPECT_EQ(webm->docType, "webm");
    EXPECT_EQ(webm->codec, "V_VP8");
    EXPECT_EQ(webm->width, 320u);
    EXPECT_EQ(webm->height, 240u);
    ASSERT_EQ(webm->blocks.size(), static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        EXPECT_EQ(webm->blocks[static_cast<size_t>(f)].time, static_cast<quint64>(f * 100)) << f;
        EXPECT_EQ(webm->blocks[static_cast<size_t>(f)].key, f % 12 == 0) << f;
    }
    // A cluster per key frame, each found by a cue; the seek head finds the others.
    EXPECT_EQ(webm->clusterPositions, webm->cuePositions);
    EXPECT_EQ(webm->clusterPositions.size(), 3u);
    // The seek head must list Info, Tracks and Cues at the offsets where they really start.
    for (const quint32 id : {0x1549A966u, 0x1654AE6Bu, 0x1C53BB6Bu}) {
        ASSERT_TRUE(webm->seekPositions.count(id)) << std::hex << id;
        EXPECT_EQ(webm->seekPositions.at(id), webm->actualPositions.at(id)) << std::hex << id;
    }

    const std::optional<std::vector<QImage>> decoded = decodeVp8(webm->blocks);
    ASSERT_TRUE(decoded);
    // A key frame, a frame just after the second key frame, and the last frame, each within 6
    // levels on average.
    for (int f : {0, 13, frames - 1}) {
        EXPECT_LT(meanLumaDifference(originals[static_cast<size_t>(f)], (*decoded)[static_cast<size_t>(f)]), 6.0) << f;
    }
    // The picture moves: the first and the last frame differ well beyond the encoding's loss.
    EXPECT_GT(meanLumaDifference(originals.front(), decoded->back()), 10.0);
}

TEST(WebFilmTest, NothingIsWrittenForFramesOrSettingsThatMakeNoFilm) {
    const QImage frame(64, 48, QImage::Format_RGB32);
    struct Case {
        const char* name;
        std::vector<QImage> frames;
        emulator::Vp8Options options;
    };
    // Each case changes one thing, or sets one option to zero with the rest left at their
    // defaults.
    const std::vector<Case> cases = {
        {"no frames", {}, {}},
        {"a null frame", {frame, QImage()}, {}},
        {"frames of two sizes", {frame, QImage(32, 48, QImage::Format_RGB32)}, {}},
        {"no frame rate", {frame}, {.framesPerSecond = 0}},
        {"no bit rate", {frame}, {.kilobitsPerSecond = 0}},
        {"no key frames", {frame}, {.keyFrameEvery = 0}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(emulator::vp8WebM(c.frames, c.options).isEmpty()) << c.name;
    }
    // A zero width makes no demo clip.
    EXPECT_TRUE(emulator::demoClipWebM(0, 48, 4, 1).isEmpty());
}

}  // namespace
