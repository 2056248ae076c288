// The lead form's pictures offscreen against the emulator and its OCR service, with the fixture camera and a manual
// clock for the camera's frames and the service's polls: a card taken with the camera is read into the empty fields
// and stored at half size on send, offline nothing is sent, a failed reading keeps the card and can be repeated
// from the card's menu, a cancelled form leaves no rows in the store file, a form closed during a reading hears
// nothing more, the date in the interface's language, and screenshots of the pictures and the capture menu.
#include "app/foundation/entities/Businesscard.h"
#include "app/foundation/entities/Contact.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/Photo.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/leads/FormViewController.h"
#include "app/leads/ReportCell.h"
#include "app/leads/ReportManager.h"
#include "app/leads/ReportViewController.h"
#include "app/leads/capture/CameraCaptureViewController.h"
#include "app/leads/capture/ImageViewController.h"
#include "app/leads/capture/PictureCapture.h"
#include "app/leads/capture/PictureStrip.h"
#include "emulator/generator/BusinessCardFactory.h"
#include "platform/device/CameraView.h"
#include "platform/device/FixtureCamera.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/leads/LeadScreenWorld.h"
#include "tests/support/InterfaceTexts.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTest>

namespace backendtest {
namespace {

namespace testkit = ui::testkit;
namespace records = store::records;
using namespace std::chrono_literals;

QSize jpegSize(const QByteArray& jpeg) {
    QBuffer buffer;
    buffer.setData(jpeg);
    QImageReader reader(&buffer, "jpeg");
    return reader.size();
}

QImage cardPicture() {
    return emulator::businessCardImage(emulator::fixtureBusinessCard(), 1600);
}

// A page of a brochure as the camera sees it.
QImage documentPicture() {
    QImage image(1200, 1600, QImage::Format_RGB32);
    image.fill(QColor(0x8a, 0x6e, 0x52));
    QPainter painter(&image);
    painter.fillRect(QRect(120, 120, 960, 1360), Qt::white);
    painter.fillRect(QRect(200, 200, 800, 300), QColor(0x20, 0x60, 0xa0));
    painter.setPen(QColor(0x30, 0x30, 0x30));
    for (int y = 600; y < 1400; y += 60) {
        painter.drawLine(200, y, 1000, y);
    }
    return image;
}

class FormPicturesTest : public LeadScreenWorld {
protected:
    void SetUp() override {
        LeadScreenWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        emulator::OcrService& ocr = m_server->ocr();
        writeDeployment(
            QStringLiteral("personal"),
            {{QStringLiteral("OCRURL"), QString::fromStdString(ocr.baseUrl())},
             {QStringLiteral("OCRApplicationID"), QString::fromLatin1(emulator::OcrService::kDefaultApplicationId)},
             {QStringLiteral("OCRPassword"), QString::fromStdString(ocr.password())}});
    }

    // The form as the list opens it (a new one, or the report `id`), with the fixture camera and the manual clock.
    FormViewController* openForm(qint32 id = -1) {
        if (!m_list) {
            showList();
        }
        testkit::tap(id == -1 ? m_list->buttonNew() : m_list->cellForContact(id)->b_edit());
        settleScreens();
        auto* form = qobject_cast<FormViewController*>(m_list->presentedViewController());
        if (form) {
            form->setReadingClock(m_clock);
            form->pictureCapture()->setCameraFactory([this] {
                device::FixtureCamera::Options options;
                options.frameInterval = 100ms;
                return std::make_unique<device::FixtureCamera>(QList<QImage>{m_cameraPicture}, m_clock, options);
            });
        }
        return form;
    }

    // Takes a picture through the capture menu's camera choice and waits until the form has it.
    void takePicture(FormViewController* form, const QImage& picture, const QString& choice) {
        m_cameraPicture = picture;
        const int before = form->businesscardCount() + form->documentCount();
        form->scrollArea()->ensureWidgetVisible(form->b_takephoto());
        testkit::tap(form->b_takephoto());
        ASSERT_TRUE(testsupport::spinUntil([] { return !testkit::visibleAlerts().isEmpty(); }));
        ASSERT_TRUE(testkit::pressAlertButton(choice));
        CameraCaptureViewController* screen = nullptr;
        ASSERT_TRUE(testsupport::spinUntil([&] {
            screen = qobject_cast<CameraCaptureViewController*>(form->presentedViewController());
            return screen != nullptr;
        }));
        settleScreens();
        m_clock.advance(100ms);
        ASSERT_TRUE(testsupport::spinUntil([&] { return screen->cameraView()->hasFrame(); }));
        ASSERT_TRUE(testsupport::spinUntil([&] { return screen->shutterButton()->isEnabled(); }));
        testkit::tap(screen->shutterButton());
        ASSERT_TRUE(
            testsupport::spinUntil([&] { return form->businesscardCount() + form->documentCount() == before + 1; }));
        ASSERT_TRUE(testsupport::spinUntil([&] { return form->presentedViewController() == nullptr; }));
        settleScreens();
    }

    // Lets the readings of `form` run to their end: answers come over real HTTP, polls when the clock moves on.
    void finishReadings(FormViewController* form) {
        while (form->runningReadings() > 0) {
            ASSERT_TRUE(
                testsupport::spinUntil([&] { return form->runningReadings() == 0 || m_clock.pendingCount() > 0; }));
            if (m_clock.pendingCount() > 0) {
                m_clock.advance(1s);
            }
        }
        settleScreens();
    }

    int requestsTo(const std::string& prefix) {
        int count = 0;
        for (const std::string& request : loggedRequests()) {
            const std::string path = request.substr(request.find(' ') + 1);
            count += path.rfind(prefix, 0) == 0;
        }
        return count;
    }

    void configureOcr(const nlohmann::json& settings) { control("POST", "/_control/ocr", settings); }

    // A stored report with two cards and one document photo, as a sent form leaves it.
    qint32 storeReportWithPictures(const QString& company) {
        std::vector<Businesscard*> cards;
        for (const QImage& picture : {cardPicture(), cardPicture().mirrored(true, false)}) {
            auto* card = records::create<Businesscard>();
            card->setData(storedPictureJpeg(picture));
            card->setSynced(false);
            cards.push_back(card);
        }
        auto* photo = records::create<Photo>();
        photo->setData(storedPictureJpeg(documentPicture()));
        photo->setSynced(false);
        ContactFields fields;
        fields.company = company;
        fields.lastname = QStringLiteral("Jäger");
        fields.date = QDate(2026, 12, 14);
        return ReportManager::instance().insertOrUpdateContactWithCompany(fields, cards, -1, {photo});
    }

    dispatch::ManualClock m_clock;
    QImage m_cameraPicture;
};

TEST_F(FormPicturesTest, ACameraCardIsReadIntoTheEmptyFieldsAndStoredAtHalfSizeOnSend) {
    // On a phone, where the fields are narrowest.
    useIdiom(ui::Idiom::Phone);
    FormViewController* form = openForm();
    ASSERT_NE(form, nullptr);
    form->t_lastname()->setText(QStringLiteral("Typed by hand"));
    takePicture(form, cardPicture(), QStringLiteral("Camera for business card"));
    EXPECT_EQ(form->bcScrollView()->count(), 1);
    // The status stays on this stage until the clock lets the polls go out.
    ASSERT_TRUE(testsupport::spinUntil(
        [&] { return form->l_businesscardstatus()->text() == QStringLiteral("Processing image..."); }));
    // The status line below the new card is brought into view.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        QWidget* viewport = form->scrollArea()->viewport();
        QLabel* status = form->l_businesscardstatus();
        return viewport->rect().contains(QRect(status->mapTo(viewport, QPoint(0, 0)), status->size()));
    }));
    finishReadings(form);
    EXPECT_FALSE(form->l_businesscardstatus()->isVisible());

    // What the service read fills the fields that were empty; the mobile number came first and wins, and of the
    // three address lines the first two are kept.
    const emulator::BusinessCardFixture& card = emulator::fixtureBusinessCard();
    EXPECT_EQ(form->t_lastname()->text(), QStringLiteral("Typed by hand"));
    EXPECT_EQ(form->t_phone()->text(), card.mobile);
    EXPECT_EQ(form->t_street()->text(), card.addressLines.at(0));
    EXPECT_EQ(form->t_place()->text(), card.addressLines.at(1));
    EXPECT_EQ(form->t_company()->text(), card.company);
    EXPECT_EQ(form->t_department()->text(), card.job);
    EXPECT_EQ(form->t_mail()->text(), card.email);
    EXPECT_EQ(form->t_homepage()->text(), card.web);
    // Each filled field shows the beginning of its text.
    for (QLineEdit* field : {form->t_phone(), form->t_street(), form->t_place(), form->t_company(),
                             form->t_department(), form->t_mail(), form->t_homepage()}) {
        EXPECT_EQ(field->cursorPosition(), 0) << field->objectName().toStdString();
    }
    form->scrollArea()->ensureWidgetVisible(form->t_homepage());
    grab(QStringLiteral("leads_form_card_read_phone_en"));
    // The full-size picture went to the service.
    EXPECT_EQ(control("GET", "/_control/ocr")["lastUpload"]["width"], 1600);

    takePicture(form, documentPicture(), QStringLiteral("Camera for document"));
    EXPECT_EQ(form->dcScrollView()->count(), 1);
    EXPECT_EQ(requestsTo("/processBusinessCard"), 1);
    // Nothing is stored before the form is sent.
    EXPECT_EQ(records::count<Businesscard>(), 0);
    EXPECT_EQ(records::count<Photo>(), 0);

    testkit::tap(form->b_save());
    settleScreens();
    const std::vector<Contact*> contacts = ReportManager::instance().getAllContacts();
    ASSERT_EQ(contacts.size(), 1u);
    const std::vector<Businesscard*> cards = contacts.front()->businesscards();
    const std::vector<Photo*> photos = contacts.front()->photos();
    ASSERT_EQ(cards.size(), 1u);
    ASSERT_EQ(photos.size(), 1u);
    EXPECT_EQ(jpegSize(cards.front()->data()), QSize(800, (1600 * 55 / 85 + 1) / 2));
    EXPECT_EQ(jpegSize(photos.front()->data()), QSize(600, 800));
    EXPECT_FALSE(cards.front()->synced());
    EXPECT_EQ(contacts.front()->phone(), card.mobile);

    // Reopened, the report shows its pictures and can take more.
    FormViewController* reopened = openForm(qint32(contacts.front()->id()));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->bcScrollView()->count(), 1);
    EXPECT_EQ(reopened->dcScrollView()->count(), 1);
    EXPECT_EQ(reopened->businesscardData(0), cards.front()->data());
    EXPECT_EQ(reopened->t_mail()->cursorPosition(), 0);
    EXPECT_TRUE(reopened->b_takephoto()->isVisibleTo(reopened->view()));
}

TEST_F(FormPicturesTest, OfflineTheCardIsKeptAndNothingIsSent) {
    setOfflineMode(true);
    clearRequestLog();
    FormViewController* form = openForm();
    ASSERT_NE(form, nullptr);
    takePicture(form, cardPicture(), QStringLiteral("Camera for business card"));
    EXPECT_EQ(form->businesscardCount(), 1);
    EXPECT_EQ(form->runningReadings(), 0);
    EXPECT_TRUE(form->l_businesscardstatus()->isVisible());
    EXPECT_EQ(form->l_businesscardstatus()->text(), QStringLiteral("Offline: the card was stored, reading skipped."));

    // Reading again from the card's menu is skipped the same way.
    testkit::tap(form->bcScrollView(), form->bcScrollView()->pictureRect().center());
    ASSERT_TRUE(testsupport::spinUntil([] { return !testkit::visibleAlerts().isEmpty(); }));
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Scan")));
    settleScreens();
    EXPECT_EQ(form->runningReadings(), 0);
    testsupport::drainMainQueue();
    EXPECT_EQ(requestsTo("/processBusinessCard"), 0);
    EXPECT_EQ(requestsTo("/getTaskStatus"), 0);
    EXPECT_TRUE(form->t_company()->text().isEmpty());
}

TEST_F(FormPicturesTest, AFailedReadingShowsTheErrorKeepsTheCardAndCanBeRepeated) {
    configureOcr({{"fault", "failed"}});
    FormViewController* form = openForm();
    ASSERT_NE(form, nullptr);
    takePicture(form, cardPicture(), QStringLiteral("Camera for business card"));
    finishReadings(form);
    ASSERT_TRUE(testsupport::spinUntil([] { return testkit::visibleAlerts() == QStringList{"Error"}; }));
    EXPECT_FALSE(form->l_businesscardstatus()->isVisible());
    EXPECT_EQ(form->businesscardCount(), 1);
    EXPECT_TRUE(form->t_company()->text().isEmpty());
    grab(QStringLiteral("leads_form_reading_failed_tablet_en"));
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Cancel")));
    settleScreens();

    // "Scan" from the card's menu reads the stored, half-size card.
    configureOcr({{"fault", "none"}});
    form->scrollArea()->ensureWidgetVisible(form->bcScrollView());
    testkit::tap(form->bcScrollView(), form->bcScrollView()->pictureRect().center());
    ASSERT_TRUE(testsupport::spinUntil([] { return testkit::visibleAlerts() == QStringList{"Business card"}; }));
    grab(QStringLiteral("leads_form_card_menu_tablet_en"));
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Scan")));
    EXPECT_EQ(form->runningReadings(), 1);
    finishReadings(form);
    EXPECT_EQ(form->t_company()->text(), emulator::fixtureBusinessCard().company);
    EXPECT_EQ(control("GET", "/_control/ocr")["lastUpload"]["width"], 800);
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty());

    // "Enlarge" shows the card full screen; a tap closes it.
    testkit::tap(form->bcScrollView(), form->bcScrollView()->pictureRect().center());
    ASSERT_TRUE(testsupport::spinUntil([] { return !testkit::visibleAlerts().isEmpty(); }));
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Enlarge")));
    settleScreens();
    auto* viewer = qobject_cast<ImageViewController*>(form->presentedViewController());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->image().size(), jpegSize(form->businesscardData(0)));
    testkit::tap(viewer->view());
    settleScreens();
    EXPECT_EQ(form->presentedViewController(), nullptr);
}

// Each way a reading can fail is said in the interface language, in words that say what to do, never in the service's
// technical account; a country without a table reads the English table. Screenshots at both idioms in German and in
// the fallback.
TEST_F(FormPicturesTest, AFailedReadingIsSaidInTheInterfaceLanguage) {
    struct Case {
        const char* language;
        const char* fault;
        const char* key;
        const char* english;
        bool shot;
    };
    const Case cases[] = {
        {"de", "failed", "OCR_NOT_READ",
         "The business card could not be read. Please try again with a sharper picture, or type the details.", true},
        {"fr", "failed", "OCR_NOT_READ",
         "The business card could not be read. Please try again with a sharper picture, or type the details.", true},
        {"en", "credits", "OCR_NO_CREDITS",
         "Business cards cannot be read at the moment. Please type the details and tell your administrator.", false},
        {"de", "credits", "OCR_NO_CREDITS",
         "Business cards cannot be read at the moment. Please type the details and tell your administrator.", false},
        {"en", "error500", "OCR_SERVICE_PROBLEM",
         "The card reading service could not read the card now. Please try again later.", false},
    };
    for (const Case& c : cases) {
        for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
            if (!c.shot && idiom == ui::Idiom::Phone) {
                continue;
            }
            const QString idiomName = idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
            SCOPED_TRACE(std::string(c.language) + " " + c.fault + " " + idiomName.toStdString());
            const bool german = QString::fromLatin1(c.language) == QLatin1String("de");
            const auto say = [german](const char* key, const char* english) {
                return german ? backendtest::german(key) : QString::fromUtf8(english);
            };
            LanguageSwitcher::setLanguage(QString::fromLatin1(c.language));
            useIdiom(idiom);
            showList();
            configureOcr({{"fault", c.fault}});
            FormViewController* form = openForm();
            ASSERT_NE(form, nullptr);
            takePicture(form, cardPicture(), say("BUSINESSCARD_CAMERA", "Camera for business card"));
            finishReadings(form);
            ASSERT_TRUE(
                testsupport::spinUntil([&] { return testkit::visibleAlerts() == QStringList{say("ERROR", "Error")}; }));
            EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(), say(c.key, c.english));
            if (c.shot) {
                grab(QStringLiteral("leads_form_reading_failed_%1_%2").arg(idiomName, QString::fromLatin1(c.language)));
            }
            ASSERT_TRUE(testkit::pressAlertButton(say("CANCEL", "Cancel")));
            settleScreens();
            testkit::tap(form->b_cancel());
            settleScreens();
        }
    }
    configureOcr({{"fault", "none"}});
}

TEST_F(FormPicturesTest, ACancelledFormLeavesNoRowsInTheStoreFile) {
    FormViewController* form = openForm();
    ASSERT_NE(form, nullptr);
    takePicture(form, documentPicture(), QStringLiteral("Camera for document"));
    takePicture(form, cardPicture(), QStringLiteral("Camera for business card"));
    finishReadings(form);
    testkit::tap(form->b_cancel());
    settleScreens();
    m_window.reset();
    settleScreens();

    // Read back from the file, not from the context that the form used.
    store::Store::cleanUp();
    Error error;
    std::unique_ptr<store::Store> reopened =
        store::Store::open(m_dir.filePath(QStringLiteral("Database.sqlite")), appModel(), &error);
    ASSERT_TRUE(reopened) << error.logText().toStdString();
    store::Store::setDefaultStore(std::move(reopened));
    EXPECT_EQ(records::count<Contact>(), 0);
    EXPECT_EQ(records::count<Businesscard>(), 0);
    EXPECT_EQ(records::count<Photo>(), 0);
}

TEST_F(FormPicturesTest, AFormClosedDuringAReadingHearsNothingMore) {
    FormViewController* form = openForm();
    ASSERT_NE(form, nullptr);
    takePicture(form, cardPicture(), QStringLiteral("Camera for business card"));
    // The upload is answered and the first status poll is waiting for its second.
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_clock.pendingCount() > 0; }));
    ASSERT_EQ(form->runningReadings(), 1);
    const int polls = requestsTo("/getTaskStatus");
    QPointer<FormViewController> closed(form);
    testkit::tap(form->b_cancel());
    settleScreens();
    EXPECT_EQ(m_clock.pendingCount(), 0u);
    m_clock.advance(10s);
    testsupport::drainMainQueue();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(requestsTo("/getTaskStatus"), polls);
    EXPECT_EQ(requestsTo("/result/"), 0);
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty());
    EXPECT_EQ(m_list->presentedViewController(), nullptr);
    if (closed) {
        EXPECT_EQ(closed->runningReadings(), 0);
        EXPECT_TRUE(closed->t_company()->text().isEmpty());
    }
}

// The date reads as every other day on the screens, whatever the language or the system's locale, and the form around
// it speaks the interface language (German, English, and the English table in a country without one): screenshots of
// the form's top at both idioms.
TEST_F(FormPicturesTest, TheDateReadsInTheInterfaceLanguage) {
    for (const char* language : {"de", "en", "fr"}) {
        LanguageSwitcher::setLanguage(QString::fromLatin1(language));
        for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
            const QString shot =
                QStringLiteral("leads_form_date_%1_%2")
                    .arg(idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone"),
                         QString::fromLatin1(language));
            SCOPED_TRACE(shot.toStdString());
            useIdiom(idiom);
            showList();
            FormViewController* form = openForm();
            ASSERT_NE(form, nullptr);
            form->setDate(QDate(2026, 12, 14));
            EXPECT_EQ(form->b_date()->text(), QStringLiteral("14.12.2026"));
            form->scrollArea()->ensureWidgetVisible(form->b_date(), 0, 16);
            settleScreens();
            const QStringList faults = testsupport::languageFaults(m_window.get(), QString::fromLatin1(language));
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
            grab(shot);
            testkit::tap(form->b_cancel());
            settleScreens();
            m_window.reset();
            settleScreens();
        }
    }
}

// The keyboard's way through the pictures: Tab reaches each strip (after the add button), the arrows turn its pages,
// and Enter or Space opens the menu of the picture in view, as a tap does; a click gives a strip the keys as well.
TEST_F(FormPicturesTest, TheKeyboardTurnsAndOpensThePicturesAtBothIdioms) {
    const qint32 open = storeReportWithPictures(QStringLiteral("Baumann Werkzeuge"));
    for (ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        SCOPED_TRACE(idiom == ui::Idiom::Tablet ? "tablet" : "phone");
        useIdiom(idiom);
        showList();
        FormViewController* form = openForm(open);
        ASSERT_NE(form, nullptr);
        const auto tabTo = [&](QWidget* target) {
            for (int presses = 0; presses < 40 && QApplication::focusWidget() != target; ++presses) {
                ASSERT_TRUE(testkit::pressKey(Qt::Key_Tab));
                settleScreens();
            }
            ASSERT_EQ(QApplication::focusWidget(), target)
                << "Tab never reaches " << target->objectName().toStdString();
        };
        const auto menuTitle = [] {
            const auto alert = ui::AlertHost::shared().currentAlert();
            return alert ? alert->title() : QString();
        };
        form->b_takephoto()->setFocus(Qt::TabFocusReason);
        settleScreens();

        PictureStrip* cards = form->bcScrollView();
        tabTo(cards);
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(testkit::pressKey(Qt::Key_Right));
        EXPECT_EQ(cards->currentPage(), 1);
        ASSERT_TRUE(testkit::pressKey(Qt::Key_Right));
        EXPECT_EQ(cards->currentPage(), 1) << "past the last card nothing moves";
        grab(QStringLiteral("leads_form_pictures_keyboard_%1")
                 .arg(idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone")));
        ASSERT_TRUE(testkit::pressKey(Qt::Key_Return));
        ASSERT_TRUE(testsupport::spinUntil([] { return !testkit::visibleAlerts().isEmpty(); }));
        EXPECT_EQ(menuTitle(), LanguageSwitcher::get(QStringLiteral("BUSINESSCARD"), QStringLiteral("Business card")));
        ASSERT_TRUE(testkit::pressAlertButton(LanguageSwitcher::get(QStringLiteral("CLOSE"), QStringLiteral("Close"))));
        settleScreens();
        ASSERT_TRUE(testkit::pressKey(Qt::Key_Left));
        EXPECT_EQ(cards->currentPage(), 0);

        PictureStrip* documents = form->dcScrollView();
        cards->setFocus(Qt::TabFocusReason);
        tabTo(documents);
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(testkit::pressKey(Qt::Key_Space));
        ASSERT_TRUE(testsupport::spinUntil([] { return !testkit::visibleAlerts().isEmpty(); }));
        EXPECT_EQ(menuTitle(), LanguageSwitcher::get(QStringLiteral("DOCUMENT"), QStringLiteral("Document")));
        ASSERT_TRUE(testkit::pressAlertButton(LanguageSwitcher::get(QStringLiteral("CLOSE"), QStringLiteral("Close"))));
        settleScreens();

        // A click on the card strip gives it the keys.
        form->scrollArea()->ensureWidgetVisible(cards);
        settleScreens();
        QTest::mouseClick(cards, Qt::LeftButton, Qt::NoModifier, cards->dotRect(1).center());
        settleScreens();
        EXPECT_TRUE(cards->hasFocus());
        EXPECT_EQ(cards->currentPage(), 1);
        ASSERT_TRUE(testkit::pressKey(Qt::Key_Left));
        EXPECT_EQ(cards->currentPage(), 0);

        testkit::tap(form->b_cancel());
        settleScreens();
        m_window.reset();
        settleScreens();
    }
}

TEST_F(FormPicturesTest, ScreenshotsOfThePicturesAndTheCaptureMenuAtBothIdioms) {
    const qint32 open = storeReportWithPictures(QStringLiteral("Baumann Werkzeuge"));
    const qint32 complete = storeReportWithPictures(QStringLiteral("Holzbau Lindner"));
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    completeReport(complete);
    if (HasFatalFailure()) {
        return;
    }
    for (const char* language : {"en", "de"}) {
        LanguageSwitcher::setLanguage(QString::fromLatin1(language));
        for (ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
            useIdiom(idiom);
            const QString suffix = QStringLiteral("_%1_%2").arg(
                idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone"),
                QString::fromLatin1(language));
            showList();
            FormViewController* form = openForm(open);
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->bcScrollView()->count(), 2);
            EXPECT_EQ(form->dcScrollView()->count(), 1);
            form->l_businesscardstatus()->setText(
                LanguageSwitcher::get(QStringLiteral("Processing image..."), QStringLiteral("Processing image...")));
            form->l_businesscardstatus()->show();
            settleScreens();
            form->scrollArea()->ensureWidgetVisible(form->l_businesscardstatus(), 0, 16);
            grab(QStringLiteral("leads_form_pictures") + suffix);
            form->l_businesscardstatus()->hide();
            testkit::tap(form->b_takephoto());
            ASSERT_TRUE(testsupport::spinUntil([] { return !testkit::visibleAlerts().isEmpty(); }));
            grab(QStringLiteral("leads_form_capture_menu") + suffix);
            ASSERT_TRUE(
                testkit::pressAlertButton(LanguageSwitcher::get(QStringLiteral("CANCEL"), QStringLiteral("Cancel"))));
            settleScreens();
            testkit::tap(form->b_cancel());
            settleScreens();

            // A complete report is read-only: its pictures without the add button, and taps on them do nothing.
            FormViewController* readOnly = openForm(complete);
            ASSERT_NE(readOnly, nullptr);
            ASSERT_TRUE(readOnly->disableEditing());
            EXPECT_FALSE(readOnly->b_takephoto()->isVisibleTo(readOnly->view()));
            EXPECT_EQ(readOnly->bcScrollView()->count(), 2);
            readOnly->scrollArea()->ensureWidgetVisible(readOnly->dcScrollView(), 0, 16);
            grab(QStringLiteral("leads_form_pictures_readonly") + suffix);
            for (PictureStrip* strip : {readOnly->bcScrollView(), readOnly->dcScrollView()}) {
                testkit::tap(strip, strip->pictureRect().center());
                settleScreens();
                EXPECT_TRUE(testkit::visibleAlerts().isEmpty());
                EXPECT_EQ(readOnly->presentedViewController(), nullptr);
            }
            testkit::tap(readOnly->b_cancel());
            settleScreens();
            m_window.reset();
            settleScreens();
        }
    }
}

}  // namespace
}  // namespace backendtest
