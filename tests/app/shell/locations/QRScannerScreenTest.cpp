/*
 * Drives the QR scanner screen end to end inside a shell test world. Each test presents the
 * scanner in a navigation controller over a bare root view controller, gives it a fixture camera
 * paced by a manual clock, and checks both what the screen shows and what the recording delegate
 * hears. A new frame reaches the scanner only when the test advances the shared clock by the
 * fixture's 100 ms interval, and each reading is awaited by spinning until the decoder is idle.
 * The delegate dismisses the scanner on each result or cancel, so tests see the screen leave
 * through the root's presented view controller. Screenshots are grabbed along the way and only
 * checked to be non-empty.
 */
#include "app/foundation/theme/GradientButton.h"
#include "app/shell/locations/QRScannerViewController.h"
#include "app/shell/start/CustomNavigationController.h"
#include "platform/device/CameraView.h"
#include "platform/device/FixtureCamera.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "tests/app/shell/ShellTestWorld.h"
#include "tools/qr-fixtures/QrFixtures.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
namespace testkit = ui::testkit;

// Notes what the scanner tells and dismisses it, as the locations list does.
class RecordingDelegate final : public QObject, public QRScannerViewControllerDelegate {
public:
    // Records the text and the scanner's state at the moment it is told, then dismisses without
    // animation so that scannerGone can see the root's presented controller clear.
    void qrScannerViewControllerDidScanResult(QRScannerViewController& scanner, const QString& result) override {
        results.append(result);
        noteState(scanner);
        scanner.dismiss(false);
    }
    // Counts the cancel and dismisses the same way as a result does, so a cancel test can check
    // both the count and the screen leaving.
    void qrScannerViewControllerDidCancel(QRScannerViewController& scanner) override {
        ++cancels;
        noteState(scanner);
        scanner.dismiss(false);
    }

    // Shared by every presentation in a test, so looping tests clear it before each new scanner.
    QStringList results;
    int cancels = 0;
    // Whether the scanner had stopped its camera, its reading and its torch when it told.
    bool stoppedWhenTold = false;

private:
    // All three must hold at once; a torch still lit or a camera not yet Stopped makes it false.
    // Each tell overwrites the flag, so it reflects only the latest one.
    void noteState(QRScannerViewController& scanner) {
        stoppedWhenTold = !scanner.isScanning() && scanner.camera().state() == device::Camera::State::Stopped &&
                          !scanner.camera().isTorchOn();
    }
};

// Pairs an idiom with the name used both in SCOPED_TRACE and in the screenshot file names.
struct IdiomCase {
    ui::Idiom idiom;
    const char* name;
};
const IdiomCase kIdioms[] = {{ui::Idiom::Tablet, "tablet"}, {ui::Idiom::Phone, "phone"}};

class QRScannerScreenTest : public ShellTestWorld {
protected:
    // The window is released before the base teardown runs, so a scanner still presented goes
    // before the rest of the test world.
    void TearDown() override {
        m_window.reset();
        ShellTestWorld::TearDown();
    }

    // The 100 ms interval matches the step nextFrame and the tests advance by. The defaults of two
    // cameras with a torch make both the torch and switch buttons appear unless a test asks for
    // fewer.
    static std::unique_ptr<device::FixtureCamera> fixtureCamera(QList<QImage> frames, dispatch::Clock& clock,
                                                                int cameras = 2, bool torch = true) {
        device::FixtureCamera::Options options;
        options.frameInterval = 100ms;
        options.cameraCount = cameras;
        options.torch = torch;
        return std::make_unique<device::FixtureCamera>(std::move(frames), clock, options);
    }

    // The scanner presented the way the locations list presents it: a form sheet on a tablet, full screen on a
    // phone, inside a navigation bar.
    QRScannerViewController* presentScanner(std::unique_ptr<device::Camera> camera) {
        m_root = new ui::ViewController;
        showWindow(m_root);
        // The scanner gets the same manual clock as its fixture camera, so one advance drives
        // both.
        auto* scanner = new QRScannerViewController(std::move(camera), m_clock);
        scanner->setDelegate(&m_delegate);
        auto* navigation = new CustomNavigationController(scanner);
        bool presented = false;
        // A tablet gets a form sheet and a phone full screen, chosen by ui::Device::isPad at the
        // moment of presenting, which is after the test's useIdiom call.
        m_root->present(navigation,
                        ui::Device::isPad() ? ui::PresentationStyle::FormSheet : ui::PresentationStyle::FullScreen,
                        false, [&presented] { presented = true; });
        // Not animated: the manual clock only paces the camera's frames.
        EXPECT_TRUE(testsupport::spinUntil([&] { return presented; }));
        return scanner;
    }

    // One more camera frame, and the reading it started finished.
    void nextFrame(QRScannerViewController* scanner) {
        // Exactly one frame interval, so one more fixture frame is delivered.
        m_clock.advance(100ms);
        // An ASSERT in this void helper ends only the helper, not the calling test.
        ASSERT_TRUE(testsupport::spinUntil([&] { return !scanner->decoder().isDecoding(); }));
    }

    bool scannerGone() {
        // Returns false if the scanner is still presented when the spin gives up, which the
        // callers turn into a failed expectation.
        return testsupport::spinUntil([this] { return m_root->presentedViewController() == nullptr; });
    }

    // Time moves only when a test advances it, so frames never arrive on their own between checks.
    dispatch::ManualClock m_clock;
    // Lives in the fixture, so it outlives every scanner that points at it.
    RecordingDelegate m_delegate;
    ui::ViewController* m_root = nullptr;
};

TEST_F(QRScannerScreenTest, ReadsACodeFromTheCameraAndHandsOnItsText) {
    const QString text = QStringLiteral("https://www.example.com/qr/catalogue");
    for (const IdiomCase& idiom : kIdioms) {
        SCOPED_TRACE(idiom.name);
        useIdiom(idiom.idiom);
        // The delegate carries over from the previous idiom, so its results are cleared first.
        m_delegate.results.clear();
        QRScannerViewController* scanner =
            presentScanner(fixtureCamera({qrfixtures::emptyScene(), qrfixtures::cameraScene(text)}, m_clock));
        // Waits for the reading of the first, empty frame to end before checking that nothing was
        // handed on.
        ASSERT_TRUE(testsupport::spinUntil([&] { return !scanner->decoder().isDecoding(); }));
        EXPECT_TRUE(scanner->isScanning());
        EXPECT_EQ(scanner->camera().state(), device::Camera::State::Active);
        EXPECT_TRUE(scanner->torchButton()->isVisible());
        EXPECT_TRUE(scanner->switchCameraButton()->isVisible());
        EXPECT_EQ(scanner->statusLabel()->text(), QStringLiteral("Hold the code inside the frame."));
        EXPECT_TRUE(m_delegate.results.isEmpty());

        // The code comes into view; the screenshot shows it in the viewfinder before the reading ends.
        m_clock.advance(100ms);
        EXPECT_TRUE(scanner->cameraView()->hasFrame());
        // Grabbed before the spin below, while the scanner is still on screen; once the delegate
        // hears the result, it dismisses the screen.
        EXPECT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("qr_scanner_%1").arg(idiom.name)).isEmpty());
        ASSERT_TRUE(testsupport::spinUntil([&] { return !m_delegate.results.isEmpty(); }));
        EXPECT_EQ(m_delegate.results, QStringList{text});
        EXPECT_TRUE(m_delegate.stoppedWhenTold);
        EXPECT_TRUE(scannerGone());
        // Dropping the window lets the next idiom present onto a fresh one.
        m_window.reset();
    }
}

TEST_F(QRScannerScreenTest, OffersTheTorchAndTheOtherCameraWhereThereAreSome) {
    QRScannerViewController* scanner = presentScanner(fixtureCamera({qrfixtures::emptyScene()}, m_clock));
    testkit::tap(scanner->torchButton());
    EXPECT_TRUE(scanner->camera().isTorchOn());
    // The button's title follows the torch: it offers the opposite of the current state.
    EXPECT_EQ(scanner->torchButton()->title(), QStringLiteral("Light off"));
    testkit::tap(scanner->torchButton());
    EXPECT_FALSE(scanner->camera().isTorchOn());
    EXPECT_EQ(scanner->torchButton()->title(), QStringLiteral("Light on"));

    // The front camera has no torch here: its button goes, the switch stays.
    testkit::tap(scanner->switchCameraButton());
    EXPECT_TRUE(scanner->camera().currentCamera().front);
    EXPECT_FALSE(scanner->torchButton()->isVisible());
    EXPECT_TRUE(scanner->switchCameraButton()->isVisible());
    EXPECT_EQ(scanner->camera().state(), device::Camera::State::Active);
    // A second presentation, with one camera and no torch, needs a fresh window.
    m_window.reset();

    QRScannerViewController* plain =
        presentScanner(fixtureCamera({qrfixtures::emptyScene()}, m_clock, /*cameras=*/1, /*torch=*/false));
    EXPECT_FALSE(plain->torchButton()->isVisible());
    EXPECT_FALSE(plain->switchCameraButton()->isVisible());
    // Where the camera shows its picture, nothing stands in for it: the picture takes the whole screen.
    EXPECT_FALSE(plain->imageFileButton()->isVisible());
    EXPECT_FALSE(plain->typeCodeButton()->isVisible());
    // The camera view reaches the bottom edge of the scanner's view, so no button row is left
    // beneath it.
    EXPECT_EQ(plain->cameraView()->geometry().bottom(), plain->view()->rect().bottom());
}

TEST_F(QRScannerScreenTest, CancelStopsTheCameraAndTellsTheDelegate) {
    QRScannerViewController* scanner = presentScanner(fixtureCamera({qrfixtures::emptyScene()}, m_clock));
    // The torch is pressed before cancelling, so the torch part of stoppedWhenTold is not met
    // trivially.
    scanner->touchTorchButton();
    ui::BarButtonItem* cancel = scanner->cancelItem();
    ASSERT_NE(cancel->hostWidget(), nullptr);
    // The bar item is tapped through the widget that hosts it, at the centre of its frame; the
    // assert above guards against a null host.
    testkit::tap(cancel->hostWidget(), cancel->frame().center());
    EXPECT_EQ(m_delegate.cancels, 1);
    EXPECT_TRUE(m_delegate.results.isEmpty());
    EXPECT_TRUE(m_delegate.stoppedWhenTold);
    EXPECT_TRUE(scannerGone());
}

TEST_F(QRScannerScreenTest, WithoutACameraTheOtherWaysInRemain) {
    for (const IdiomCase& idiom : kIdioms) {
        SCOPED_TRACE(idiom.name);
        useIdiom(idiom.idiom);
        QRScannerViewController* scanner =
            presentScanner(fixtureCamera({qrfixtures::emptyScene()}, m_clock, /*cameras=*/0));
        EXPECT_EQ(scanner->camera().state(), device::Camera::State::NoCamera);
        EXPECT_FALSE(scanner->torchButton()->isVisible());
        EXPECT_FALSE(scanner->switchCameraButton()->isVisible());
        EXPECT_TRUE(scanner->imageFileButton()->isVisible());
        EXPECT_TRUE(scanner->typeCodeButton()->isVisible());
        EXPECT_EQ(scanner->statusLabel()->text(),
                  QStringLiteral("This device has no camera. Choose a picture of the code or type it."));
        EXPECT_FALSE(
            testkit::grabPng(m_window.get(), QStringLiteral("qr_scanner_no_camera_%1").arg(idiom.name)).isEmpty());
        m_window.reset();
    }
}

TEST_F(QRScannerScreenTest, ACameraThatFailsLeavesTheOtherWaysIn) {
    QTemporaryDir folder;
    // A file named like a picture but holding only text, so loading it as a frame fails.
    const QString broken = folder.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no picture");
    file.close();
    QRScannerViewController* scanner =
        presentScanner(std::make_unique<device::FixtureCamera>(QStringList{broken}, m_clock));
    // The failure is reported after presenting, not during it, so the test spins for it.
    ASSERT_TRUE(testsupport::spinUntil([&] { return scanner->camera().state() == device::Camera::State::Failed; }));
    EXPECT_EQ(scanner->statusLabel()->text(),
              QStringLiteral("The camera cannot be used now. Choose a picture of the code or type it."));
    EXPECT_FALSE(scanner->torchButton()->isVisible());
    // Unlike the no-camera case, the switch stays visible, so the user can still try the other
    // camera.
    EXPECT_TRUE(scanner->switchCameraButton()->isVisible());
    EXPECT_TRUE(scanner->imageFileButton()->isVisible());
    EXPECT_TRUE(scanner->typeCodeButton()->isVisible());
    EXPECT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("qr_scanner_camera_failed_tablet")).isEmpty());
    // The other camera is tried at once (here it fails the same way).
    QSignalSpy failures(&scanner->camera(), &device::Camera::failed);
    testkit::tap(scanner->switchCameraButton());
    EXPECT_TRUE(scanner->camera().currentCamera().front);
    ASSERT_TRUE(testsupport::spinUntil([&] { return failures.count() == 1; }));
    EXPECT_EQ(scanner->camera().state(), device::Camera::State::Failed);
}

TEST_F(QRScannerScreenTest, GermanTextsFitOnAPhone) {
    // The language is set before presenting, so the scanner's texts are created in German.
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    useIdiom(ui::Idiom::Phone);
    QRScannerViewController* scanner = presentScanner(fixtureCamera({qrfixtures::emptyScene()}, m_clock));
    EXPECT_EQ(scanner->title(), QStringLiteral("QR-Code scannen"));
    EXPECT_EQ(scanner->typeCodeButton()->title(), QStringLiteral("Code eingeben"));
    EXPECT_EQ(scanner->statusLabel()->text(), QStringLiteral("Halten Sie den Code in den Rahmen."));
    for (GradientButton* button : {scanner->torchButton(), scanner->switchCameraButton()}) {
        // A button whose size hint is wider than its actual width would cut its text; the title
        // names which one failed.
        EXPECT_LE(button->sizeHint().width(), button->width()) << button->title().toStdString();
    }
    EXPECT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("qr_scanner_phone_de")).isEmpty());
    m_window.reset();
    // Without a camera, the buttons that stand in for it.
    QRScannerViewController* without =
        presentScanner(fixtureCamera({qrfixtures::emptyScene()}, m_clock, /*cameras=*/0));
    for (GradientButton* button : {without->imageFileButton(), without->typeCodeButton()}) {
        ASSERT_TRUE(button->isVisible());
        EXPECT_LE(button->sizeHint().width(), button->width()) << button->title().toStdString();
    }
}

TEST_F(QRScannerScreenTest, TakesATypedCodeWithinTheLimit) {
    struct Case {
        const char* name;
        QString typed;
        bool handedOn;
    };
    // 5000 characters is above 4 KB, so only the last case is refused.
    const std::vector<Case> cases{
        {"a code", QStringLiteral("Preisliste Halle 3"), true},
        {"an address stays text", QStringLiteral("https://www.example.com/qr/catalogue"), true},
        {"longer than 4 KB", QString(5000, QLatin1Char('9')), false},
    };
    // Only the first case is photographed; the alert looks the same in every case.
    bool shot = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_delegate.results.clear();
        QRScannerViewController* scanner =
            presentScanner(fixtureCamera({qrfixtures::emptyScene()}, m_clock, /*cameras=*/0));
        testkit::tap(scanner->typeCodeButton());
        ASSERT_EQ(testkit::visibleAlerts(), QStringList{QStringLiteral("Type the code")});
        // The text field is found by its object name anywhere in the window, since the alert is
        // not a child of the scanner.
        auto* field = m_window->findChild<QLineEdit*>(QStringLiteral("alertField"));
        ASSERT_NE(field, nullptr);
        field->setText(c.typed);
        if (!shot) {
            EXPECT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("qr_scanner_type_code_tablet")).isEmpty());
            shot = true;
        }
        // Pressing Ok hands the typed text to the scanner, which either passes it on or refuses
        // it.
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
        if (c.handedOn) {
            EXPECT_EQ(m_delegate.results, QStringList{c.typed});
            EXPECT_TRUE(scannerGone());
        } else {
            EXPECT_TRUE(m_delegate.results.isEmpty());
            // A refused code leaves the scanner presented and scanning, with the reason shown in
            // place of the usual hint.
            EXPECT_EQ(scanner->statusLabel()->text(), QStringLiteral("This code is too long to be one of ours."));
            EXPECT_TRUE(scanner->isScanning());
        }
        m_window.reset();
    }
}

TEST_F(QRScannerScreenTest, ReadsTheCodeInAPictureFile) {
    QTemporaryDir folder;
    const QString text = QStringLiteral("Katalog am Stand");
    const QString withCode = folder.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(qrfixtures::cameraScene(text).save(withCode));
    const QString withoutCode = folder.filePath(QStringLiteral("landscape.png"));
    ASSERT_TRUE(qrfixtures::emptyScene().save(withoutCode));
    const QString notAPicture = folder.filePath(QStringLiteral("notes.png"));
    QFile notes(notAPicture);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("no picture here");
    notes.close();

    struct Case {
        const char* name;
        QString path;
        bool found;
    };
    // The two failing cases come first because they keep the same scanner presented; the found
    // case dismisses it, so it must come last.
    const std::vector<Case> cases{
        {"a picture without a code", withoutCode, false},
        {"not a picture", notAPicture, false},
        {"a picture of the code", withCode, true},
    };
    // One scanner serves every case; it has no camera, so its picture-file button is shown.
    QRScannerViewController* scanner =
        presentScanner(fixtureCamera({qrfixtures::emptyScene()}, m_clock, /*cameras=*/0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::tap(scanner->imageFileButton());
        // A QPointer becomes null when the dialog is deleted, which the spin at the end of each
        // case relies on.
        QPointer<QFileDialog> dialog = scanner->fileDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        // Its filter reads as the table's word, and it fits the screen it is chosen from.
        EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText(),
                  QStringLiteral("Pictures"));
        // The dialog must be no wider than the window the scanner sits in.
        EXPECT_LE(dialog->width(), scanner->view()->window()->width());
        dialog->selectFile(c.path);
        static_cast<QDialog*>(dialog.data())->accept();
        if (c.found) {
            ASSERT_TRUE(testsupport::spinUntil([&] { return !m_delegate.results.isEmpty(); }));
            EXPECT_EQ(m_delegate.results, QStringList{text});
            EXPECT_TRUE(scannerGone());
        } else {
            // A failed reading of the file comes back later, so the test waits for the status text
            // rather than checking it at once.
            ASSERT_TRUE(testsupport::spinUntil([&] {
                return scanner->statusLabel()->text() == QStringLiteral("No QR code was found in this picture.");
            }));
            EXPECT_TRUE(m_delegate.results.isEmpty());
            EXPECT_TRUE(scanner->isScanning());
        }
        // Each case waits for the dialog to be deleted, so the next tap opens a new one rather
        // than finding the old one.
        ASSERT_TRUE(testsupport::spinUntil([&] { return dialog.isNull(); }));
    }
}

}  // namespace
