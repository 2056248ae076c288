// The lead form's capture pieces offscreen, at both idioms: the capture menu and its four choices, the camera screen
// over the fixture camera (shutter and cancel), the stored half-size JPEG, the picture strip with its page dots, and
// the full-screen picture viewer, with screenshots.
#include "app/foundation/locale/InterfaceTranslator.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/leads/capture/CameraCaptureViewController.h"
#include "app/leads/capture/ImageViewController.h"
#include "app/leads/capture/PictureCapture.h"
#include "app/leads/capture/PictureStrip.h"
#include "emulator/generator/BusinessCardFactory.h"
#include "platform/device/CameraView.h"
#include "platform/device/FixtureCamera.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Label.h"
#include "tests/app/shell/ShellTestWorld.h"
#include "tests/support/InterfaceTexts.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
namespace testkit = ui::testkit;

struct IdiomCase {
    ui::Idiom idiom;
    const char* name;
};
const IdiomCase kIdioms[] = {{ui::Idiom::Tablet, "tablet"}, {ui::Idiom::Phone, "phone"}};

QImage cardPicture(int width = 1600) {
    return emulator::businessCardImage(emulator::fixtureBusinessCard(), width);
}

// A document page as the camera sees it: paper on a desk.
QImage documentPicture() {
    QImage image(1200, 1600, QImage::Format_RGB32);
    image.fill(QColor(0x8a, 0x6e, 0x52));
    QPainter painter(&image);
    painter.fillRect(QRect(120, 120, 960, 1360), Qt::white);
    painter.setPen(QColor(0x30, 0x30, 0x30));
    for (int y = 260; y < 1400; y += 60) {
        painter.drawLine(200, y, 1000, y);
    }
    return image;
}

QSize jpegSize(const QByteArray& jpeg) {
    QBuffer buffer;
    buffer.setData(jpeg);
    QImageReader reader(&buffer, "jpeg");
    return reader.size();
}

// The words of a file dialog's own controls as the user reads them: labels, button titles and tooltips (accelerator
// marks left out), and the list's column titles.
QList<testsupport::ShownText> dialogWords(QFileDialog* dialog) {
    QList<testsupport::ShownText> words;
    const auto add = [&](const QString& where, QString text) {
        text.remove(QLatin1Char('&'));
        if (!text.isEmpty()) {
            words.append({where, text});
        }
    };
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        if (!widget->isVisible()) {
            continue;
        }
        const QString where = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                             : widget->objectName();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            add(where, label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            add(where, button->text());
        }
        add(where + QStringLiteral(" tooltip"), widget->toolTip());
    }
    for (QHeaderView* header : dialog->findChildren<QHeaderView*>()) {
        if (header->isVisible() && header->model()) {
            for (int column = 0; column < header->count(); ++column) {
                if (!header->isSectionHidden(column)) {
                    add(QStringLiteral("column"), header->model()->headerData(column, Qt::Horizontal).toString());
                }
            }
        }
    }
    return words;
}

class CaptureScreenTest : public ShellTestWorld {
protected:
    void TearDown() override {
        m_capture.reset();
        m_window.reset();
        ShellTestWorld::TearDown();
    }

    // A window whose root presents the capture's screens, as the lead form does.
    void showHost(const QImage& cameraPicture) {
        m_root = new ui::ViewController;
        showWindow(m_root);
        m_capture = std::make_unique<PictureCapture>(*m_root);
        m_capture->setCameraFactory([this, cameraPicture] {
            device::FixtureCamera::Options options;
            options.frameInterval = 100ms;
            return std::make_unique<device::FixtureCamera>(QList<QImage>{cameraPicture}, m_clock, options);
        });
        m_capture->setPictureHandler([this](const CapturedPicture& picture) { m_pictures.append(picture); });
    }

    CameraCaptureViewController* cameraScreen() {
        return qobject_cast<CameraCaptureViewController*>(m_root->presentedViewController());
    }

    dispatch::ManualClock m_clock;
    ui::ViewController* m_root = nullptr;
    std::unique_ptr<PictureCapture> m_capture;
    QList<CapturedPicture> m_pictures;
};

TEST_F(CaptureScreenTest, TheMenuOffersFileOrCameraForACardOrADocument) {
    for (const IdiomCase& idiom : kIdioms) {
        SCOPED_TRACE(idiom.name);
        useIdiom(idiom.idiom);
        showHost(cardPicture());
        const auto menu = m_capture->showMenu();
        ASSERT_TRUE(testsupport::spinUntil([] { return !testkit::visibleAlerts().isEmpty(); }));
        ASSERT_EQ(menu->buttonCount(), 5);
        EXPECT_EQ(menu->buttonTitle(0), "Library for business card");
        EXPECT_EQ(menu->buttonTitle(1), "Camera for business card");
        EXPECT_EQ(menu->buttonTitle(2), "Library for document");
        EXPECT_EQ(menu->buttonTitle(3), "Camera for document");
        EXPECT_EQ(menu->cancelButtonIndex(), 4);
        EXPECT_TRUE(menu->title().isEmpty());
        testkit::settle(m_clock);
        EXPECT_FALSE(
            testkit::grabPng(m_window.get(), QStringLiteral("lead_capture_menu_%1").arg(idiom.name)).isEmpty());

        // Cancel does nothing.
        ASSERT_TRUE(testkit::pressAlertButton("Cancel"));
        testsupport::drainMainQueue();
        EXPECT_EQ(m_root->presentedViewController(), nullptr);
        EXPECT_EQ(m_capture->fileDialog(), nullptr);
        m_capture.reset();
        m_window.reset();
    }
    EXPECT_EQ(PictureCapture::sourceOf(PictureCapture::kCardLibrary), CaptureSource::Library);
    EXPECT_EQ(PictureCapture::sourceOf(PictureCapture::kDocumentCamera), CaptureSource::Camera);
    EXPECT_EQ(PictureCapture::kindOf(PictureCapture::kCardCamera), CaptureKind::BusinessCard);
    EXPECT_EQ(PictureCapture::kindOf(PictureCapture::kDocumentLibrary), CaptureKind::Document);
}

// The file dialog for a picture speaks the interface language (German, English, and the English table in a country
// without one): its title, its filter's label and its own controls' words come from the tables. Screenshots at both
// idioms.
TEST_F(CaptureScreenTest, ThePictureFileDialogSpeaksTheInterfaceLanguage) {
    // As the app does at start-up: Qt's own controls ask it for their words.
    InterfaceTranslator::install();
    for (const char* language : {"de", "en", "fr"}) {
        LanguageSwitcher::setLanguage(QString::fromLatin1(language));
        const QHash<QString, QString> table = testsupport::interfaceTable(QString::fromLatin1(language));
        for (const IdiomCase& idiom : kIdioms) {
            const QString shot = QStringLiteral("lead_picture_file_dialog_%1_%2").arg(idiom.name, language);
            SCOPED_TRACE(shot.toStdString());
            useIdiom(idiom.idiom);
            showHost(cardPicture());
            m_capture->showMenu();
            ASSERT_TRUE(testsupport::spinUntil([] { return !testkit::visibleAlerts().isEmpty(); }));
            ASSERT_TRUE(testkit::pressAlertButton(table.value(QStringLiteral("DOCUMENT_LIBRARY"))));
            ASSERT_TRUE(testsupport::spinUntil(
                [&] { return m_capture->fileDialog() && m_capture->fileDialog()->isVisible(); }));
            QFileDialog* dialog = m_capture->fileDialog();
            testkit::settle(m_clock);
            EXPECT_EQ(dialog->windowTitle(), table.value(QStringLiteral("CHOOSE_PICTURE")));
            ASSERT_EQ(dialog->nameFilters().size(), 1);
            EXPECT_TRUE(dialog->nameFilters().at(0).startsWith(table.value(QStringLiteral("PICTURE_FILES")) +
                                                               QStringLiteral(" (")));
            // It fits the screen it is chosen from, and its name field starts empty.
            EXPECT_LE(dialog->width(), m_window->width());
            EXPECT_LE(dialog->height(), m_window->height());
            EXPECT_TRUE(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text().isEmpty());
            // Each word of its own controls is a word of the table (folder names and paths aside).
            QSet<QString> words;
            for (const QString& word : table) {
                words.insert(word);
            }
            const QList<testsupport::ShownText> shown = dialogWords(dialog);
            ASSERT_GE(shown.size(), 8);
            for (const testsupport::ShownText& text : shown) {
                EXPECT_TRUE(words.contains(text.text))
                    << text.where.toStdString() << ": \"" << text.text.toStdString() << "\" is not a word of the table";
            }
            const QStringList faults = testsupport::languageFaults(shown, QString::fromLatin1(language));
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
            EXPECT_FALSE(testkit::grabPng(dialog, shot).isEmpty());
            dialog->reject();
            testsupport::drainMainQueue();
            m_capture.reset();
            m_window.reset();
        }
    }
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
}

TEST_F(CaptureScreenTest, TheCameraTakesACardStoredAtHalfSizeAsJpeg) {
    for (const IdiomCase& idiom : kIdioms) {
        SCOPED_TRACE(idiom.name);
        useIdiom(idiom.idiom);
        m_pictures.clear();
        showHost(cardPicture(1600));
        m_capture->showMenu();
        ASSERT_TRUE(testkit::pressAlertButton("Camera for business card"));
        ASSERT_TRUE(testsupport::spinUntil([&] { return cameraScreen() != nullptr; }));
        CameraCaptureViewController* screen = cameraScreen();
        testkit::settle(m_clock);
        // The first frame arrives on the camera's pace.
        m_clock.advance(100ms);
        ASSERT_TRUE(testsupport::spinUntil([&] { return screen->cameraView()->hasFrame(); }));
        ASSERT_TRUE(testsupport::spinUntil([&] { return screen->shutterButton()->isEnabled(); }));
        EXPECT_EQ(screen->hintLabel()->text(), "Hold the business card inside the picture.");
        EXPECT_TRUE(screen->cancelButton()->isVisible());
        EXPECT_FALSE(
            testkit::grabPng(m_window.get(), QStringLiteral("lead_camera_capture_%1").arg(idiom.name)).isEmpty());
        // The whole picture the camera takes is shown, in its proportions, as wide or as high as the preview.
        const device::CameraView* preview = screen->cameraView();
        const QRect shown = preview->pictureRect();
        EXPECT_TRUE(preview->rect().contains(shown)) << shown.width() << "x" << shown.height();
        EXPECT_TRUE(shown.width() == preview->width() || shown.height() == preview->height());
        EXPECT_NEAR(double(shown.width()) / shown.height(), 85.0 / 55.0, 0.01);

        testkit::tap(screen->shutterButton());
        ASSERT_TRUE(testsupport::spinUntil([&] { return m_pictures.size() == 1; }));
        const CapturedPicture& picture = m_pictures.front();
        EXPECT_EQ(picture.kind, CaptureKind::BusinessCard);
        EXPECT_EQ(picture.image.size(), QSize(1600, 1600 * 55 / 85));
        // Half of 1035 rounds to 518.
        EXPECT_EQ(jpegSize(picture.storedJpeg), QSize(800, (1600 * 55 / 85 + 1) / 2));
        testkit::settle(m_clock);
        ASSERT_TRUE(testsupport::spinUntil([&] { return m_root->presentedViewController() == nullptr; }));
        m_capture.reset();
        m_window.reset();
    }
}

TEST_F(CaptureScreenTest, CancellingTheCameraHandsOverNothing) {
    showHost(documentPicture());
    m_capture->choose(PictureCapture::kDocumentCamera);
    ASSERT_TRUE(testsupport::spinUntil([&] { return cameraScreen() != nullptr; }));
    CameraCaptureViewController* screen = cameraScreen();
    EXPECT_EQ(screen->hintLabel()->text(), "Hold the document inside the picture.");
    testkit::tap(screen->cancelButton());
    testkit::settle(m_clock);
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_root->presentedViewController() == nullptr; }));
    testsupport::drainMainQueue();
    EXPECT_TRUE(m_pictures.isEmpty());
    EXPECT_EQ(m_capture->pending(), 0);
    // Indexes outside the menu do nothing.
    m_capture->choose(4);
    m_capture->choose(-1);
    EXPECT_EQ(m_root->presentedViewController(), nullptr);
}

TEST_F(CaptureScreenTest, ACameraThatCannotBeUsedSaysSoAndTakesNothing) {
    const QString broken = m_folder.filePath(QStringLiteral("broken.png"));
    ASSERT_TRUE(testsupport::writeBytes(broken, "not a picture"));
    struct Case {
        const char* name;
        std::function<std::unique_ptr<device::Camera>()> make;
    };
    const std::vector<Case> cases{
        {"no camera",
         [this] {
             device::FixtureCamera::Options none;
             none.cameraCount = 0;
             return std::make_unique<device::FixtureCamera>(QList<QImage>{cardPicture()}, m_clock, none);
         }},
        {"a camera that fails",
         [this, broken] { return std::make_unique<device::FixtureCamera>(QStringList{broken}, m_clock); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showHost(cardPicture());
        m_capture->setCameraFactory(c.make);
        m_capture->choose(PictureCapture::kCardCamera);
        ASSERT_TRUE(testsupport::spinUntil([&] { return cameraScreen() != nullptr; }));
        CameraCaptureViewController* screen = cameraScreen();
        ASSERT_TRUE(testsupport::spinUntil(
            [&] { return screen->hintLabel()->text() == QStringLiteral("The camera is not available."); }));
        EXPECT_FALSE(screen->shutterButton()->isEnabled());
        testkit::tap(screen->cancelButton());
        testkit::settle(m_clock);
        ASSERT_TRUE(testsupport::spinUntil([&] { return m_root->presentedViewController() == nullptr; }));
        EXPECT_TRUE(m_pictures.isEmpty());
        m_capture.reset();
        m_window.reset();
    }
}

TEST_F(CaptureScreenTest, AFileIsReadWithinTheLimitsAsADocument) {
    showHost(cardPicture());
    const QString path = m_folder.filePath(QStringLiteral("page.png"));
    ASSERT_TRUE(documentPicture().save(path));
    EXPECT_TRUE(m_capture->pickFile(path, CaptureKind::Document));
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_pictures.size() == 1; }));
    EXPECT_EQ(m_pictures.front().kind, CaptureKind::Document);
    EXPECT_EQ(jpegSize(m_pictures.front().storedJpeg), QSize(600, 800));

    // Not a picture: an alert says so and nothing is handed over.
    const QString broken = m_folder.filePath(QStringLiteral("broken.jpg"));
    ASSERT_TRUE(testsupport::writeBytes(broken, "not a picture"));
    EXPECT_FALSE(m_capture->pickFile(broken, CaptureKind::BusinessCard));
    ASSERT_TRUE(testsupport::spinUntil([] { return !testkit::visibleAlerts().isEmpty(); }));
    EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(),
              QStringLiteral("This file cannot be read as a picture. Please choose another one."));
    testkit::pressAlertButton("Ok");
    EXPECT_EQ(m_pictures.size(), 1);
}

TEST_F(CaptureScreenTest, TheStripShowsAPagePerPictureWithDots) {
    for (const IdiomCase& idiom : kIdioms) {
        SCOPED_TRACE(idiom.name);
        useIdiom(idiom.idiom);
        m_root = new ui::ViewController;
        showWindow(m_root);
        auto* strip = new PictureStrip(m_root->view());
        const int width = std::min(ui::Device::screenSize().width() - 32, 480);
        strip->setGeometry(16, 16, width, width * 55 / 85 + PictureStrip::kDotsHeight);
        strip->setPlaceholderText(QStringLiteral("No business cards yet"));
        strip->show();
        EXPECT_EQ(strip->count(), 0);
        EXPECT_FALSE(testkit::grabPng(strip, QStringLiteral("lead_picture_strip_empty_%1").arg(idiom.name)).isEmpty());

        QSignalSpy pages(strip, &PictureStrip::currentPageChanged);
        QSignalSpy taps(strip, &PictureStrip::pictureTapped);
        EXPECT_EQ(strip->addPicture(storedPictureJpeg(cardPicture())), 0);
        EXPECT_EQ(strip->addPicture(storedPictureJpeg(documentPicture())), 1);
        EXPECT_EQ(strip->addPicture("not a picture"), 2);
        EXPECT_EQ(strip->count(), 3);
        EXPECT_EQ(strip->currentPage(), 0);
        EXPECT_FALSE(testkit::grabPng(strip, QStringLiteral("lead_picture_strip_%1").arg(idiom.name)).isEmpty());

        // A swipe to the left brings the next page; the dots follow.
        const QPoint middle = strip->pictureRect().center();
        testkit::drag(strip, middle + QPoint(60, 0), middle - QPoint(60, 0));
        EXPECT_EQ(strip->currentPage(), 1);
        EXPECT_FALSE(testkit::grabPng(strip, QStringLiteral("lead_picture_strip_page2_%1").arg(idiom.name)).isEmpty());
        testkit::tap(strip, strip->dotRect(2).center());
        EXPECT_EQ(strip->currentPage(), 2);
        // Past the last page nothing moves.
        testkit::drag(strip, middle + QPoint(60, 0), middle - QPoint(60, 0));
        EXPECT_EQ(strip->currentPage(), 2);
        EXPECT_EQ(pages.size(), 2);
        testkit::tap(strip, middle);
        ASSERT_EQ(taps.size(), 1);
        EXPECT_EQ(taps.front().front().toInt(), 2);
        m_window.reset();
    }
}

TEST_F(CaptureScreenTest, TheViewerShowsThePictureWholeAndATapClosesIt) {
    for (const IdiomCase& idiom : kIdioms) {
        SCOPED_TRACE(idiom.name);
        useIdiom(idiom.idiom);
        m_root = new ui::ViewController;
        showWindow(m_root);
        auto* viewer = new ImageViewController;
        viewer->setImage(cardPicture(800));
        bool presented = false;
        m_root->present(viewer, ui::PresentationStyle::FullScreen, false, [&presented] { presented = true; });
        ASSERT_TRUE(testsupport::spinUntil([&] { return presented; }));
        EXPECT_FALSE(
            testkit::grabPng(m_window.get(), QStringLiteral("lead_image_viewer_%1").arg(idiom.name)).isEmpty());
        testkit::tap(viewer->view());
        testkit::settle(m_clock);
        ASSERT_TRUE(testsupport::spinUntil([&] { return m_root->presentedViewController() == nullptr; }));
        m_window.reset();
    }
}

}  // namespace
