#pragma once

#include "platform/device/Camera.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

namespace device {

// Shows a camera's preview: the newest frame, keeping its proportions, either filling the view (cropped at the
// edges) or whole inside it (bands of the background colour beside or above it), over the background colour while
// no frame has come. A frame is turned into an image only when the view
// paints, so frames that arrive between two paints cost nothing.
class CameraView final : public QWidget {
    Q_OBJECT

public:
    enum class Scaling {
        Fill,  // the view is covered; what sticks out is cut off evenly (the default)
        Fit,   // the whole picture is shown, as large as the view allows
    };

    explicit CameraView(QWidget* parent = nullptr);

    // The camera whose frames are shown (not owned; may be null). Forgets the frame of an earlier camera.
    void setCamera(Camera* camera);
    void setBackgroundColor(const QColor& color);
    void setScaling(Scaling scaling);
    Scaling scaling() const { return m_scaling; }

    bool hasFrame() const { return !m_frame.isNull(); }
    // Frames painted since the view was made.
    quint64 framesPainted() const { return m_painted; }
    // Where the picture last painted lies in the view (it may reach beyond the view when filling); empty before
    // the first.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<Camera> m_camera;
    QMetaObject::Connection m_connection;
    CameraFrame m_frame;
    bool m_frameChanged = false;
    QImage m_image;
    QColor m_background = Qt::black;
    Scaling m_scaling = Scaling::Fill;
    quint64 m_painted = 0;
};

}  // namespace device
