#pragma once

#include "platform/device/Camera.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QWidget;

namespace device {

class CameraView;

// The camera of a screen that shows its preview. The screen owns one session, starts it when it appears and stops
// it when it goes, so the camera runs only while the preview can be seen; the session tells one signal for every
// change of the camera that the screen's controls follow, and says whether the camera can be used now and, when
// not, why, in the screen's own words (each screen names the other ways in that it offers).
class CameraSession final : public QObject {
    Q_OBJECT

public:
    // Without a camera the app's camera is used (makeCamera).
    explicit CameraSession(std::unique_ptr<Camera> camera = nullptr, QObject* parent = nullptr);
    ~CameraSession() override;

    Camera& camera() const { return *m_camera; }

    // The preview of the camera, made inside `parent` over `background` while no frame has come.
    CameraView* makePreview(QWidget* parent, const QColor& background);
    CameraView* preview() const;

    void start();
    // Stops the camera with its torch off, so that no light outlasts the screen.
    void stop();

    // Whether the camera can show a picture: there is one, and it has not failed.
    bool isUsable() const;
    // The texts that say why it cannot: for a device without a camera and for a camera that failed (busy, refused,
    // unplugged). A failed camera may work again after start() or on another camera.
    void setUnavailableTexts(const QString& noCamera, const QString& failed);
    // The text for the camera's state now; empty while it can be used.
    QString unavailableText() const;

signals:
    // The camera started, stopped, failed, switched its torch or changed to another camera.
    void changed();

private:
    std::unique_ptr<Camera> m_camera;
    QPointer<CameraView> m_preview;
    QString m_noCameraText;
    QString m_failedText;
};

}  // namespace device
