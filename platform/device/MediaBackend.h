#pragma once

namespace device {

// Chooses Qt Multimedia's FFmpeg backend unless the environment already names one (QT_MEDIA_BACKEND). Qt 6.4 picks
// its GStreamer backend by default on Linux, whose sources and demuxers live in plugin packages that a desktop may
// lack, while the FFmpeg backend ships with the Qt Multimedia library itself. Qt Multimedia reads the choice once,
// when it first loads a backend: every user of Qt Multimedia (player, camera) calls this before its first object.
void chooseMediaBackend();

}  // namespace device
