#pragma once

#include "app/shell/common/WeakDelegate.h"
#include "platform/core/Clock.h"
#include "platform/device/Camera.h"
#include "platform/device/CameraSession.h"
#include "platform/device/QrDecoder.h"
#include "platform/ui/ViewController.h"

#include <QFileDialog>
#include <QPointer>
#include <QString>

#include <memory>

class GradientButton;

namespace device {
class CameraView;
}  // namespace device

namespace ui {
class BarButtonItem;
class Label;
}  // namespace ui

class QRScannerViewController;

// Told what the scanner read or that the user gave up. The scanner stops scanning before it tells; dismissing it is
// the delegate's part.
class QRScannerViewControllerDelegate {
public:
    virtual ~QRScannerViewControllerDelegate() = default;
    // `result` is the code's text as read (at most 4 KB): outside input, to be compared, never opened.
    virtual void qrScannerViewControllerDidScanResult(QRScannerViewController& scanner, const QString& result) = 0;
    virtual void qrScannerViewControllerDidCancel(QRScannerViewController& scanner) = 0;
};

// Reads a QR code: the camera's preview with a viewfinder, the frames read off the GUI thread while the screen is
// shown, a torch button where the camera has a torch and a switch button where there is more than one camera, and
// two other ways in for when the camera cannot see the code (or there is none): reading a picture file, and typing
// the code. Cancel in the bar gives up. The first code read stops the scan and goes to the delegate (and the
// scanned signal); the screen is meant to be presented as a form sheet (full screen on phones).
class QRScannerViewController final : public ui::ViewController {
    Q_OBJECT

public:
    // Without a camera the app's camera is used (device::makeCamera). The clock paces the frame reading.
    explicit QRScannerViewController(std::unique_ptr<device::Camera> camera = nullptr,
                                     dispatch::Clock& clock = dispatch::Clock::system(), QObject* parent = nullptr);
    ~QRScannerViewController() override;

    void setDelegate(QRScannerViewControllerDelegate* delegate) { m_delegate.set(delegate); }
    QRScannerViewControllerDelegate* delegate() const { return m_delegate.get(); }

    device::Camera& camera() { return m_session.camera(); }
    device::QrFrameDecoder& decoder() { return *m_decoder; }

    // Scanning starts when the screen appears (unless turned off here) and stops when it goes.
    void setScansOnAppear(bool scans) { m_scansOnAppear = scans; }
    void startScanning();
    void stopScanning();
    bool isScanning() const;

    // The controls, for the screen's tests.
    ui::BarButtonItem* cancelItem() const { return m_cancelItem; }
    GradientButton* torchButton();
    GradientButton* switchCameraButton();
    GradientButton* imageFileButton();
    GradientButton* typeCodeButton();
    ui::Label* statusLabel();
    device::CameraView* cameraView();

    // The bar's cancel.
    void touchCancelButton();
    void touchTorchButton();
    void touchSwitchCameraButton();
    // Opens a file dialog for a picture; the chosen file is read like scanImageFile.
    void touchImageFileButton();
    // Asks for the code's text in an alert.
    void touchTypeCodeButton();
    // Reads the code in a picture file off the GUI thread; tells the delegate when one is found, else says so.
    void scanImageFile(const QString& path);
    // The text the user typed, taken as a scan when it is within the limits.
    void submitTypedCode(const QString& text);
    QFileDialog* fileDialog() const { return m_fileDialog; }

signals:
    void scanned(const QString& result);
    void cancelled();

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void layoutScreen();
    void updateControls();
    void showStatus(const QString& text);
    void handleResult(const QString& result);

    device::CameraSession m_session;
    std::unique_ptr<device::QrFrameDecoder> m_decoder;
    WeakDelegate<QRScannerViewControllerDelegate> m_delegate;
    bool m_scansOnAppear = true;
    bool m_reported = false;
    quint64 m_fileScans = 0;
    QPointer<ui::BarButtonItem> m_cancelItem;
    QPointer<QWidget> m_viewfinder;
    QPointer<ui::Label> m_status;
    QPointer<QWidget> m_panel;
    QPointer<GradientButton> m_torch;
    QPointer<GradientButton> m_switch;
    QPointer<GradientButton> m_file;
    QPointer<GradientButton> m_type;
    QPointer<QFileDialog> m_fileDialog;
};
