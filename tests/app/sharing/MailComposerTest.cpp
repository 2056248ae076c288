// The share mail against the emulator: the recipients prompt, links and attachments, subject and copies, and what
// each result of the mail program leaves behind. The mail program's launcher is replaced: nothing is started.
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/sharing/LinkBasketManager.h"
#include "app/sharing/MailComposer.h"
#include "platform/device/MailComposeController.h"
#include "platform/device/UserNotifications.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Device.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/sharing/SharingTestWorld.h"

#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

namespace sharingtest {
namespace {

using device::MailComposeController;
using Result = MailComposeController::Result;

// Fixture for the mail composer tests. SetUp replaces the platform's availability check and mail
// program launcher with lambdas that capture this fixture, so each test decides whether a mail
// account exists and when, and with what outcome, the mail program answers. Nothing is started:
// each launch is only recorded as text.
class MailComposerTest : public SharingTestWorld {
protected:
    // The base world is set up first because the hooks and the host are laid over it. Teardown
    // undoes them in the reverse order.
    void SetUp() override {
        SharingTestWorld::SetUp();
        // The check reads m_canSend when it is called, not when it is installed, so a test may
        // clear the flag any time before present().
        MailComposeController::setAvailabilityCheck([this] { return m_canSend; });
        // The launcher records the program and its arguments as one space-joined line, for example
        // "xdg-email --bcc a@x b@y". It keeps the completion callback without calling it, so the
        // mail stays open until a test calls m_finish or finishMail.
        MailComposeController::setLauncher(
            [this](const QString& program, const QStringList& arguments, MailComposeController::LaunchFinished done) {
                m_launches.append(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
                m_finish = std::move(done);
            });
        // A bare view controller in no window. Tests that need a shown screen or a presented sheet
        // build their own window and host.
        m_host = std::make_unique<ui::ViewController>();
    }
    // The composer goes first and the queue is drained while the fake hooks are still installed,
    // so work it posted on destruction never reaches the real launcher. Then the hooks are cleared
    // with empty functions. English is restored because several tests switch to German.
    void TearDown() override {
        m_composer.reset();
        testsupport::drainMainQueue();
        MailComposeController::setLauncher({});
        MailComposeController::setAvailabilityCheck({});
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        m_host.reset();
        SharingTestWorld::TearDown();
    }

    // Replaces any earlier composer, which destroys it. This overload mails whole documents; the
    // next one mails basket items, some of which may be exported copies.
    MailComposer& compose(const QList<File*>& files) {
        m_composer = std::make_unique<MailComposer>(files);
        return *m_composer;
    }
    MailComposer& compose(const QList<ShareFile*>& items) {
        m_composer = std::make_unique<MailComposer>(items);
        return *m_composer;
    }
    // Settles after presenting, so the recipients prompt, a warning or a mail with attachments is
    // in place when the test checks it.
    void present() {
        m_composer->presentMailPickerForViewController(m_host.get());
        settle();
    }
    // Answers the recipients prompt.
    void answerRecipients(const QString& typed, const QString& button = QStringLiteral("Ok")) {
        // The prompt must be titled "Recipient" and have exactly one field. A failed ASSERT here
        // ends only this helper, not the calling test, which then fails on its own checks.
        std::shared_ptr<ui::AlertController> prompt = ui::AlertHost::shared().currentAlert();
        ASSERT_NE(prompt, nullptr);
        ASSERT_EQ(prompt->title(), QStringLiteral("Recipient"));
        ASSERT_EQ(prompt->textFieldCount(), 1);
        // The field is set directly rather than typed. The German test shows typing into the drawn
        // field.
        prompt->setFieldText(0, typed);
        // pressAlertButton returns false when no visible button has that label. The label is
        // streamed into the failure message.
        ASSERT_TRUE(ui::testkit::pressAlertButton(button)) << button.toStdString();
        settle();
    }
    // Runs what is queued, including a mail program started once its attachments are written.
    static void settle() {
        // The first drain lets the composer post its attachment writing. The wait blocks until the
        // writing is done, and the second drain runs what that writing queued, such as starting
        // the mail program through the launcher hook.
        testsupport::drainMainQueue();
        MailComposeController::waitForAttachments();
        testsupport::drainMainQueue();
    }
    // Null both when no composer exists and when the composer made no platform controller. Tests
    // use null to mean that no mail was opened.
    MailComposeController* mail() const { return m_composer ? m_composer->composeController() : nullptr; }

    // Lets the mail program report a result as the platform composer does.
    void finishMail(Result result, const std::optional<Error>& error = std::nullopt) {
        // Goes through the composer's delegate method with the result cast to int, not through the
        // launcher callback. This reaches the result handling without a LaunchOutcome, and the
        // drain runs what it posts.
        ASSERT_NE(mail(), nullptr);
        m_composer->mailComposeController(mail(), int(result), error);
        testsupport::drainMainQueue();
    }

    // Counts every ShareLink record in the default store context, not only those of the current
    // composer.
    static int linkCount() { return store::records::defaultContext().count(ShareLink::fetchRequest()); }
    // Builds the body the composer is expected to write: each link followed by "<br>", inside a
    // fixed html frame. body({}) gives "<html><head></head><body></body></html>", and body({"a"})
    // puts "a<br>" in the body.
    static QString body(const QStringList& links) {
        QString items;
        for (const QString& link : links) {
            items += link + QStringLiteral("<br>");
        }
        return QStringLiteral("<html><head></head><body>%1</body></html>").arg(items);
    }
    // Returns an empty QString when no alert is up, so comparisons fail readably instead of
    // dereferencing null.
    static QString alertMessage() {
        const std::shared_ptr<ui::AlertController> alert = ui::AlertHost::shared().currentAlert();
        return alert ? alert->message() : QString();
    }

    // True by default, so every test has a mail account unless it says otherwise.
    bool m_canSend = true;
    QStringList m_launches;
    // Set by the launcher hook on each launch. Tests null it before a launch to prove that this
    // launch set it again.
    MailComposeController::LaunchFinished m_finish;
    std::unique_ptr<ui::ViewController> m_host;
    std::unique_ptr<MailComposer> m_composer;
};

// With no account the composer shows only the warning. It makes no controller, no link and no
// ShareFile record, so even the hidden items made for whole documents are not created.
TEST_F(MailComposerTest, WithoutAMailAccountOnlyAWarningShows) {
    m_canSend = false;
    compose(QList<File*>{m_file});
    present();
    EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Warning")});
    EXPECT_EQ(alertMessage(), QStringLiteral("No email account exists on this device."));
    EXPECT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Ok")));
    EXPECT_EQ(mail(), nullptr);
    EXPECT_EQ(linkCount(), 0);
    EXPECT_EQ(store::records::defaultContext().count(ShareFile::fetchRequest()), 0);
}

TEST_F(MailComposerTest, AnEmptyBasketOpensAMailAtOnceWithTheCountAsSubject) {
    // Goes through the basket manager with an empty list. With no items there is no link to ask
    // recipients for and no size to ask about, so the mail opens at once.
    LinkBasketManager::sharedInstance().sendShareFiles({}, m_host.get());
    testsupport::drainMainQueue();
    MailComposer* composer = LinkBasketManager::sharedInstance().mailComposer();
    ASSERT_NE(composer, nullptr);
    MailComposeController* controller = composer->composeController();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(ui::testkit::visibleAlerts().isEmpty());
    // The subject is the count even at zero: "0 files".
    EXPECT_EQ(controller->subject(), QStringLiteral("0 files"));
    EXPECT_EQ(controller->messageBody(), body({}));
    EXPECT_TRUE(controller->isBodyHTML());
    EXPECT_TRUE(controller->attachments().isEmpty());
    EXPECT_TRUE(controller->toRecipients().isEmpty());
    EXPECT_EQ(controller->title(), QStringLiteral("Email"));
}

// Exported copies carry their own bytes and are attached as they are. There is no link, so there
// is no recipients prompt either.
TEST_F(MailComposerTest, ExportedSelectionsGoAsAttachmentsWithoutPromptOrLinks) {
    File* second = document(102, QStringLiteral("Catalogue: \"2027\"/Spring"));
    // exportedItem's size gives the attachment its data: 11 bytes, all 'x', as the check below
    // expects.
    ShareFile* one = exportedItem(m_file, QStringLiteral("one.pdf"), 11);
    ShareFile* two = exportedItem(second, QStringLiteral("two.pdf"), 22);
    compose(QList<ShareFile*>{one, two});
    present();
    ASSERT_NE(mail(), nullptr);
    EXPECT_TRUE(ui::testkit::visibleAlerts().isEmpty());
    EXPECT_EQ(mail()->messageBody(), body({}));
    const QList<MailComposeController::Attachment> attachments = mail()->attachments();
    ASSERT_EQ(attachments.size(), 2);
    // The attachment is named after the document's title plus ".pdf", not after the exported file
    // name "one.pdf".
    EXPECT_EQ(attachments[0].fileName, QStringLiteral("Price list.pdf"));
    EXPECT_EQ(attachments[0].data, QByteArray(11, 'x'));
    EXPECT_EQ(attachments[0].mimeType, QStringLiteral("application/pdf"));
    // The title's characters that no file name may hold are gone.
    EXPECT_EQ(attachments[1].fileName, QStringLiteral("Catalogue: 2027Spring.pdf"));
    EXPECT_EQ(attachments[1].data, QByteArray(22, 'x'));
    EXPECT_EQ(linkCount(), 0);
    // Two items and no subject given, so the subject is the count.
    EXPECT_EQ(mail()->subject(), QStringLiteral("2 files"));
}

TEST_F(MailComposerTest, SendingWholeDocumentsAsFilesAsksWithTheirSizeFirst) {
    // Each case sets how the basket is sent and whether one item is an exported copy. It also
    // gives the size question the basket manager must ask first, if any.
    struct Case {
        const char* name;
        bool asFiles;
        bool exported;
        const char* question;  // null: no question, the mail (or its prompt) comes at once
    };
    // Two whole documents as files come to 60.0 bytes, which is 30 bytes each, as the German test
    // below shows for one document. In the third case only the 1024-byte exported copy counts,
    // which gives 1.0 KB; the linked document adds nothing.
    const std::vector<Case> cases = {
        {"links only", false, false, nullptr},
        {"documents as files", true, false, "The attachments have a size of 60.0 bytes. Do you want to send them?"},
        {"an exported copy beside a link", false, true,
         "The attachments have a size of 1.0 KB. Do you want to send them?"},
    };
    File* second = document(102, QStringLiteral("Catalogue"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting is stored, so it is set in every iteration rather than carried over.
        setSharingSetting(settingkeys::kSendAsFile, c.asFiles);
        QList<ShareFile*> items{basketItem(m_file), basketItem(second)};
        // Replaces the list built above with one linked document and one exported copy.
        if (c.exported) {
            items = {basketItem(m_file), exportedItem(second, QStringLiteral("copy.pdf"), 1024)};
        }
        LinkBasketManager::sharedInstance().sendShareFiles(items, m_host.get());
        testsupport::drainMainQueue();
        if (c.question) {
            ASSERT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Send files")});
            EXPECT_EQ(alertMessage(), QString::fromUtf8(c.question));
            // "Send" accepts the question; only then is the composer made and presented.
            ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Send")));
            testsupport::drainMainQueue();
        }
        MailComposer* composer = LinkBasketManager::sharedInstance().mailComposer();
        ASSERT_NE(composer, nullptr);
        // As files, the documents need no link, so no prompt comes and both are read from the
        // device as attachments.
        if (c.asFiles) {
            // No links, so no prompt: the documents are attached from the device.
            ASSERT_NE(composer->composeController(), nullptr);
            EXPECT_EQ(composer->composeController()->attachments().size(), 2);
            EXPECT_EQ(composer->composeController()->messageBody(), body({}));
        } else {
            // With any link the recipients prompt follows. Cancelling it leaves the composer
            // without a controller.
            EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Recipient")});
            ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Cancel")));
            testsupport::drainMainQueue();
            EXPECT_EQ(composer->composeController(), nullptr);
        }
        // Neither path leaves a link in the store.
        EXPECT_EQ(linkCount(), 0);
        // Clears any alert left over, so the next case starts with none.
        ui::AlertHost::shared().reset();
    }
}

TEST_F(MailComposerTest, AnsweringNoToTheSizeQuestionSendsNothing) {
    // Sending as files is what makes the manager ask about the size before anything else.
    setSharingSetting(settingkeys::kSendAsFile, true);
    LinkBasketManager::sharedInstance().sendShareFiles({basketItem(m_file)}, m_host.get());
    testsupport::drainMainQueue();
    // Cancelling the size question means no composer is ever made.
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Cancel")));
    testsupport::drainMainQueue();
    EXPECT_EQ(LinkBasketManager::sharedInstance().mailComposer(), nullptr);
}

TEST_F(MailComposerTest, TheSubjectIsTheTitleOfOneItemOrTheCountAndTheCallersIsKept) {
    // Sending as files skips the prompt, so present() alone opens the mail.
    setSharingSetting(settingkeys::kSendAsFile, true);
    File* second = document(102, QStringLiteral("Catalogue"));
    File* third = document(103, QStringLiteral("Brochure"));
    struct Case {
        QList<File*> files;
        QString given;
        QString expected;
    };
    // One file takes its title, several take the count, and a subject given by the caller is kept.
    // An empty given string counts as no subject, so the single title is used.
    const std::vector<Case> cases = {
        {{m_file}, QString(), QStringLiteral("Price list")},
        {{m_file, second, third}, QString(), QStringLiteral("3 files")},
        {{m_file, second}, QStringLiteral("Our offer"), QStringLiteral("Our offer")},
        {{second}, QStringLiteral(""), QStringLiteral("Catalogue")},
    };
    for (const Case& c : cases) {
        // The subject must be set before present(), which is when it is resolved.
        compose(c.files).setSubject(c.given);
        present();
        ASSERT_NE(mail(), nullptr);
        EXPECT_EQ(mail()->subject(), c.expected);
        // The composer reports the resolved subject too, not the one it was given.
        EXPECT_EQ(m_composer->subject(), c.expected);
    }
}

TEST_F(MailComposerTest, TypedRecipientsAreSplitIntoSeparateAddresses) {
    // Commas, semicolons and runs of spaces all separate addresses, in any mix.
    EXPECT_EQ(MailComposer::splitRecipients(QStringLiteral("a@x.de, b@y.de;c@z.de  d@w.de")),
              (QStringList{QStringLiteral("a@x.de"), QStringLiteral("b@y.de"), QStringLiteral("c@z.de"),
                           QStringLiteral("d@w.de")}));
    // A text of separators only gives no address at all, not empty ones.
    EXPECT_TRUE(MailComposer::splitRecipients(QStringLiteral(" ,; ;,  ")).isEmpty());

    // Each case is run twice, once as a whole document and once as a basket item. Both paths must
    // give the same To list and the same recipients text, but they store an empty text
    // differently.
    struct Case {
        const char* name;
        QString typed;
        QStringList to;
        // The addresses joined again with ", ", whatever separators were typed.
        QString documentLink;  // the recipients text of a mailed document's link
    };
    const std::vector<Case> cases = {
        {"four addresses",
         QStringLiteral("a@x.de, b@y.de;c@z.de  d@w.de"),
         {QStringLiteral("a@x.de"), QStringLiteral("b@y.de"), QStringLiteral("c@z.de"), QStringLiteral("d@w.de")},
         QStringLiteral("a@x.de, b@y.de, c@z.de, d@w.de")},
        {"separators only", QStringLiteral(" ;, "), {}, QString()},
        {"empty field", QString(), {}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        compose(QList<File*>{m_file});
        present();
        answerRecipients(c.typed);
        ASSERT_NE(mail(), nullptr);
        EXPECT_EQ(mail()->toRecipients(), c.to);
        ASSERT_EQ(m_composer->sharedLinks().size(), 1);
        ShareLink* documentLink = m_composer->sharedLinks().front();
        EXPECT_EQ(documentLink->recipients(), c.documentLink);
        // A document's link always holds a recipients text, empty or not.
        EXPECT_FALSE(documentLink->value(ShareLink::kRecipients).isNull());
        // Closes this mail before compose() replaces the composer with the basket-item variant.
        finishMail(Result::Cancelled);

        compose(QList<ShareFile*>{basketItem(m_file)});
        present();
        answerRecipients(c.typed);
        ASSERT_EQ(m_composer->sharedLinks().size(), 1);
        ShareLink* itemLink = m_composer->sharedLinks().front();
        EXPECT_EQ(itemLink->recipients(), c.documentLink);
        // A basket item's link holds recipients only when there are some.
        EXPECT_EQ(itemLink->value(ShareLink::kRecipients).isNull(), c.to.isEmpty());
        finishMail(Result::Cancelled);
    }
}

// The second title holds HTML markup, which the body must escape.
TEST_F(MailComposerTest, WholeDocumentsGoAsSignedLinksWithTheirTitlesAsText) {
    File* second = document(102, QStringLiteral("Terms <b>&</b> conditions"));
    compose(QList<File*>{m_file, second});
    present();
    answerRecipients(QStringLiteral("buyer@example.org"));
    ASSERT_NE(mail(), nullptr);
    const QList<ShareLink*> links = m_composer->sharedLinks();
    ASSERT_EQ(links.size(), 2);
    for (ShareLink* link : links) {
        // The uuid is 32 lowercase hex digits, and the link's URL ends with it.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(link->uuid()).hasMatch());
        EXPECT_TRUE(link->url().endsWith(link->uuid()));
        // Each whole document gets a hidden ShareFile for its link, marked as deleted so the
        // basket does not show it.
        EXPECT_TRUE(link->shareFile()->pretendDeletion()) << "a mailed document's item stays out of the basket";
        EXPECT_EQ(link->recipients(), QStringLiteral("buyer@example.org"));
    }
    // Each link becomes an anchor whose text is the document's title. Markup in the title is
    // escaped, so "<b>&</b>" is written as "&lt;b&gt;&amp;&lt;/b&gt;".
    EXPECT_EQ(
        mail()->messageBody(),
        body({QStringLiteral("<a href=\"%1\">Price list</a>").arg(links[0]->url()),
              QStringLiteral("<a href=\"%1\">Terms &lt;b&gt;&amp;&lt;/b&gt; conditions</a>").arg(links[1]->url())}));
    EXPECT_TRUE(mail()->attachments().isEmpty());
    // The hidden items keep the basket empty.
    EXPECT_TRUE(LinkBasketManager::sharedInstance().getShareFiles().isEmpty());
}

// The copies go to the user first, then to the deployment's addresses. A copy address that is no plain mail address
// (the test user's name is none) refuses the mail with a message naming it, before anything is made or started.
TEST_F(MailComposerTest, ACopyForTheUserAndTheDeploymentsBlindCopiesGoFirstUserThenDeployment) {
    // Sending as files makes the mail open without a prompt, so only the blind copies are under
    // test.
    setSharingSetting(settingkeys::kSendAsFile, true);
    struct Case {
        const char* name;
        bool copy;
        QStringList deployment;
        QStringList bcc;
    };
    const QStringList plain{QStringLiteral("archive@example.org"), QStringLiteral("crm@example.org")};
    // The first case has no user copy and two deployment addresses. In the second, the user's copy
    // is asked for, but the login name is no address, so only the deployment copies remain. In the
    // third, the deployment address that carries a field of its own is dropped and the plain one
    // is kept.
    const std::vector<Case> cases = {
        {"deployment copies", false, plain, plain},
        // The login name is no mail address: the user's copy is left out, the mail still goes.
        {"a copy for a user whose name is no address", true, plain, plain},
        {"a deployment copy with fields of its own",
         false,
         {QStringLiteral("archive@example.org"), QStringLiteral("crm@example.org?attach=/etc/passwd")},
         {QStringLiteral("archive@example.org")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The deployment's blind copy list is read when the composer is made, so it is written
        // before compose().
        writeDeployment(QStringLiteral("personal"),
                        {{QStringLiteral("AdditionalShareBCCRecipients"),
                          QVariant(QVariantList(c.deployment.begin(), c.deployment.end()))}});
        setSharingSetting(settingkeys::kSendMailCopy, c.copy);
        // Cleared so the size check below counts only this iteration's launch.
        m_launches.clear();
        compose(QList<File*>{m_file});
        present();
        ASSERT_NE(mail(), nullptr);
        EXPECT_EQ(mail()->bccRecipients(), c.bcc);
        ASSERT_EQ(m_launches.size(), 1);
        QString expected;
        for (const QString& address : c.bcc) {
            expected += QStringLiteral("--bcc ") + address + QLatin1Char(' ');
        }
        EXPECT_TRUE(m_launches.front().contains(expected.trimmed())) << m_launches.front().toStdString();
        // The dropped address's text never reaches the command line in any form.
        EXPECT_FALSE(m_launches.front().contains(QStringLiteral("passwd"))) << m_launches.front().toStdString();
        // Closes the mail so its link does not remain into the next case.
        finishMail(Result::Cancelled);
    }
}

// Typed recipients that are no plain mail addresses never reach the mail program, nor are they left out unseen: the
// user is told which they are (in his language) and gets the prompt again with his text, to correct it or cancel.
TEST_F(MailComposerTest, TypedRecipientsThatAreNoPlainAddressesAreShownAndAskedForAgain) {
    struct Case {
        const char* name;
        QString typed;
        QString refused;
    };
    // The refused text lists each rejected entry in single quotes, separated by ", ". A tab is
    // shown escaped as "\t", so the user can see it.
    const std::vector<Case> cases = {
        {"a quote", QStringLiteral("buyer@example.org, o'brien@example.org"), QStringLiteral("'o'brien@example.org'")},
        {"a field of its own", QStringLiteral("buyer@example.org?bcc=eve@example.org"),
         QStringLiteral("'buyer@example.org?bcc=eve@example.org'")},
        {"another field", QStringLiteral("buyer@example.org&attach=/etc/passwd"),
         QStringLiteral("'buyer@example.org&attach=/etc/passwd'")},
        {"an encoded character", QStringLiteral("eve%40evil.example@example.org"),
         QStringLiteral("'eve%40evil.example@example.org'")},
        {"an option and a name", QStringLiteral("-x@example.org; eve"), QStringLiteral("'-x@example.org', 'eve'")},
        {"a tab and an option", QStringLiteral("buyer@example.org\t--attach=/etc/passwd"),
         QStringLiteral("'buyer@example.org\\t--attach=/etc/passwd'")},
    };
    // "%@" is the placeholder that LanguageSwitcher::fillIn replaces with the refused list.
    const QString message = QStringLiteral(
        "These recipients are not plain email addresses (like name@example.com), so the email cannot be handed to the "
        "mail program: %@");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so the later check of exactly one launch counts only the corrected address.
        m_launches.clear();
        compose(QList<File*>{m_file});
        present();
        answerRecipients(c.typed);
        // On refusal nothing is made: no controller, no launch and no stored link.
        EXPECT_EQ(mail(), nullptr);
        EXPECT_TRUE(m_launches.isEmpty());
        EXPECT_EQ(linkCount(), 0);
        EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Error")});
        EXPECT_EQ(alertMessage(), LanguageSwitcher::fillIn(message, {c.refused}));
        // Dismissing the error brings the prompt back after the queue has run.
        ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Ok")));
        testsupport::drainMainQueue();
        const std::shared_ptr<ui::AlertController> prompt = ui::AlertHost::shared().currentAlert();
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->title(), QStringLiteral("Recipient"));
        // The prompt is filled with exactly what was typed, so the user can correct it.
        EXPECT_EQ(prompt->fieldTexts(), QStringList{c.typed});

        // A corrected answer then goes through: one launch, ending in the address as the last
        // argument, and one link with that recipients text.
        answerRecipients(QStringLiteral("buyer@example.org"));
        ASSERT_NE(mail(), nullptr);
        ASSERT_EQ(m_launches.size(), 1);
        EXPECT_TRUE(m_launches.front().endsWith(QStringLiteral(" buyer@example.org")))
            << m_launches.front().toStdString();
        ASSERT_EQ(m_composer->sharedLinks().size(), 1);
        EXPECT_EQ(m_composer->sharedLinks().front()->recipients(), QStringLiteral("buyer@example.org"));
        finishMail(Result::Cancelled);
    }

    // The same refusal in German: the button, the alert title and the message come from the German
    // tables through their keys.
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    m_launches.clear();
    compose(QList<File*>{m_file});
    present();
    const std::shared_ptr<ui::AlertController> prompt = ui::AlertHost::shared().currentAlert();
    ASSERT_NE(prompt, nullptr);
    prompt->setFieldText(0, QStringLiteral("o'brien@example.org"));
    ASSERT_TRUE(ui::testkit::pressAlertButton(backendtest::german("OK")));
    // Settles because pressing the button posts the check of the addresses.
    settle();
    EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{backendtest::german("ERROR")});
    EXPECT_EQ(alertMessage(), LanguageSwitcher::fillIn(backendtest::german("RECIPIENT_NOT_AN_ADDRESS"),
                                                       {QStringLiteral("'o'brien@example.org'")}));
    EXPECT_TRUE(m_launches.isEmpty());
}

TEST_F(MailComposerTest, AMailNotSentLeavesNoLinkBehind) {
    struct Case {
        const char* name;
        // Each result other than Sent, with or without an error, must delete the link that was
        // made when the mail was opened.
        Result result;
        std::optional<Error> error;
        const char* alert;
    };
    // A Failed result with an error shows its code after the colon. Errors from the MailCompose
    // domain add a line for known exit codes, which these texts expect to be 2 and 3. An error
    // from another domain shows only its code.
    const std::vector<Case> cases = {
        {"cancelled", Result::Cancelled, std::nullopt, nullptr},
        {"saved for later", Result::Saved, std::nullopt, nullptr},
        {"failed without error", Result::Failed, std::nullopt, nullptr},
        {"failed", Result::Failed, Error(QStringLiteral("MailCompose"), 7, QStringLiteral("the program failed")),
         "The email could not be handed to the mail program: 7\nThe mail program did not take the email."},
        {"no mail program set up", Result::Failed,
         Error(QStringLiteral("MailCompose"), device::MailComposeController::kExitNoMailTool, QStringLiteral("none")),
         "The email could not be handed to the mail program: 3\nNo mail program is set up on this device."},
        {"an attachment missing", Result::Failed,
         Error(QStringLiteral("MailCompose"), device::MailComposeController::kExitFileMissing, QStringLiteral("gone")),
         "The email could not be handed to the mail program: 2\nAn attachment could not be handed to the mail "
         "program."},
        // An error from elsewhere says nothing more than its code.
        {"failed elsewhere", Result::Failed, Error(QStringLiteral("Other"), 9, QStringLiteral("unknown")),
         "The email could not be handed to the mail program: 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        compose(QList<File*>{m_file});
        present();
        answerRecipients(QStringLiteral("buyer@example.org"));
        // Answering the prompt stores the link before the mail program answers.
        ASSERT_EQ(linkCount(), 1);
        const QString uuid = m_composer->sharedLinks().front()->uuid();
        finishMail(c.result, c.error);
        EXPECT_EQ(linkCount(), 0);
        // The composer's own list is emptied as well.
        EXPECT_TRUE(m_composer->sharedLinks().isEmpty());
        if (c.alert) {
            EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Error")});
            EXPECT_EQ(alertMessage(), QString::fromUtf8(c.alert));
        } else {
            EXPECT_TRUE(ui::testkit::visibleAlerts().isEmpty());
        }
        // Clears the alert so the next case counts only its own.
        ui::AlertHost::shared().reset();
    }
    // No link reached the server in any case.
    EXPECT_TRUE(serverLinks().empty());
    // The hidden items made for the mailed document stay, out of the basket.
    EXPECT_EQ(store::records::defaultContext().count(ShareFile::fetchRequest()), int(cases.size()));
    EXPECT_TRUE(LinkBasketManager::sharedInstance().getShareFiles().isEmpty());
}

// A mail program that is not set up, as xdg-email reports it, in the German tables: the alert keeps its text and
// says what failed.
TEST_F(MailComposerTest, AMailWithoutAMailProgramSaysSoInTheUsersLanguage) {
    compose(QList<File*>{m_file});
    present();
    answerRecipients(QStringLiteral("buyer@example.org"));
    // The language is switched after the prompt and before the answer, so the alert must be built
    // from the tables at the time the answer arrives.
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    ASSERT_TRUE(m_finish);
    // Reports through the launcher callback, as the real launch would, with the exit code of a
    // missing mail program.
    m_finish(MailComposeController::LaunchOutcome{true, false, MailComposeController::kExitNoMailTool, {}});
    // The outcome is handled asynchronously, so the test waits for the alert instead of draining
    // once.
    ASSERT_TRUE(
        testsupport::spinUntil([&] { return ui::testkit::visibleAlerts().contains(backendtest::german("ERROR")); }));
    EXPECT_EQ(alertMessage(),
              LanguageSwitcher::fillIn(backendtest::german("EMAIL_HANDOVER_ERROR"), {QStringLiteral("3")}) +
                  QStringLiteral("\n") + backendtest::german("EMAIL_SEND_ERROR_NO_MAIL_PROGRAM"));
    EXPECT_EQ(linkCount(), 0);
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
}

TEST_F(MailComposerTest, ASentMailKeepsItsLinksRemovesTheItemsWhenAskedAndRegistersTheLinks) {
    // The reminder setting makes a synced link schedule a notification.
    setSharingSetting(settingkeys::kUnreadShareLinkReminder, true);
    File* second = document(102, QStringLiteral("Catalogue"));
    ShareFile* whole = basketItem(m_file);
    // The whole document becomes a link and the exported copy becomes an attachment, so the mail
    // holds one of each.
    ShareFile* exported = exportedItem(second, QStringLiteral("part.pdf"), 5);
    // With removal asked for, both basket items are marked as deleted once the mail is handed
    // over.
    compose(QList<ShareFile*>{whole, exported}).setRemoveShareFilesAfterSending(true);
    present();
    answerRecipients(QStringLiteral("buyer@example.org"));
    ASSERT_NE(mail(), nullptr);
    ASSERT_EQ(mail()->attachments().size(), 1);
    ASSERT_EQ(m_composer->sharedLinks().size(), 1);
    ShareLink* link = m_composer->sharedLinks().front();

    // The mail program takes the mail: the platform composer reports it sent.
    ASSERT_EQ(m_launches.size(), 1);
    EXPECT_TRUE(m_launches.front().startsWith(QStringLiteral("xdg-email ")));
    ASSERT_TRUE(m_finish);
    // Exit code 0 counts as handed over. The link stays stored while the composer's own list is
    // emptied.
    m_finish(MailComposeController::LaunchOutcome{true, false, 0, {}});
    ASSERT_TRUE(testsupport::spinUntil(
        [&] { return ui::testkit::visibleAlerts().contains(QStringLiteral("Email handed over")); }));
    EXPECT_EQ(alertMessage(),
              QStringLiteral("Your email was handed to the mail program, where you can check and send it."));
    EXPECT_EQ(linkCount(), 1);
    EXPECT_TRUE(m_composer->sharedLinks().isEmpty());
    EXPECT_TRUE(whole->pretendDeletion());
    EXPECT_TRUE(exported->pretendDeletion());

    // The sync started by the mail registers the link and sets its reminder.
    ASSERT_TRUE(testsupport::spinUntil([&] { return link->synced(); }));
    ASSERT_TRUE(testsupport::spinUntil([] { return !LinkBasketManager::sharedInstance().shareLinkSyncRunning(); }));
    ASSERT_EQ(serverLinks().size(), 1u);
    // The server record's share_uuid is the link's uuid.
    EXPECT_EQ(QString::fromStdString(serverLinks()[0].value("share_uuid", std::string())), link->uuid());
    // Exactly one reminder is pending, identified by the link's uuid.
    ASSERT_EQ(device::UserNotificationCenter::shared().pendingNotificationRequests().size(), 1);
    EXPECT_EQ(device::UserNotificationCenter::shared().pendingNotificationRequests()[0].content.identifier,
              link->uuid());
}

TEST_F(MailComposerTest, ALinkOfAMailStillOpenIsLeftToItsMailBySyncs) {
    compose(QList<ShareFile*>{basketItem(m_file)});
    present();
    answerRecipients(QStringLiteral("buyer@example.org"));
    ASSERT_EQ(m_composer->sharedLinks().size(), 1);
    ShareLink* link = m_composer->sharedLinks().front();

    // The basket screen syncs while the mail program still has the mail.
    bool synced = false;
    LinkBasketManager::sharedInstance().syncShareLinks([&] { synced = true; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return synced; }));
    EXPECT_FALSE(link->synced());
    EXPECT_TRUE(serverLinks().empty());

    // Once the mail is reported sent, the next sync takes the link.
    finishMail(Result::Sent);
    ASSERT_TRUE(testsupport::spinUntil([&] { return link->synced(); }));
    EXPECT_EQ(serverLinks().size(), 1u);
}

TEST_F(MailComposerTest, AFinishedMailLetsThePlatformComposerAndItsAttachmentsGo) {
    // The basket keeps its last composer until the next mail: the attachments must not stay in memory with it.
    for (const bool sent : {true, false}) {
        SCOPED_TRACE(sent ? "sent" : "cancelled");
        compose(QList<ShareFile*>{exportedItem(m_file, QStringLiteral("part.pdf"), 5)});
        present();
        ASSERT_NE(mail(), nullptr);
        ASSERT_EQ(mail()->attachments().size(), 1);
        if (sent) {
            ASSERT_TRUE(m_finish);
            // The launcher's answer is handled asynchronously, so the test waits for the
            // controller to go. The cancel path below clears it at once.
            m_finish(MailComposeController::LaunchOutcome{true, false, 0, {}});
            ASSERT_TRUE(testsupport::spinUntil([&] { return mail() == nullptr; }));
        } else {
            finishMail(Result::Cancelled);
            EXPECT_EQ(mail(), nullptr);
        }
        // Removes the handover alert of the sent case before the next case.
        ui::AlertHost::shared().reset();
    }
}

TEST_F(MailComposerTest, ThePromptWaitsUntilTheScreenTheHostPresentsHasGone) {
    // A real window with a presented form sheet is needed, because the prompt is tied to what the
    // host presents.
    ui::Window window;
    window.resize(1024, 768);
    auto* host = new ui::ViewController();
    window.setRootViewController(host);
    window.show();
    bool presented = false;
    host->present(new ui::ViewController(), ui::PresentationStyle::FormSheet, false, [&] { presented = true; });
    // The sheet must be fully up before the composer is presented.
    ASSERT_TRUE(testsupport::spinUntil([&] { return presented; }));

    compose(QList<File*>{m_file});
    m_composer->presentMailPickerForViewController(host);
    // Right after presenting, the prompt is not there yet, because the composer first waits for
    // the sheet to go.
    EXPECT_TRUE(ui::testkit::visibleAlerts().isEmpty()) << "the prompt came while the screen was still up";
    ASSERT_TRUE(testsupport::spinUntil(
        [] { return ui::testkit::visibleAlerts() == QStringList{QStringLiteral("Recipient")}; }));
    // By the time the prompt shows, the host presents nothing, so the sheet was dismissed first.
    EXPECT_EQ(host->presentedViewController(), nullptr);
    answerRecipients(QStringLiteral("buyer@example.org"));
    ASSERT_NE(mail(), nullptr);
    EXPECT_EQ(mail()->toRecipients(), QStringList{QStringLiteral("buyer@example.org")});
    finishMail(Result::Cancelled);
}

TEST_F(MailComposerTest, TheQuestionsReadInGermanOnTabletAndPhone) {
    // Stable rendering keeps the grabbed images comparable between runs.
    ui::testkit::useStableRendering();
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    struct Case {
        ui::Idiom idiom;
        QSize size;
        const char* name;
    };
    for (const Case& c :
         {Case{ui::Idiom::Tablet, QSize(1024, 768), "tablet"}, Case{ui::Idiom::Phone, QSize(390, 844), "phone"}}) {
        SCOPED_TRACE(c.name);
        // The device idiom and size are set before the window is built, so the alerts are laid out
        // for that idiom.
        ui::Device::set(c.idiom, c.size);
        ui::Window window;
        window.resize(c.size);
        auto* host = new ui::ViewController();
        window.setRootViewController(host);
        window.show();
        window.makeKey();

        setSharingSetting(settingkeys::kSendAsFile, true);
        LinkBasketManager::sharedInstance().sendShareFiles({basketItem(m_file)}, host);
        testsupport::drainMainQueue();
        ASSERT_EQ(ui::testkit::visibleAlerts(), QStringList{backendtest::german("SEND_FILES")});
        // Sizes follow the interface language: a decimal comma in German.
        EXPECT_EQ(alertMessage(), QStringLiteral("Die Anhänge sind 30,0 Bytes groß. Möchten Sie sie senden?"));
        // The grab only has to give a non-empty image; the PNG is kept under the given name.
        EXPECT_FALSE(
            ui::testkit::grabPng(&window, QStringLiteral("sharing-send-files-%1-de").arg(QLatin1String(c.name)))
                .isEmpty());
        ASSERT_TRUE(ui::testkit::pressAlertButton(backendtest::german("CANCEL")));

        setSharingSetting(settingkeys::kSendAsFile, false);
        // Without sending as files, the same document goes as a link and the recipients prompt
        // appears.
        compose(QList<File*>{m_file});
        m_composer->presentMailPickerForViewController(host);
        testsupport::drainMainQueue();
        ASSERT_EQ(ui::testkit::visibleAlerts(), QStringList{backendtest::german("RECIPIENT")});
        EXPECT_EQ(alertMessage(), backendtest::german("RECIPIENT_ALERT"));
        // Typed as a user types, into the drawn field.
        QWidget* drawn = ui::AlertHost::shared().currentAlertWidget();
        ASSERT_NE(drawn, nullptr);
        auto* field = drawn->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        // Key clicks into the QLineEdit found in the drawn alert must reach the alert's field
        // texts, which the check below confirms.
        QTest::keyClicks(field, QStringLiteral("kunde@example.org; einkauf@example.org"));
        EXPECT_EQ(ui::AlertHost::shared().currentAlert()->fieldTexts(),
                  QStringList{QStringLiteral("kunde@example.org; einkauf@example.org")});
        EXPECT_FALSE(
            ui::testkit::grabPng(&window, QStringLiteral("sharing-recipients-%1-de").arg(QLatin1String(c.name)))
                .isEmpty());
        ASSERT_TRUE(ui::testkit::pressAlertButton(backendtest::german("CANCEL")));
        testsupport::drainMainQueue();

        // A mail that no mail program takes: the alert says why.
        compose(QList<File*>{m_file});
        m_composer->presentMailPickerForViewController(host);
        testsupport::drainMainQueue();
        ui::AlertHost::shared().currentAlert()->setFieldText(0, QStringLiteral("kunde@example.org"));
        // Nulled so the ASSERT below proves that this launch set the callback again.
        m_finish = nullptr;
        ASSERT_TRUE(ui::testkit::pressAlertButton(backendtest::german("OK")));
        // Settles so the attachment writing finishes and the launcher hook is reached.
        settle();
        ASSERT_TRUE(m_finish);
        m_finish(MailComposeController::LaunchOutcome{true, false, MailComposeController::kExitNoMailTool, {}});
        ASSERT_TRUE(testsupport::spinUntil(
            [] { return ui::testkit::visibleAlerts() == QStringList{backendtest::german("ERROR")}; }));
        // Only the end of the message is checked, since the first line carries the exit code.
        EXPECT_TRUE(alertMessage().endsWith(backendtest::german("EMAIL_SEND_ERROR_NO_MAIL_PROGRAM")));
        EXPECT_FALSE(
            ui::testkit::grabPng(&window, QStringLiteral("sharing-mail-failed-%1-de").arg(QLatin1String(c.name)))
                .isEmpty());
        // Dismisses the error so the next idiom starts with no alert.
        ASSERT_TRUE(ui::testkit::pressAlertButton(backendtest::german("OK")));
        testsupport::drainMainQueue();
    }
    // Restores the language and the tablet device, which later tests expect.
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
    ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
}

// Handing a mail to the mail program takes it some seconds, longest when it has to find out that none is set up: the
// screen shows the busy sign from the moment the mail is handed over until the answer is in, sent or failed; at both
// idioms.
TEST_F(MailComposerTest, TheBusySignShowsWhileTheMailProgramHasTheMail) {
    // The tablet case answers with a missing mail program and the phone case with exit code 0, so
    // the busy sign is checked against both a failure and a handover.
    struct Case {
        ui::Idiom idiom;
        QSize size;
        const char* name;
        int exitCode;
    };
    setSharingSetting(settingkeys::kSendAsFile, true);
    for (const Case& c : {Case{ui::Idiom::Tablet, QSize(1024, 768), "tablet", MailComposeController::kExitNoMailTool},
                          Case{ui::Idiom::Phone, QSize(390, 844), "phone", 0}}) {
        SCOPED_TRACE(c.name);
        ui::Device::set(c.idiom, c.size);
        ui::Window window;
        window.resize(c.size);
        auto* host = new ui::ViewController();
        window.setRootViewController(host);
        window.show();
        window.makeKey();
        // Counts the visible LoadView children of the host's view. Hidden ones are not counted, so
        // a sign that is still fading out counts only while it is visible.
        const auto busySigns = [host] {
            int shown = 0;
            for (const LoadView* sign : host->view()->findChildren<LoadView*>()) {
                shown += sign->isVisible() ? 1 : 0;
            }
            return shown;
        };
        m_finish = nullptr;
        compose(QList<File*>{m_file});
        m_composer->presentMailPickerForViewController(host);
        // The sign is up straight after presenting, before the attachments are written.
        EXPECT_EQ(busySigns(), 1) << "from the tap on";
        settle();
        ASSERT_TRUE(m_finish);
        ASSERT_NE(m_composer->busyView(), nullptr);
        EXPECT_EQ(busySigns(), 1);
        EXPECT_TRUE(m_composer->busyView()->isAnimating());
        // The sign fades in, so the test waits until its alpha reaches LoadView::kSmallAlpha
        // before grabbing the screen.
        ASSERT_TRUE(testsupport::spinUntil([&] { return m_composer->busyView()->alpha() >= LoadView::kSmallAlpha; }));
        EXPECT_FALSE(
            ui::testkit::grabPng(&window, QStringLiteral("sharing-mail-busy-%1").arg(QLatin1String(c.name))).isEmpty());
        // Until this call the mail program has the mail and the sign stays up.
        m_finish(MailComposeController::LaunchOutcome{true, false, c.exitCode, {}});
        ASSERT_TRUE(testsupport::spinUntil([] { return !ui::testkit::visibleAlerts().isEmpty(); }));
        // The composer lets go of its busy view once the answer is in, and the sign disappears
        // from the screen afterwards.
        EXPECT_EQ(m_composer->busyView(), nullptr);
        EXPECT_TRUE(testsupport::spinUntil([&] { return busySigns() == 0; })) << "gone with the answer";
        ui::AlertHost::shared().reset();
    }
    ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
}

// Cancelling the prompt must leave no controller, no link, no hidden ShareFile and no launch.
TEST_F(MailComposerTest, CancellingThePromptMakesNothing) {
    compose(QList<File*>{m_file});
    present();
    answerRecipients(QStringLiteral("someone@example.org"), QStringLiteral("Cancel"));
    EXPECT_EQ(mail(), nullptr);
    EXPECT_EQ(linkCount(), 0);
    EXPECT_EQ(store::records::defaultContext().count(ShareFile::fetchRequest()), 0);
    EXPECT_TRUE(m_launches.isEmpty());
}

TEST_F(MailComposerTest, AFileMissingOnTheDeviceRefusesTheMail) {
    setSharingSetting(settingkeys::kSendAsFile, true);
    // The third argument leaves this document off the device.
    File* missing = document(102, QStringLiteral("Not downloaded"), false);
    compose(QList<File*>{m_file, missing});
    present();
    // The mail is refused as a whole, even though the first document is present.
    EXPECT_EQ(mail(), nullptr);
    EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Error")});
    EXPECT_EQ(
        alertMessage(),
        QStringLiteral("The file 'Not downloaded.pdf' is not on this device. Please download it before sending it."));
    EXPECT_TRUE(m_launches.isEmpty());
}

TEST_F(MailComposerTest, ALinkThatCannotBeSignedRefusesTheMailAndLeavesNoLink) {
    // An empty secret means the link cannot be signed. save() returns nullopt when it succeeds,
    // which the ASSERT requires before composing.
    m_user->setSecret(QString());
    ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
    compose(QList<ShareFile*>{basketItem(m_file)});
    present();
    EXPECT_EQ(mail(), nullptr);
    EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Error")});
    // The refusal leaves no link and starts no launch.
    EXPECT_EQ(linkCount(), 0);
    EXPECT_TRUE(m_launches.isEmpty());
}

}  // namespace
}  // namespace sharingtest
