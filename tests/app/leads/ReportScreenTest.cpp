// The report list, the lead form, the product lines and the note screen offscreen against the emulator: both
// sections, uploads from a row and "Sync All" (the button back after the last), a failure shown on its row, the
// German delete question, a new report written and saved, a complete report opened read-only, a cancelled form
// leaving nothing behind, the section headers readable in every theme, and screenshots at both idioms in English
// and German.
#include "app/foundation/entities/Businesscard.h"
#include "app/foundation/entities/Contact.h"
#include "app/foundation/entities/Contact_Product.h"
#include "app/foundation/entities/Photo.h"
#include "app/foundation/entities/Product.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/leads/FormViewController.h"
#include "app/leads/NoteViewController.h"
#include "app/leads/RadioButton.h"
#include "app/leads/ReportCell.h"
#include "app/leads/ReportManager.h"
#include "app/leads/ReportSectionHeader.h"
#include "app/leads/ReportViewController.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Device.h"
#include "platform/ui/FocusInView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/leads/LeadScreenWorld.h"
#include "tests/support/ServerThemes.h"

#include <QApplication>
#include <QBuffer>
#include <QFormLayout>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace backendtest {
namespace {

namespace testkit = ui::testkit;
namespace records = store::records;

// A small real JPEG, different per `shade`, as the capture stores them.
QByteArray smallJpeg(int shade) {
    // Filling with a colour from `shade` makes each picture's bytes differ, e.g. shade 40 gives
    // (40, 215, 90).
    QImage image(40, 24, QImage::Format_RGB32);
    image.fill(QColor(shade, 255 - shade, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

// Only the company, last name, an empty comment and a fixed date are set; every other field keeps
// its default.
ContactFields fieldsFor(const QString& company, const QString& lastname) {
    ContactFields fields;
    fields.company = company;
    fields.lastname = lastname;
    fields.comment = QLatin1String("");
    fields.date = QDate(2026, 5, 4);
    return fields;
}

// The product table keeps to the form's width at every idiom: nothing scrolls sideways, every mark is a whole touch
// target inside its line and the view, and the column titles sit over their marks. On a phone the name is a line
// of its own above the marks, and the upright titles fit the header.
void expectProductTableFits(FormViewController* form, bool phone) {
    QScrollArea* scroll = form->scrollArea();
    QWidget* viewport = scroll->viewport();
    // The content is no wider than the viewport, so nothing can scroll sideways.
    EXPECT_LE(scroll->widget()->width(), viewport->width());
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    // A second scroll area inside the form would let a part of it scroll on its own.
    EXPECT_TRUE(form->view()->findChildren<QScrollArea*>().size() == 1) << "only the form scrolls";
    auto* header = form->view()->findChild<ProductSectionHeader*>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->isNarrow(), phone);
    for (ProductCell* cell : form->productCells()) {
        SCOPED_TRACE(cell->l_name()->text().toStdString());
        // The line's rectangle in viewport coordinates, from the cell's origin and size.
        const QRect line(cell->mapTo(viewport, QPoint(0, 0)), cell->size());
        EXPECT_GE(line.left(), 0);
        EXPECT_LE(line.right(), viewport->width() - 1);
        const QRect name = cell->l_name()->geometry();
        EXPECT_TRUE(cell->rect().contains(name));
        // The marks in the order of the header's columns; column c is compared with the header's
        // label c + 1, so its label 0 is never compared with a mark.
        const RadioButton* marks[] = {cell->b_getbrochure(), cell->b_sendbrochure(),    cell->b_infomeeting(),
                                      cell->b_createoffer(), cell->b_makeappointment(), cell->b_note()};
        for (int column = 0; column < 6; ++column) {
            const QRect mark = marks[column]->geometry();
            // Each mark must be at least 44 by 44 points to be a whole touch target.
            EXPECT_GE(mark.width(), 44);
            EXPECT_GE(mark.height(), 44);
            EXPECT_TRUE(cell->rect().contains(mark)) << column;
            if (column > 0) {
                // Each mark starts right of the previous one's end, so none overlap.
                EXPECT_GT(mark.left(), marks[column - 1]->geometry().right()) << column;
            }
            // Under its title.
            const int centre = marks[column]->mapTo(header->parentWidget(), mark.center() - mark.topLeft()).x();
            const QRect title = phone ? header->uprightTitleRect(column) : header->labels()[column + 1]->geometry();
            EXPECT_NEAR(header->mapTo(header->parentWidget(), title.center()).x(), centre, 2) << column;
            if (phone) {
                EXPECT_LE(name.bottom(), mark.top()) << "the name above the marks";
                // The upright title's length must fit into the height of its title rectangle.
                EXPECT_LE(header->uprightTitleLength(column), title.height()) << column;
            } else {
                EXPECT_LE(name.right(), mark.left()) << "the name beside the marks";
            }
        }
    }
}

// The contact fields' titles sit level with their fields on a tablet; on a phone they go above them, and the
// fields take the form's whole width.
void expectContactFieldsFit(FormViewController* form, bool phone) {
    // Eight rows of title and field.
    QFormLayout* fields = form->contactFields();
    ASSERT_EQ(fields->rowCount(), 8);
    // The form's content width less 16 on each side, e.g. 374 wide gives 342.
    const int contentWidth = form->scrollArea()->widget()->width() - 2 * 16;
    for (int row = 0; row < fields->rowCount(); ++row) {
        const QRect title = fields->itemAt(row, QFormLayout::LabelRole)->widget()->geometry();
        const QRect field = fields->itemAt(row, QFormLayout::FieldRole)->widget()->geometry();
        SCOPED_TRACE(row);
        if (phone) {
            // On a phone the title ends above the field and the field fills the content width.
            EXPECT_LT(title.bottom(), field.top());
            EXPECT_EQ(field.width(), contentWidth);
        } else {
            EXPECT_LT(title.right(), field.left());
            // On a tablet the title sits left of its field, their centres at most 1 pixel apart
            // vertically.
            EXPECT_NEAR(title.center().y(), field.center().y(), 1);
        }
    }
}

// The list tests run against three active products, one with a long name, and two representations,
// loaded into the store before each test so the form shows a product line per product.
class ReportScreenTest : public LeadScreenWorld {
protected:
    void SetUp() override {
        LeadScreenWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        nlohmann::json state = content();
        state["products"] = {{{"id", 7}, {"name", "Edge bander K 300"}, {"active", true}},
                             {{"id", 9}, {"name", "Panel saw with a long name for the column"}, {"active", true}},
                             {{"id", 12}, {"name", "Drill station"}, {"active", true}}};
        state["representations"] = {{{"id", 1}, {"name", "North"}, {"active", true}},
                                    {{"id", 2}, {"name", "South"}, {"active", true}}};
        ASSERT_TRUE(testsupport::writeFile(m_dir.filePath(QStringLiteral("content/content.json")), state.dump(2)));
        control("POST", "/_control/reset");
        ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
        // Waits until both lists were handled, so the form built in a test finds them stored.
        int handled = 0;
        ReportManager::instance().updateProducts([&] { ++handled; });
        ReportManager::instance().updateRepresentations([&] { ++handled; });
        ASSERT_TRUE(testsupport::spinUntil([&] { return handled == 2; }));
    }

    // A new report with no pictures (-1 as id).
    qint32 storeReport(const QString& company, const QString& lastname) {
        return ReportManager::instance().insertOrUpdateContactWithCompany(fieldsFor(company, lastname), {}, -1, {});
    }

    // The report ids in the controller's order.
    static std::vector<qint64> idsOf(store::FetchedResultsController* list) {
        std::vector<qint64> ids;
        for (store::ManagedObject* object : list->fetchedObjects()) {
            ids.push_back(static_cast<Contact*>(object)->id());
        }
        return ids;
    }

    // The number of registrations in the request log.
    int registrations() {
        int count = 0;
        for (const std::string& request : loggedRequests()) {
            count += request.find("vsLeadscanContacts/register") != std::string::npos;
        }
        return count;
    }

    FormViewController* presentedForm() {
        settleScreens();
        // Settling first lets a presentation end; `m_list` is null once the list is gone, and the
        // cast is null when something other than a form is presented.
        return m_list ? qobject_cast<FormViewController*>(m_list->presentedViewController()) : nullptr;
    }
};

TEST_F(ReportScreenTest, BothSectionsAndSyncAllWithTheButtonBackAfterTheLast) {
    // Completed before the list is shown, so it starts under "Synced".
    const qint32 done = storeReport(QStringLiteral("Holzbau Lindner"), QStringLiteral("Lindner"));
    completeReport(done);
    const qint32 first = storeReport(QStringLiteral("Baumann Werkzeuge"), QStringLiteral("Jäger"));
    const qint32 second = storeReport(QStringLiteral("Schreinerei Ostermann und Söhne GmbH & Co. KG"),
                                      QStringLiteral("Ostermann-Brückner"));
    const qint32 third = storeReport(QStringLiteral("Möbelwerk Nord"), QStringLiteral("Petersen"));
    ReportViewController* list = showList();
    // The unsynced reports in the order they were stored.
    EXPECT_EQ(idsOf(list->unsyncedCtrl()), (std::vector<qint64>{first, second, third}));
    EXPECT_EQ(idsOf(list->syncedCtrl()), (std::vector<qint64>{done}));
    ASSERT_NE(list->cellForContact(done), nullptr);
    EXPECT_EQ(list->cellForContact(done)->b_edit()->text(), QStringLiteral("View"));
    EXPECT_EQ(list->cellForContact(first)->b_edit()->text(), QStringLiteral("Edit"));
    grab(QStringLiteral("leads_report_list_tablet_en"));

    clearRequestLog();
    // Holding the registrations keeps the uploads running, so the busy row can be checked and
    // grabbed.
    addFault({{"path", "/api2/vsLeadscanContacts/register"}, {"kind", "hold"}});
    testkit::tap(list->buttonSyncAll());
    // The button is disabled right after the tap, before any answer.
    EXPECT_FALSE(list->buttonSyncAll()->isEnabled());
    ASSERT_TRUE(testsupport::spinUntil([&] { return list->cellForContact(first)->a_load()->isVisible(); }));
    EXPECT_FALSE(list->cellForContact(first)->b_sync()->isVisible());
    grab(QStringLiteral("leads_report_list_uploading_tablet_en"));
    control("DELETE", "/_control/faults");
    // The button coming back marks the end of the last upload.
    ASSERT_TRUE(testsupport::spinUntil([&] { return list->buttonSyncAll()->isEnabled(); }));
    // The rows move to the synced section when the uploads' saves reach the list, which on a busy machine can be a
    // moment after the button is back.
    EXPECT_TRUE(testsupport::spinUntil([&] { return idsOf(list->unsyncedCtrl()).empty(); }));
    EXPECT_EQ(idsOf(list->syncedCtrl()), (std::vector<qint64>{done, first, second, third}));
    // Three registrations: the complete report is not sent again by "Sync All".
    EXPECT_EQ(registrations(), 3);

    // Nothing left to do: nothing is sent and the button stays usable.
    clearRequestLog();
    // With nothing unsynced, the tap sends nothing and the button is usable right away.
    testkit::tap(list->buttonSyncAll());
    settleScreens();
    EXPECT_TRUE(list->buttonSyncAll()->isEnabled());
    EXPECT_EQ(registrations(), 0);
}

TEST_F(ReportScreenTest, AFailedUploadShowsItsErrorOnItsRow) {
    const qint32 id = storeReport(QStringLiteral("Baumann Werkzeuge"), QStringLiteral("Jäger"));
    ReportViewController* list = showList();
    // One failure only, so the next tap on the row succeeds.
    addFault({{"path", "/api2/vsLeadscanContacts/register"}, {"kind", "status"}, {"status", 500}, {"times", 1}});
    testkit::tap(list->cellForContact(id)->b_sync());
    // The button coming back marks the end of this single-row upload as well.
    ASSERT_TRUE(testsupport::spinUntil([&] { return list->buttonSyncAll()->isEnabled(); }));
    ReportCell* cell = list->cellForContact(id);
    EXPECT_TRUE(cell->l_error()->isVisible());
    EXPECT_FALSE(cell->l_error()->text().isEmpty());
    EXPECT_TRUE(cell->b_sync()->isVisible());
    // The failed report stays under "Unsynced".
    EXPECT_EQ(idsOf(list->unsyncedCtrl()), (std::vector<qint64>{id}));
    grab(QStringLiteral("leads_report_list_failed_tablet_en"));

    // The next upload clears the message and completes the report.
    testkit::tap(cell->b_sync());
    // Waits until the report moved to the synced section.
    ASSERT_TRUE(testsupport::spinUntil([&] { return idsOf(list->syncedCtrl()).size() == 1; }));
    settleScreens();
    EXPECT_FALSE(list->cellForContact(id)->l_error()->isVisible());
}

TEST_F(ReportScreenTest, TheReportsOwnFailuresAreWordedInTheInterfaceLanguage) {
    struct Case {
        const char* language;
        nlohmann::json fault;
        QString expected;
    };
    // The four failures: a registration answered with id "0", a 500, a 403 and a cut connection.
    const nlohmann::json badId = {
        {"path", "/api2/vsLeadscanContacts/register"}, {"kind", "body"}, {"body", R"({"id": "0"})"}, {"times", 1}};
    const nlohmann::json serverError = {
        {"path", "/api2/vsLeadscanContacts/register"}, {"kind", "status"}, {"status", 500}, {"times", 1}};
    const nlohmann::json refused = {
        {"path", "/api2/vsLeadscanContacts/register"}, {"kind", "status"}, {"status", 403}, {"times", 1}};
    const nlohmann::json cut = {
        {"path", "/api2/vsLeadscanContacts/register"}, {"kind", "cut"}, {"bytes", 5}, {"times", 1}};
    // French has no table here, so its text is the English one.
    const std::vector<Case> cases = {
        {"de", badId, QStringLiteral("Der Server hat keine gültige Berichtsnummer zurückgegeben.")},
        {"en", badId, QStringLiteral("The server did not answer with a valid report id.")},
        // A failed request is told by what it means, never by the transport's words and the request's address.
        {"de", serverError,
         QStringLiteral("Der Server konnte die Anfrage nicht beantworten. Bitte versuchen Sie es später erneut.")},
        {"en", serverError, QStringLiteral("The server could not answer the request. Please try again later.")},
        {"fr", serverError, QStringLiteral("The server could not answer the request. Please try again later.")},
        {"de", cut,
         QStringLiteral(
             "Der Server ist nicht erreichbar. Bitte prüfen Sie die Verbindung und versuchen Sie es erneut.")},
        {"en", refused,
         QStringLiteral("The server refused the request. Please log in again or ask your administrator.")},
    };
    // Each case gets a fresh report and a fresh list, and the report is deleted afterwards, so
    // every case has one unsynced row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        LanguageSwitcher::setLanguage(QString::fromLatin1(c.language));
        const qint32 id = storeReport(QStringLiteral("Baumann Werkzeuge"), QStringLiteral("Jäger"));
        ReportViewController* list = showList();
        addFault(c.fault);
        testkit::tap(list->cellForContact(id)->b_sync());
        ASSERT_TRUE(testsupport::spinUntil([&] { return list->buttonSyncAll()->isEnabled(); }));
        EXPECT_EQ(list->cellForContact(id)->l_error()->text(), c.expected);
        ReportManager::instance().deleteContactWithId(id);
    }
    // Back to English for the tests that follow.
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
}

// "Yes" to the question of a complete report sends it once more, with its pictures, under the new id the server
// answers; the row shows its spinner meanwhile and stays under "Synced". "No" sends nothing. A failed resend says so on
// the row and leaves the report complete.
TEST_F(ReportScreenTest, YesToTheQuestionOfACompleteReportSendsItAgain) {
    // A card and a photo, so the resend can be seen to include both pictures.
    auto* card = records::create<Businesscard>();
    card->setData(smallJpeg(40));
    auto* photo = records::create<Photo>();
    photo->setData(smallJpeg(160));
    const qint32 id = ReportManager::instance().insertOrUpdateContactWithCompany(
        fieldsFor(QStringLiteral("Holzbau Lindner"), QStringLiteral("Lindner")), {card}, -1, {photo});
    completeReport(id);
    // The first server id; the resend must end with a higher one.
    const qint64 firstServerID = ReportManager::instance().contactWithId(id)->cms_id().value_or(0);
    // Counts the logged requests whose text contains `action`; the picture actions are given with
    // a trailing slash to match only the picture uploads.
    const auto sent = [this](const char* action) {
        int count = 0;
        for (const std::string& request : loggedRequests()) {
            count += request.find(action) != std::string::npos;
        }
        return count;
    };
    const QString question = QStringLiteral("Do you want to synchronize the entry again?");
    // The report stays complete between idioms, so each round starts from the same state.
    for (ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        const QString suffix = idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
        SCOPED_TRACE(suffix.toStdString());
        useIdiom(idiom);
        ReportViewController* list = showList();
        clearRequestLog();

        // A complete report's sync button asks the question first.
        testkit::tap(list->cellForContact(id)->b_sync());
        settleScreens();
        const auto alert = ui::AlertHost::shared().currentAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->message(), question);
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("No")));
        settleScreens();
        // "No" sent no registration.
        EXPECT_EQ(sent("vsLeadscanContacts/register"), 0);
        EXPECT_TRUE(list->cellForContact(id)->b_sync()->isVisible());

        // The held registration keeps the resend running, so the row's spinner can be seen.
        addFault({{"path", "/api2/vsLeadscanContacts/register"}, {"kind", "hold"}});
        testkit::tap(list->cellForContact(id)->b_sync());
        settleScreens();
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Yes")));
        ASSERT_TRUE(testsupport::spinUntil([&] { return list->cellForContact(id)->a_load()->isVisible(); }));
        EXPECT_FALSE(list->cellForContact(id)->b_sync()->isVisible());
        grab(QStringLiteral("leads_report_sent_again_") + suffix + QStringLiteral("_en"));
        control("DELETE", "/_control/faults");
        // Waits for the resend to end once the hold is released.
        ASSERT_TRUE(testsupport::spinUntil([&] { return !ReportManager::instance().isUploading(id); }));
        settleScreens();
        EXPECT_EQ(sent("vsLeadscanContacts/register"), 1);
        // One registration, then the card and the photo once each.
        EXPECT_EQ(sent("vsLeadscanContacts/addBusinesscard/"), 1);
        EXPECT_EQ(sent("vsLeadscanContacts/addPhoto/"), 1);
        Contact* report = ReportManager::instance().contactWithId(id);
        EXPECT_TRUE(report->all_attachment_synced());
        EXPECT_GT(report->cms_id().value_or(0), firstServerID);
        EXPECT_EQ(idsOf(list->syncedCtrl()), (std::vector<qint64>{id}));
        EXPECT_TRUE(list->cellForContact(id)->b_sync()->isVisible());
        EXPECT_FALSE(list->cellForContact(id)->l_error()->isVisible());

        // A failed resend: the row says so, the report stays complete under its last id.
        const qint64 lastServerID = report->cms_id().value_or(0);
        // One photo failure: the resend fails after the registration and the card were sent.
        addFault({{"path", "/api2/vsLeadscanContacts/addPhoto/.*"}, {"kind", "status"}, {"status", 500}, {"times", 1}});
        testkit::tap(list->cellForContact(id)->b_sync());
        settleScreens();
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Yes")));
        ASSERT_TRUE(testsupport::spinUntil(
            [&] { return list->buttonSyncAll()->isEnabled() && !ReportManager::instance().isUploading(id); }));
        settleScreens();
        EXPECT_TRUE(list->cellForContact(id)->l_error()->isVisible());
        // Still complete and under the id from before this resend.
        EXPECT_TRUE(ReportManager::instance().contactWithId(id)->all_attachment_synced());
        EXPECT_EQ(ReportManager::instance().contactWithId(id)->cms_id().value_or(0), lastServerID);
        EXPECT_EQ(idsOf(list->syncedCtrl()), (std::vector<qint64>{id}));
        grab(QStringLiteral("leads_report_sent_again_failed_") + suffix + QStringLiteral("_en"));
        control("DELETE", "/_control/faults");
        // The window goes, so the next idiom builds a new list.
        m_window.reset();
        settleScreens();
    }
}

// The question names the contact, in the interface's language: German words in a German interface only.
TEST_F(ReportScreenTest, DeletingAsksInTheInterfaceLanguageWithTheName) {
    const qint32 id = storeReport(QStringLiteral("Baumann Werkzeuge"), QStringLiteral("Jäger"));
    ReportViewController* list = showList();
    // Per language: the alert's title, its message with the last name, and the word that answers
    // "No".
    const struct {
        const char* language;
        QString title;
        QString message;
        QString no;
    } cases[] = {
        {"en", QStringLiteral("Delete"), QStringLiteral("Do you really want to delete \"Jäger\"?"),
         QStringLiteral("No")},
        {"de", QStringLiteral("Löschen"), QStringLiteral("Soll \"Jäger\" wirklich gelöscht werden?"),
         QStringLiteral("Nein")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        LanguageSwitcher::setLanguage(QString::fromLatin1(c.language));
        // Each language change is followed by a new tap, so the alert is built in that language.
        testkit::tap(list->cellForContact(id)->b_delete());
        settleScreens();
        ASSERT_NE(ui::AlertHost::shared().currentAlert(), nullptr);
        // Exactly one alert is showing, with this title.
        EXPECT_EQ(testkit::visibleAlerts(), QStringList{c.title});
        EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(), c.message);
        grab(QStringLiteral("leads_report_delete_question_tablet_") + QString::fromLatin1(c.language));
        ASSERT_TRUE(testkit::pressAlertButton(c.no));
        settleScreens();
        // "No" kept the report.
        EXPECT_NE(ReportManager::instance().contactWithId(id), nullptr);
    }
    LanguageSwitcher::setLanguage(QStringLiteral("en"));

    // Now deleting in English, with "Yes".
    testkit::tap(list->cellForContact(id)->b_delete());
    settleScreens();
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Yes")));
    settleScreens();
    EXPECT_EQ(ReportManager::instance().contactWithId(id), nullptr);
    // The deleted report is also gone from the list.
    EXPECT_TRUE(idsOf(list->unsyncedCtrl()).empty());
}

// The languages the app has tables for, each with a country of its own, and a country without a table, which speaks
// English: the calendar's month and day names are the interface's; the date reads as every other day on the screens.
struct FormLanguage {
    // The language code, the country passed with it, and the language the calendar is expected to
    // use.
    const char* code;
    const char* country;
    QLocale::Language speaks;
};

class LeadFormLanguageTest : public ReportScreenTest, public ::testing::WithParamInterface<FormLanguage> {
protected:
    void SetUp() override {
        ReportScreenTest::SetUp();
        // Runs after the base setup, whose English choice it replaces for each parameter.
        LanguageSwitcher::setLanguage(QString::fromLatin1(GetParam().code), QString::fromLatin1(GetParam().country));
    }

    QString shot(const QString& name) const {
        // Adds the language to a screenshot name, e.g. "leads_form_new_tablet" becomes
        // "leads_form_new_tablet_de".
        return name + QStringLiteral("_") + QString::fromLatin1(GetParam().code);
    }

    // The form's date as every other day on the screens, in every language.
    static QString interfaceDate(const QDate& date) { return date.toString(QStringLiteral("dd.MM.yyyy")); }

    static void expectInterfaceDate(FormViewController* form, const QDate& date) {
        EXPECT_EQ(form->b_date()->text(), interfaceDate(date));
        // French has no table, so its calendar is expected in English.
        EXPECT_EQ(form->datePicker()->locale().language(), GetParam().speaks) << "the calendar's month and day names";
    }
};

// The suite is named by language code: de, en and fr.
INSTANTIATE_TEST_SUITE_P(Languages, LeadFormLanguageTest,
                         ::testing::Values(FormLanguage{"de", "de_DE", QLocale::German},
                                           FormLanguage{"en", "en_GB", QLocale::English},
                                           FormLanguage{"fr", "fr_FR", QLocale::English}),
                         [](const ::testing::TestParamInfo<FormLanguage>& param) {
                             return std::string(param.param.code);
                         });

TEST_P(LeadFormLanguageTest, ANewReportIsWrittenAndSavedWithItsProductLinesAndNote) {
    ReportViewController* list = showList();
    testkit::tap(list->buttonNew());
    FormViewController* form = presentedForm();
    ASSERT_NE(form, nullptr);
    // One line per product from the setup.
    EXPECT_EQ(form->productCells().size(), 3u);
    form->t_company()->setText(QStringLiteral("Baumann Werkzeuge"));
    form->t_lastname()->setText(QStringLiteral("Jäger"));
    form->t_phone()->setText(QStringLiteral("+49 40 123"));
    // The test expects index 1 to be saved as representation 2.
    form->representationPicker()->setCurrentIndex(1);
    form->setDate(QDate(2026, 3, 9));
    expectInterfaceDate(form, QDate(2026, 3, 9));
    testkit::tap(form->b_urgent());
    ProductCell* saw = form->productCellFor(9);
    ASSERT_NE(saw, nullptr);
    testkit::tap(saw->b_sendbrochure());
    testkit::tap(saw->b_createoffer());
    // The note button opens the note screen.
    testkit::tap(saw->b_note());
    settleScreens();
    auto* note = qobject_cast<NoteViewController*>(form->presentedViewController());
    ASSERT_NE(note, nullptr);
    note->t_note()->setPlainText(QStringLiteral("Preise für 2027 schicken"));
    grab(shot(QStringLiteral("leads_note_editing_tablet")));
    // Confirming the note leaves the note mark set.
    testkit::tap(note->b_ready());
    settleScreens();
    EXPECT_TRUE(saw->b_note()->isChecked());
    grab(shot(QStringLiteral("leads_form_new_tablet")));

    testkit::tap(form->b_save());
    settleScreens();
    ASSERT_EQ(idsOf(list->unsyncedCtrl()).size(), 1u);
    const qint32 id = qint32(idsOf(list->unsyncedCtrl()).front());
    Contact* saved = ReportManager::instance().contactWithId(id);
    EXPECT_EQ(saved->company(), QStringLiteral("Baumann Werkzeuge"));
    // Index 1 of the picker.
    EXPECT_EQ(saved->representation_id(), 2);
    EXPECT_TRUE(saved->urgent());
    EXPECT_EQ(ReportManager::dateOfContact(saved), QDate(2026, 3, 9));
    // The comment field was never touched, so the saved comment is empty.
    EXPECT_EQ(saved->comment(), QString());
    std::map<qint64, Contact_Product*> rows;
    for (Contact_Product* row : ReportManager::instance().getAllProductsForContact(id)) {
        rows[row->product_id()] = row;
    }
    ASSERT_EQ(rows.count(9), 1u);
    EXPECT_TRUE(rows[9]->send());
    EXPECT_TRUE(rows[9]->create());
    // Only the marks tapped are set.
    EXPECT_FALSE(rows[9]->get());
    EXPECT_EQ(rows[9]->notice(), QStringLiteral("Preise für 2027 schicken"));
}

TEST_F(ReportScreenTest, ACancelledFormLeavesNothingBehind) {
    ReportViewController* list = showList();
    testkit::tap(list->buttonNew());
    FormViewController* form = presentedForm();
    ASSERT_NE(form, nullptr);
    // A card added to the open form, so cancelling must remove a picture row as well.
    form->addBusinesscard(QByteArray("\xFF\xD8\xFF", 3));
    testkit::tap(form->productCellFor(7)->b_getbrochure());
    // The tap changes the product line's content at once.
    EXPECT_TRUE(form->productCellFor(7)->content()->get);
    testkit::tap(form->b_cancel());
    settleScreens();
    // Cancelling leaves no report, no product row and no card in the store.
    EXPECT_EQ(records::count<Contact>(), 0);
    EXPECT_EQ(records::count<Contact_Product>(), 0);
    EXPECT_EQ(records::count<Businesscard>(), 0);
}

TEST_F(ReportScreenTest, ACompleteReportOpensReadOnlyWithItsNotesReadable) {
    const qint32 id = storeReport(QStringLiteral("Holzbau Lindner"), QStringLiteral("Lindner"));
    ReportManager::instance().insertOrUpdateContactProductWithContactID(id, 7, true, false, true, false,
                                                                        QStringLiteral("Vorführung im Mai"), false);
    completeReport(id);
    ReportViewController* list = showList();
    testkit::tap(list->cellForContact(id)->b_edit());
    FormViewController* form = presentedForm();
    ASSERT_NE(form, nullptr);
    // A complete report opens with editing disabled.
    EXPECT_TRUE(form->disableEditing());
    EXPECT_FALSE(form->b_save()->isVisible());
    // Only a cancel button remains to leave the form.
    EXPECT_EQ(form->b_cancel()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(form->t_company()->isReadOnly());
    EXPECT_EQ(form->t_company()->text(), QStringLiteral("Holzbau Lindner"));
    ProductCell* edge = form->productCellFor(7);
    EXPECT_TRUE(edge->b_getbrochure()->isChecked());
    EXPECT_TRUE(edge->b_note()->isChecked());
    // A mark does not react.
    testkit::tap(edge->b_getbrochure());
    // The get mark remains set after the tap.
    EXPECT_TRUE(edge->content()->get);
    grab(QStringLiteral("leads_form_readonly_tablet_en"));
    testkit::tap(edge->b_note());
    settleScreens();
    auto* note = qobject_cast<NoteViewController*>(form->presentedViewController());
    ASSERT_NE(note, nullptr);
    // The note can be read but neither edited, deleted nor cancelled.
    EXPECT_TRUE(note->t_note()->isReadOnly());
    EXPECT_FALSE(note->b_delete()->isVisible());
    EXPECT_FALSE(note->b_cancel()->isVisible());
    testkit::tap(note->b_ready());
    settleScreens();
    testkit::tap(form->b_cancel());
    settleScreens();
    // Viewing left the report complete.
    EXPECT_TRUE(ReportManager::instance().contactWithId(id)->all_attachment_synced());
}

TEST_F(ReportScreenTest, TheWheelOverTheRepresentationIsLeftToTheFormAndKeepsTheChoice) {
    // On a phone the picker sits inside the scrolling form.
    useIdiom(ui::Idiom::Phone);
    ReportViewController* list = showList();
    testkit::tap(list->buttonNew());
    FormViewController* form = presentedForm();
    ASSERT_NE(form, nullptr);
    QComboBox* picker = form->representationPicker();
    ASSERT_GE(picker->count(), 2);
    form->scrollArea()->ensureWidgetVisible(picker);
    settleScreens();
    // The choice before the wheel, which must survive it.
    const int chosen = picker->currentIndex();
    // A wheel event the list box leaves unaccepted goes on to the scroll area (a real one does; one sent by a test
    // stops where it was sent), so the form scrolls instead.
    for (const int delta : {-120, -120, 120}) {
        const QPointF at = QPointF(picker->rect().center());
        QWheelEvent wheel(at, picker->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(picker, &wheel);
        // The picker leaves the wheel unaccepted instead of changing its choice.
        EXPECT_FALSE(wheel.isAccepted());
        settleScreens();
    }
    EXPECT_EQ(picker->currentIndex(), chosen);
}

TEST_P(LeadFormLanguageTest, TheCalendarOpensAndClosesAndTheFocusedFieldStaysInView) {
    useIdiom(ui::Idiom::Phone);
    ReportViewController* list = showList();
    testkit::tap(list->buttonNew());
    FormViewController* form = presentedForm();
    ASSERT_NE(form, nullptr);
    // A new form starts on today's date.
    EXPECT_EQ(form->date(), QDate::currentDate());
    expectInterfaceDate(form, QDate::currentDate());

    // The date button opens the calendar and closes it again; a picked day becomes the report's date.
    form->scrollArea()->ensureWidgetVisible(form->b_date());
    settleScreens();
    testkit::tap(form->b_date());
    settleScreens();
    EXPECT_TRUE(form->datePicker()->isVisible());
    testkit::tap(form->b_date());
    settleScreens();
    EXPECT_FALSE(form->datePicker()->isVisible());
    testkit::tap(form->b_date());
    settleScreens();
    // The calendar's click signal is emitted directly, as a picked day would.
    emit form->datePicker()->clicked(QDate(2026, 2, 27));
    settleScreens();
    // Picking a day also closes the calendar.
    EXPECT_FALSE(form->datePicker()->isVisible());
    EXPECT_EQ(form->date(), QDate(2026, 2, 27));
    expectInterfaceDate(form, QDate(2026, 2, 27));

    // Focusing a field below the visible part scrolls it into view, and back up for one above. Focus moves only
    // in the active window.
    m_window->activateWindow();
    ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::activeWindow() == m_window.get(); }));
    // Back to the top, so the comment field lies below the visible part.
    form->scrollArea()->verticalScrollBar()->setValue(0);
    settleScreens();
    form->t_comment()->setFocus();
    settleScreens();
    ASSERT_EQ(QApplication::focusWidget(), form->t_comment());
    QWidget* viewport = form->scrollArea()->viewport();
    const QRect comment(form->t_comment()->mapTo(viewport, QPoint(0, 0)), form->t_comment()->size());
    // Focusing scrolled the form down.
    EXPECT_GT(form->scrollArea()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(viewport->rect().contains(comment)) << comment.y() << " of " << viewport->height();
    form->t_company()->setFocus();
    settleScreens();
    const QRect company(form->t_company()->mapTo(viewport, QPoint(0, 0)), form->t_company()->size());
    // Focusing the company field scrolled back up so it shows whole.
    EXPECT_TRUE(viewport->rect().contains(company));
}

// Scrolls the form so that `widget` lies at the bottom of the view (only its top shows, where the form scrolls that
// far), then clicks its lowest visible line through the window system, as a user reaching for it does: the press
// gives the widget the focus, and the release must still find it under the pointer.
void clickAtTheBottomEdge(ui::Window* window, FormViewController* form, QWidget* widget) {
    // Pixels of the widget's top left visible at the bottom of the view.
    constexpr int kShown = 16;
    QScrollArea* scroll = form->scrollArea();
    QWidget* viewport = scroll->viewport();
    const int top = widget->mapTo(scroll->widget(), QPoint(0, 0)).y();
    // Scrolls so the widget's top lies 16 pixels above the view's bottom, e.g. top 900 in a view
    // 700 high gives 216; near the top of the form `max` keeps the value at 0.
    scroll->verticalScrollBar()->setValue(std::max(0, top + kShown - viewport->height()));
    settleScreens();
    const QRect shown(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
    // At least the widget's top must be visible.
    ASSERT_LT(shown.top(), viewport->height());
    // Near enough to the bottom that keeping it in view with a margin would scroll.
    ASSERT_GT(shown.bottom() + 1 + ui::FocusInView::kDefaultMargin, viewport->height());
    // Widget-relative y of a point 4 pixels above the lowest visible line, e.g. shown top 684,
    // bottom 727, view 700 high: min(727, 699) − 4 − 684 = 11.
    const int lowest = std::min(shown.bottom(), viewport->height() - 1) - 4 - shown.top();
    const QPoint at = widget->mapTo(window, QPoint(widget->width() / 2, lowest));
    // Nothing covers the widget at the click point.
    ASSERT_EQ(window->childAt(at), widget);
    // Sent through the window's handle, so press and release go the way a user's do, and any
    // scroll the press causes lies between them.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
    settleScreens();
}

// A click on a mark near the bottom of the form lands at the first try, also when the form keeps the focused field
// in view: the urgent mark, a product mark and a note button, clicked through the window at both idioms, and the
// marks go up to the server as set.
TEST_F(ReportScreenTest, AClickOnAMarkAtTheBottomEdgeLandsAtTheFirstTry) {
    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        SCOPED_TRACE(idiom == ui::Idiom::Tablet ? "tablet" : "phone");
        useIdiom(idiom);
        // A fresh emulator per idiom, so the contacts read later hold only this round's report.
        control("POST", "/_control/reset");
        ReportViewController* list = showList();
        // Focus moves only in the active window.
        m_window->activateWindow();
        ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::activeWindow() == m_window.get(); }));
        testkit::tap(list->buttonNew());
        FormViewController* form = presentedForm();
        ASSERT_NE(form, nullptr);
        form->t_company()->setText(QStringLiteral("Baumann Werkzeuge"));

        clickAtTheBottomEdge(m_window.get(), form, form->b_urgent());
        EXPECT_EQ(QApplication::focusWidget(), form->b_urgent()) << "the press took the focus";
        EXPECT_TRUE(form->b_urgent()->isChecked());
        ProductCell* drill = form->productCellFor(12);
        ASSERT_NE(drill, nullptr);
        clickAtTheBottomEdge(m_window.get(), form, drill->b_getbrochure());
        EXPECT_TRUE(drill->content()->get);
        clickAtTheBottomEdge(m_window.get(), form, drill->b_note());
        auto* note = qobject_cast<NoteViewController*>(form->presentedViewController());
        ASSERT_NE(note, nullptr) << "the note opens";
        // Leaving the note unchanged.
        testkit::tap(note->b_cancel());
        settleScreens();

        testkit::tap(form->b_save());
        settleScreens();
        ASSERT_EQ(idsOf(list->unsyncedCtrl()).size(), 1u);
        const qint32 id = qint32(idsOf(list->unsyncedCtrl()).front());
        EXPECT_TRUE(ReportManager::instance().contactWithId(id)->urgent());
        // Uploads the saved report, so the marks can be read as the server got them.
        completeReport(id);
        const nlohmann::json contacts = control("GET", "/_control/userdata")["contacts"];
        ASSERT_EQ(contacts.size(), 1u) << contacts.dump(2);
        // Defaults instead of exceptions if the report or its keys are missing.
        const nlohmann::json sent = contacts[0].value("report", nlohmann::json::object());
        EXPECT_EQ(sent.value("urgent", false), true) << sent.dump(2);
        bool drillSent = false;
        for (const nlohmann::json& product : sent.value("products", nlohmann::json::array())) {
            if (product.value("product_id", 0) == 12) {
                drillSent = true;
                EXPECT_EQ(product.value("get", false), true) << product.dump();
            }
        }
        EXPECT_TRUE(drillSent) << sent.dump(2);
        // The window and the report go, so the next idiom starts with an empty list.
        m_window.reset();
        settleScreens();
        ReportManager::instance().deleteContactWithId(id);
    }
}

// The sections' headers, top to bottom, as the list shows them.
std::vector<ReportSectionHeader*> visibleHeaders(ReportViewController* list) {
    // Headers the list has but does not show are left out, and the rest are sorted top to bottom
    // by their position on screen.
    std::vector<ReportSectionHeader*> headers;
    for (ReportSectionHeader* header : list->tableView()->findChildren<ReportSectionHeader*>()) {
        if (header->isVisible()) {
            headers.push_back(header);
        }
    }
    std::sort(headers.begin(), headers.end(), [](ReportSectionHeader* a, ReportSectionHeader* b) {
        return a->mapToGlobal(QPoint(0, 0)).y() < b->mapToGlobal(QPoint(0, 0)).y();
    });
    return headers;
}

// The section headers name their sections and stay readable whatever colours the server theme brings: the label
// is measured against its band as painted without it, for the built-in, the demo's and badly paired themes.
class ThemedReportListTest : public ReportScreenTest, public ::testing::WithParamInterface<contrastthemes::ThemeCase> {
protected:
    void TearDown() override {
        ReportScreenTest::TearDown();
        // The base teardown runs first, then the theme and the appearance go back to their
        // defaults for the next parameter.
        contrastthemes::restoreBuiltInTheme();
        ui::Appearance::shared().resetToDefaults();
    }
};

TEST_P(ThemedReportListTest, SectionHeadersNameTheSectionsReadably) {
    contrastthemes::applyTheme(GetParam().answer);
    // One complete and one open report, so both sections and their headers appear.
    const qint32 done = storeReport(QStringLiteral("Holzbau Lindner"), QStringLiteral("Lindner"));
    completeReport(done);
    storeReport(QStringLiteral("Baumann Werkzeuge"), QStringLiteral("Jäger"));
    for (ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        const char* idiomName = idiom == ui::Idiom::Tablet ? "tablet" : "phone";
        SCOPED_TRACE(idiomName);
        useIdiom(idiom);
        ReportViewController* list = showList();
        const std::vector<ReportSectionHeader*> headers = visibleHeaders(list);
        ASSERT_EQ(headers.size(), 2u);
        EXPECT_EQ(headers[0]->label()->text(), QStringLiteral("Unsynced"));
        EXPECT_EQ(headers[1]->label()->text(), QStringLiteral("Synced"));
        // Each header sits above the rows of its section.
        ReportCell* synced = list->cellForContact(done);
        ASSERT_NE(synced, nullptr);
        // The synced header ends no lower than one pixel below the top of its first row.
        EXPECT_LT(headers[1]->mapToGlobal(QPoint(0, headers[1]->height())).y(),
                  synced->mapToGlobal(QPoint(0, 1)).y() + 1);
        for (ReportSectionHeader* header : headers) {
            QLabel* label = header->label();
            // The label is hidden while the band is grabbed, so the pixels read are the background
            // alone.
            label->hide();
            // Scaled to the view's size, so a grab with more device pixels than points maps back
            // to widget coordinates.
            const QImage band = header->view()->grab().toImage().scaled(header->view()->size());
            label->show();
            const QColor ink = label->palette().color(QPalette::WindowText);
            const QRect area = label->geometry();
            // Two points 2 pixels inside the label's corners, where the text would lie.
            for (const QPoint& at : {area.topLeft() + QPoint(2, 2), area.bottomRight() - QPoint(2, 2)}) {
                const QColor background = band.pixelColor(at);
                // The label's text colour against the band must reach the minimum contrast.
                EXPECT_GE(ui::contrast::contrastRatio(ink, background), ui::contrast::kMinimumTextContrast)
                    << label->text().toStdString() << ": " << ink.name().toStdString() << " on "
                    << background.name().toStdString();
            }
        }
        grab(QStringLiteral("leads_report_list_theme_%1_%2")
                 .arg(QString::fromStdString(GetParam().name), QString::fromLatin1(idiomName)));
        m_window.reset();
        settleScreens();
    }
}

// Each theme case is named by its own name.
INSTANTIATE_TEST_SUITE_P(Themes, ThemedReportListTest, ::testing::ValuesIn(contrastthemes::themeCases()),
                         [](const ::testing::TestParamInfo<contrastthemes::ThemeCase>& param) {
                             return param.param.name;
                         });

TEST_F(ReportScreenTest, ScreenshotsAtBothIdiomsInBothLanguages) {
    const qint32 done = storeReport(QStringLiteral("Holzbau Lindner"), QStringLiteral("Lindner"));
    // A note on the complete report, so its read-only form and note screen have content to show.
    ReportManager::instance().insertOrUpdateContactProductWithContactID(done, 9, false, true, false, true,
                                                                        QStringLiteral("Angebot bis Freitag"), false);
    completeReport(done);
    storeReport(QStringLiteral("Baumann Werkzeuge"), QStringLiteral("Jäger"));
    storeReport(QStringLiteral("Schreinerei Ostermann und Söhne GmbH & Co. KG"), QStringLiteral("Ostermann-Brückner"));
    for (const char* language : {"en", "de"}) {
        LanguageSwitcher::setLanguage(QString::fromLatin1(language));
        for (ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
            useIdiom(idiom);
            const QString suffix = QStringLiteral("_%1_%2").arg(
                idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone"),
                QString::fromLatin1(language));
            ReportViewController* list = showList();
            grab(QStringLiteral("leads_report_list") + suffix);
            testkit::tap(list->buttonNew());
            ASSERT_NE(presentedForm(), nullptr);
            expectProductTableFits(presentedForm(), idiom == ui::Idiom::Phone);
            expectContactFieldsFit(presentedForm(), idiom == ui::Idiom::Phone);
            grab(QStringLiteral("leads_form_new") + suffix);
            testkit::tap(presentedForm()->b_cancel());
            settleScreens();
            testkit::tap(list->cellForContact(done)->b_edit());
            FormViewController* form = presentedForm();
            ASSERT_NE(form, nullptr);
            // The product lines, in the middle of the form.
            form->scrollArea()->ensureWidgetVisible(form->productCellFor(9), 0, 200);
            // The read-only company field shows its text from the start.
            EXPECT_EQ(form->t_company()->cursorPosition(), 0);
            expectProductTableFits(form, idiom == ui::Idiom::Phone);
            grab(QStringLiteral("leads_form_readonly") + suffix);
            // Opens product 9's note in read-only form.
            testkit::tap(form->productCellFor(9)->b_note());
            settleScreens();
            grab(QStringLiteral("leads_note_readonly") + suffix);
            // The window goes before the next idiom or language builds a new list.
            m_window.reset();
            settleScreens();
        }
    }
}

}  // namespace
}  // namespace backendtest
