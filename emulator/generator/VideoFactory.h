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

}  // namespace emulator
