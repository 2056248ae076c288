/*
 * Sets QT_MEDIA_BACKEND at most once per process through a function-local static; later calls do
 * nothing, and a value that is already set is kept.
 */
#include "platform/device/MediaBackend.h"

#include <QByteArray>
#include <QtGlobal>

namespace device {

void chooseMediaBackend() {
    static const bool chosen = [] {
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        }
        return true;
    }();
    Q_UNUSED(chosen);
}

}  // namespace device
