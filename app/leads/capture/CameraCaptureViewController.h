#pragma once

#include "app/leads/capture/PictureCapture.h"
#include "platform/device/CameraSession.h"
#include "platform/ui/ViewController.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class GradientButton;

namespace ui {
class Label;
}

// Takes one picture with the camera: the preview showing the camera's whole picture as large as the screen allows, a
// shutter and a cancel button below it, and a line that says what is being photographed. The completion gets the
// picture at the camera's full size, or nothing when the user cancelled or the camera failed; dismissing the screen is
// the completion's part. The camera runs only while the screen is shown.
class CameraCaptureViewController final : public ui::ViewController {
    Q_OBJECT

public:
    using Completion = std::function<void(CameraCaptureViewController&, const std::optional<QImage>&)>;

    explicit CameraCaptureViewController(std::unique_ptr<device::Camera> camera, QObject* parent = nullptr);
    ~CameraCaptureViewController() override;

    void setKind(CaptureKind kind) { m_kind = kind; }
    void setCompletion(Completion completion) { m_completion = std::move(completion); }

    device::Camera& camera() { return m_session.camera(); }
    GradientButton* shutterButton();
    GradientButton* cancelButton();
    device::CameraView* cameraView();
    ui::Label* hintLabel();

    void touchShutterButton();
    void touchCancelButton();
    // Escape is the Cancel button.
    bool cancelByEscape() override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void layoutScreen();
    void finish(const std::optional<QImage>& picture);
    void updateControls();

    device::CameraSession m_session;
    CaptureKind m_kind = CaptureKind::BusinessCard;
    Completion m_completion;
    int m_request = -1;
    bool m_finished = false;
    QPointer<QWidget> m_panel;
    QPointer<ui::Label> m_hint;
    QPointer<GradientButton> m_shutter;
    QPointer<GradientButton> m_cancel;
};
