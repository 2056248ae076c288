#include "emulator/generator/VideoFactory.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImageWriter>
#include <QPainter>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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

std::vector<QImage> demoClipFrames(int width, int height, int frames, quint32 seed) {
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
    return images;
}

QByteArray demoClipAvi(int width, int height, int frames, quint32 seed, const MotionJpegOptions& options) {
    return motionJpegAvi(demoClipFrames(width, height, frames, seed), options);
}

namespace {

// EBML, the element syntax of WebM: an element is its id, its payload size as a variable-length integer, and its
// payload. Elements are built inside out, so every size is known when it is written.
class Ebml {
public:
    static QByteArray element(quint32 id, const QByteArray& payload) {
        QByteArray bytes = idBytes(id);
        bytes.append(sizeBytes(static_cast<quint64>(payload.size())));
        bytes.append(payload);
        return bytes;
    }
    // An unsigned integer in `width` bytes (0: as few as it needs); a fixed width keeps a size from depending
    // on a value that is only known later.
    static QByteArray uint(quint32 id, quint64 value, int width = 0) {
        if (width == 0) {
            width = 1;
            while (width < 8 && (value >> (8 * width)) != 0) {
                ++width;
            }
        }
        QByteArray payload;
        for (int i = width - 1; i >= 0; --i) {
            payload.append(static_cast<char>((value >> (8 * i)) & 0xff));
        }
        return element(id, payload);
    }
    static QByteArray text(quint32 id, const char* value) { return element(id, QByteArray(value)); }
    static QByteArray real(quint32 id, double value) {
        quint64 bits = 0;
        static_assert(sizeof bits == sizeof value);
        std::memcpy(&bits, &value, sizeof bits);
        return uint(id, bits, 8);
    }
    static QByteArray idBytes(quint32 id) {
        QByteArray bytes;
        for (int i = 3; i >= 0; --i) {
            if ((id >> (8 * i)) != 0 || i == 0) {
                bytes.append(static_cast<char>((id >> (8 * i)) & 0xff));
            }
        }
        return bytes;
    }
    // The shortest variable-length integer for `size`: a leading marker bit tells the length, and the value
    // of all ones is reserved for "unknown".
    static QByteArray sizeBytes(quint64 size) {
        int length = 1;
        while (length < 8 && size + 1 >= (quint64{1} << (7 * length))) {
            ++length;
        }
        QByteArray bytes;
        const quint64 marked = size | (quint64{1} << (7 * length));
        for (int i = length - 1; i >= 0; --i) {
            bytes.append(static_cast<char>((marked >> (8 * i)) & 0xff));
        }
        return bytes;
    }
};

// The Matroska ids this writer uses.
enum : quint32 {
    kEbmlHeader = 0x1A45DFA3,
    kEbmlVersion = 0x4286,
    kEbmlReadVersion = 0x42F7,
    kEbmlMaxIdLength = 0x42F2,
    kEbmlMaxSizeLength = 0x42F3,
    kDocType = 0x4282,
    kDocTypeVersion = 0x4287,
    kDocTypeReadVersion = 0x4285,
    kSegment = 0x18538067,
    kSeekHead = 0x114D9B74,
    kSeek = 0x4DBB,
    kSeekId = 0x53AB,
    kSeekPosition = 0x53AC,
    kInfo = 0x1549A966,
    kTimestampScale = 0x2AD7B1,
    kDuration = 0x4489,
    kMuxingApp = 0x4D80,
    kWritingApp = 0x5741,
    kTracks = 0x1654AE6B,
    kTrackEntry = 0xAE,
    kTrackNumber = 0xD7,
    kTrackUid = 0x73C5,
    kTrackType = 0x83,
    kFlagLacing = 0x9C,
    kCodecId = 0x86,
    kDefaultDuration = 0x23E383,
    kVideo = 0xE0,
    kPixelWidth = 0xB0,
    kPixelHeight = 0xBA,
    kCluster = 0x1F43B675,
    kTimestamp = 0xE7,
    kSimpleBlock = 0xA3,
    kCues = 0x1C53BB6B,
    kCuePoint = 0xBB,
    kCueTime = 0xB3,
    kCueTrackPositions = 0xB7,
    kCueTrack = 0xF7,
    kCueClusterPosition = 0xF1,
};

struct EncodedFrame {
    QByteArray data;
    bool key = false;
};

// RGB to the encoder's 4:2:0 picture, with the BT.601 studio-range matrix that web engines assume for VP8.
void fillI420(const QImage& frame, vpx_image_t& picture) {
    const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
    const int width = rgb.width();
    const int height = rgb.height();
    const auto clampByte = [](int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); };
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        unsigned char* luma = picture.planes[VPX_PLANE_Y] + static_cast<ptrdiff_t>(y) * picture.stride[VPX_PLANE_Y];
        for (int x = 0; x < width; ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            luma[x] = clampByte(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
        }
    }
    for (int y = 0; y < (height + 1) / 2; ++y) {
        unsigned char* u = picture.planes[VPX_PLANE_U] + static_cast<ptrdiff_t>(y) * picture.stride[VPX_PLANE_U];
        unsigned char* v = picture.planes[VPX_PLANE_V] + static_cast<ptrdiff_t>(y) * picture.stride[VPX_PLANE_V];
        for (int x = 0; x < (width + 1) / 2; ++x) {
            // The average of the (up to) four pixels this chroma sample covers.
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = 0; dy < 2 && 2 * y + dy < height; ++dy) {
                const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(2 * y + dy));
                for (int dx = 0; dx < 2 && 2 * x + dx < width; ++dx) {
                    r += qRed(line[2 * x + dx]);
                    g += qGreen(line[2 * x + dx]);
                    b += qBlue(line[2 * x + dx]);
                    ++n;
                }
            }
            r /= n;
            g /= n;
            b /= n;
            u[x] = clampByte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            v[x] = clampByte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    }
}

// Encodes every frame to one VP8 frame; empty when the encoder refuses.
std::vector<EncodedFrame> encodeVp8(const std::vector<QImage>& frames, const Vp8Options& options) {
    const int width = frames.front().width();
    const int height = frames.front().height();
    vpx_codec_enc_cfg_t config;
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK) {
        return {};
    }
    config.g_w = static_cast<unsigned>(width);
    config.g_h = static_cast<unsigned>(height);
    config.g_timebase = {1, options.framesPerSecond};
    config.rc_target_bitrate = static_cast<unsigned>(options.kilobitsPerSecond);
    config.g_threads = 1;        // the same bytes every time
    config.g_lag_in_frames = 0;  // no hidden reference frames: one packet per picture
    config.rc_dropframe_thresh = 0;
    config.g_error_resilient = 0;
    config.kf_mode = VPX_KF_DISABLED;  // key frames exactly where this code asks for them
    vpx_codec_ctx_t codec;
    if (vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK) {
        return {};
    }
    vpx_codec_control(&codec, VP8E_SET_CPUUSED, 8);
    vpx_image_t picture;
    if (!vpx_img_alloc(&picture, VPX_IMG_FMT_I420, static_cast<unsigned>(width), static_cast<unsigned>(height), 16)) {
        vpx_codec_destroy(&codec);
        return {};
    }
    std::vector<EncodedFrame> encoded;
    bool failed = false;
    const auto collect = [&] {
        vpx_codec_iter_t iter = nullptr;
        while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec, &iter)) {
            if (packet->kind == VPX_CODEC_CX_FRAME_PKT) {
                encoded.push_back({QByteArray(static_cast<const char*>(packet->data.frame.buf),
                                              static_cast<qsizetype>(packet->data.frame.sz)),
                                   (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0});
            }
        }
    };
    for (std::size_t i = 0; i < frames.size() && !failed; ++i) {
        fillI420(frames[i], picture);
        const vpx_enc_frame_flags_t flags =
            i % static_cast<std::size_t>(options.keyFrameEvery) == 0 ? VPX_EFLAG_FORCE_KF : 0;
        failed = vpx_codec_encode(&codec, &picture, static_cast<vpx_codec_pts_t>(i), 1, flags, VPX_DL_GOOD_QUALITY) !=
                 VPX_CODEC_OK;
        collect();
    }
    failed = failed || vpx_codec_encode(&codec, nullptr, 0, 0, 0, VPX_DL_GOOD_QUALITY) != VPX_CODEC_OK;
    collect();
    vpx_img_free(&picture);
    vpx_codec_destroy(&codec);
    if (failed || encoded.size() != frames.size() || !encoded.front().key) {
        return {};
    }
    return encoded;
}

}  // namespace

QByteArray vp8WebM(const std::vector<QImage>& frames, const Vp8Options& options) {
    if (frames.empty() || frames.front().isNull() || options.framesPerSecond <= 0 || options.kilobitsPerSecond <= 0 ||
        options.keyFrameEvery <= 0) {
        return {};
    }
    const QSize size = frames.front().size();
    for (const QImage& frame : frames) {
        if (frame.isNull() || frame.size() != size) {
            return {};
        }
    }
    const std::vector<EncodedFrame> encoded = encodeVp8(frames, options);
    if (encoded.empty()) {
        return {};
    }
    // Times in milliseconds (the timestamp scale below).
    const auto timeOf = [&options](std::size_t frame) {
        return static_cast<quint64>(std::llround(static_cast<double>(frame) * 1000.0 / options.framesPerSecond));
    };

    // Clusters, each from a key frame to the next, so that a seek (the loop's jump back to the start among them)
    // lands on a picture that decodes by itself.
    QByteArray clusters;
    std::vector<std::pair<quint64, quint64>> cuePoints;  // time, offset of the cluster among the clusters
    for (std::size_t start = 0; start < encoded.size();) {
        std::size_t end = start + 1;
        while (end < encoded.size() && !encoded[end].key) {
            ++end;
        }
        const quint64 clusterTime = timeOf(start);
        QByteArray body = Ebml::uint(kTimestamp, clusterTime);
        for (std::size_t f = start; f < end; ++f) {
            const auto relative = static_cast<quint16>(timeOf(f) - clusterTime);
            QByteArray block;
            block.append(static_cast<char>(0x81));  // track 1, as a variable-length integer
            block.append(static_cast<char>(relative >> 8));
            block.append(static_cast<char>(relative & 0xff));
            block.append(static_cast<char>(encoded[f].key ? 0x80 : 0x00));
            block.append(encoded[f].data);
            body.append(Ebml::element(kSimpleBlock, block));
        }
        cuePoints.emplace_back(clusterTime, static_cast<quint64>(clusters.size()));
        clusters.append(Ebml::element(kCluster, body));
        start = end;
    }

    QByteArray info = Ebml::uint(kTimestampScale, 1000000);
    info.append(Ebml::real(kDuration, static_cast<double>(encoded.size()) * 1000.0 / options.framesPerSecond));
    info.append(Ebml::text(kMuxingApp, "Folioro emulator"));
    info.append(Ebml::text(kWritingApp, "Folioro emulator"));
    info = Ebml::element(kInfo, info);

    QByteArray video = Ebml::uint(kPixelWidth, static_cast<quint64>(size.width()));
    video.append(Ebml::uint(kPixelHeight, static_cast<quint64>(size.height())));
    QByteArray track = Ebml::uint(kTrackNumber, 1);
    track.append(Ebml::uint(kTrackUid, 1));
    track.append(Ebml::uint(kTrackType, 1));  // video
    track.append(Ebml::uint(kFlagLacing, 0));
    track.append(Ebml::text(kCodecId, "V_VP8"));
    track.append(Ebml::uint(kDefaultDuration, static_cast<quint64>(1000000000 / options.framesPerSecond)));
    track.append(Ebml::element(kVideo, video));
    const QByteArray tracks = Ebml::element(kTracks, Ebml::element(kTrackEntry, track));

    // The seek head comes first and names where the others are; its positions have a fixed width, so its own
    // size, and with it every position after it, is known before the positions are.
    const auto seekHead = [](const std::vector<std::pair<quint32, quint64>>& entries) {
        QByteArray body;
        for (const auto& [id, position] : entries) {
            QByteArray seek = Ebml::element(kSeekId, Ebml::idBytes(id));
            seek.append(Ebml::uint(kSeekPosition, position, 8));
            body.append(Ebml::element(kSeek, seek));
        }
        return Ebml::element(kSeekHead, body);
    };
    const auto headSize = static_cast<quint64>(seekHead({{kInfo, 0}, {kTracks, 0}, {kCues, 0}}).size());
    const quint64 infoAt = headSize;
    const quint64 tracksAt = infoAt + static_cast<quint64>(info.size());
    const quint64 clustersAt = tracksAt + static_cast<quint64>(tracks.size());
    const quint64 cuesAt = clustersAt + static_cast<quint64>(clusters.size());

    QByteArray cues;
    for (const auto& [time, offset] : cuePoints) {
        QByteArray position = Ebml::uint(kCueTrack, 1);
        position.append(Ebml::uint(kCueClusterPosition, clustersAt + offset));
        QByteArray point = Ebml::uint(kCueTime, time);
        point.append(Ebml::element(kCueTrackPositions, position));
        cues.append(Ebml::element(kCuePoint, point));
    }
    cues = Ebml::element(kCues, cues);

    QByteArray segment = seekHead({{kInfo, infoAt}, {kTracks, tracksAt}, {kCues, cuesAt}});
    segment.append(info);
    segment.append(tracks);
    segment.append(clusters);
    segment.append(cues);

    QByteArray header = Ebml::uint(kEbmlVersion, 1);
    header.append(Ebml::uint(kEbmlReadVersion, 1));
    header.append(Ebml::uint(kEbmlMaxIdLength, 4));
    header.append(Ebml::uint(kEbmlMaxSizeLength, 8));
    header.append(Ebml::text(kDocType, "webm"));
    header.append(Ebml::uint(kDocTypeVersion, 2));
    header.append(Ebml::uint(kDocTypeReadVersion, 2));
    QByteArray file = Ebml::element(kEbmlHeader, header);
    file.append(Ebml::element(kSegment, segment));
    return file;
}

QByteArray demoClipWebM(int width, int height, int frames, quint32 seed, const Vp8Options& options) {
    return vp8WebM(demoClipFrames(width, height, frames, seed), options);
}

}  // namespace emulator
