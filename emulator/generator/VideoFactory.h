#pragma once

#include <QByteArray>
#include <QImage>

#include <vector>

namespace emulator {

// Short videos for the demo content, written without any encoder library: each frame is a JPEG (Qt's own image
// writer) and the frames are wrapped in an AVI file as Motion-JPEG, which the media players of a Linux desktop
// play with their stock decoders. Deterministic like the other media factories.

struct MotionJpegOptions {
    int framesPerSecond = 12;
    int quality = 80;  // JPEG quality of every frame, 0 to 100
};

// An AVI file with one Motion-JPEG video stream made of `frames`, in order. Every frame must have the size of
// the first; empty when there are no frames, a frame is null or of another size, the rate is not positive or a
// frame cannot be encoded.
QByteArray motionJpegAvi(const std::vector<QImage>& frames, const MotionJpegOptions& options = {});

// A demo clip: `frames` frames of `width` x `height` with a colour wash chosen by `seed`, a disc running across
// the picture and the frame number written in it, so that a viewer can tell that the picture moves and which
// frame is showing. Needs a QGuiApplication for the font. Empty for non-positive sizes or frame counts.
QByteArray demoClipAvi(int width, int height, int frames, quint32 seed, const MotionJpegOptions& options = {});

// The pictures of that clip, in order; empty for non-positive sizes or frame counts.
std::vector<QImage> demoClipFrames(int width, int height, int frames, quint32 seed);

// The same films for a web page's <video>: web engines do not play Motion-JPEG in AVI, but all play VP8 in WebM.
// Encoded with libvpx, in one thread so that the same frames give the same bytes.
struct Vp8Options {
    int framesPerSecond = 12;
    int kilobitsPerSecond = 1200;
    int keyFrameEvery = 12;  // frames; each key frame starts a cluster that a seek can land on
};

// A WebM file with one VP8 video track made of `frames`, in order, with cues to its key frames. Every frame must
// have the size of the first; empty when there are no frames, a frame is null or of another size, a setting is
// not positive or the encoder refuses a frame.
QByteArray vp8WebM(const std::vector<QImage>& frames, const Vp8Options& options = {});

// demoClipAvi's clip as such a WebM file.
QByteArray demoClipWebM(int width, int height, int frames, quint32 seed, const Vp8Options& options = {});

}  // namespace emulator
