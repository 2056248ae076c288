/*
 * Paints a camera's newest frame over a background colour. The frame signal only stores the frame
 * and schedules a repaint, so the costly conversion happens once per paint, whatever number of
 * frames arrived. pictureRect centers the scaled picture for both paint and callers.
 */
#include "platform/device/CameraView.h"

#include <QPaintEvent>
#include <QPainter>

namespace device {

CameraView::CameraView(QWidget* parent) : QWidget(parent) {
    // Each paint fills the whole rect with the background first, so Qt need not clear it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CameraView::setCamera(Camera* camera) {
    // The earlier camera's frames stop arriving; on a default connection this does nothing.
    disconnect(m_connection);
    m_camera = camera;
    m_frame = CameraFrame();
    m_image = QImage();
    if (camera) {
        // Each frame overwrites the last one kept, so only the newest is converted at the next
        // paint.
        m_connection = connect(camera, &Camera::frameAvailable, this, [this](const CameraFrame& frame) {
            m_frame = frame;
            m_frameChanged = true;
            update();
        });
    }
    update();
}

void CameraView::setBackgroundColor(const QColor& color) {
    m_background = color;
    update();
}

void CameraView::setScaling(Scaling scaling) {
    m_scaling = scaling;
    update();
}

QRect CameraView::pictureRect() const {
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        return {};
    }
    const QSize scaled = m_image.size().scaled(
        size(), m_scaling == Scaling::Fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    // Example: a 640×480 image in a 400×400 view fills as 533×400 at (-66, 0) and fits as 400×300
    // at (0, 50).
    return {(width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height()};
}

void CameraView::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    if (m_frameChanged) {
        m_image = m_frame.toImage();
        m_frameChanged = false;
        // Counts conversions at paint time, not frames received.
        ++m_painted;
    }
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    // Filling, the part of the picture that sticks out is cut off evenly; fitting, the bands stay background.
    const QRect target = pictureRect();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}

}  // namespace device
