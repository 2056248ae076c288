#pragma once

#include "platform/device/Camera.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

namespace device {

// Shows a camera's preview: the newest frame, filling the view while keeping its proportions (cropped at the
// edges), over a background colour while no frame has come. A frame is turned into an image only when the view
// paints, so frames that arrive between two paints cost nothing.
class CameraView final : public QWidget {
    Q_OBJECT

public:
    explicit CameraView(QWidget* parent = nullptr);

    // The camera whose frames are shown (not owned; may be null). Forgets the frame of an earlier camera.
    void setCamera(Camera* camera);
    void setBackgroundColor(const QColor& color);

    bool hasFrame() const { return !m_frame.isNull(); }
    // Frames painted since the view was made.
    quint64 framesPainted() const { return m_painted; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<Camera> m_camera;
    QMetaObject::Connection m_connection;
    CameraFrame m_frame;
    bool m_frameChanged = false;
    QImage m_image;
    QColor m_background = Qt::black;
    quint64 m_painted = 0;
};

}  // namespace device
