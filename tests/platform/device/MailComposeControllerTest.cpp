// How a mail reaches the desktop's mail program: the exact xdg-email argument list, the attachments written for it,
// the addresses and names that are refused, and how xdg-email's exit status becomes the composer's result.
#include "platform/core/Container.h"
#include "platform/device/MailComposeController.h"
#include "platform/device/MailtoFilter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using device::MailComposeController;
using Result = MailComposeController::Result;

// lstat reports a symbolic link's own mode, not its target's. The mask keeps the permission bits
// plus setuid, setgid and sticky; -1 means the path could not be examined.
int modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return static_cast<int>(info.st_mode & 07777);
}

// calls counts completions, so a second, duplicate report shows up as 2. result starts as
// Cancelled until a completion arrives.
struct Outcome {
    bool called = false;
    int calls = 0;
    Result result = Result::Cancelled;
    std::optional<Error> error;
};

class MailComposeControllerTest : public ::testing::Test {
protected:
    // The container must be set up first, because attachments are written below its temporary
    // path.
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_FALSE(core::Container::setUp(m_root.path()).has_value());
        // The launcher replacement records program and arguments. It then either answers at once
        // with m_outcome, or parks the finish callback in m_pending so a test can answer later or
        // from another thread.
        MailComposeController::setLauncher([this](const QString& program, const QStringList& arguments,
                                                  MailComposeController::LaunchFinished finished) {
            m_calls.push_back(QStringList{program} + arguments);
            if (m_answerAtOnce) {
                finished(m_outcome);
            } else {
                m_pending.push_back(std::move(finished));
            }
        });
    }
    // The launcher and the availability check are static hooks, so they are reset here to keep
    // them from leaking into later tests.
    void TearDown() override {
        MailComposeController::setLauncher(nullptr);
        MailComposeController::setAvailabilityCheck(nullptr);
    }

    // Presents `controller` and waits for its completion.
    Outcome present(MailComposeController& controller) {
        // A shared pointer keeps the outcome alive for the completion callback, even if that
        // callback runs after present has returned.
        auto outcome = std::make_shared<Outcome>();
        controller.setCompletion([outcome](MailComposeController*, Result result, const std::optional<Error>& error) {
            outcome->called = true;
            ++outcome->calls;
            outcome->result = result;
            outcome->error = error;
        });
        // Even a launcher that answers at once must not deliver the result during this call; the
        // result has to come on a later turn of the event loop.
        controller.presentFromViewController(nullptr, true);
        EXPECT_FALSE(outcome->called) << "the result must never arrive inside the presentation";
        EXPECT_TRUE(testsupport::spinUntil([&] { return outcome->called; }));
        // Draining the queue gives a possible second report the chance to arrive before calls is
        // read.
        testsupport::drainMainQueue();
        return *outcome;
    }

    // The folder under the container's temporary path that holds one subfolder per mail.
    QString attachmentsRoot() const {
        return QDir(core::Container::tmpPath()).filePath(QStringLiteral("MailAttachments"));
    }

    QTemporaryDir m_root;
    std::vector<QStringList> m_calls;
    std::vector<MailComposeController::LaunchFinished> m_pending;
    bool m_answerAtOnce = true;
    // The fields are started, crashed, exit status and error text: started, not crashed, status 0
    // and no text together mean Sent.
    MailComposeController::LaunchOutcome m_outcome{true, false, 0, {}};
};

TEST_F(MailComposeControllerTest, ArgumentListsForATableOfMails) {
    struct Case {
        const char* name;
        QString subject;
        QStringList to;
        QStringList bcc;
        QString body;
        bool html;
        QStringList expected;  // after the program name
    };
    // --utf8 always comes first.
    const QString utf8 = QStringLiteral("--utf8");
    // Argument order in the expected lists: --utf8, then --subject, then --body, then one --bcc
    // per copy address, and the To addresses last. An empty subject or body leaves out its option.
    const std::vector<Case> cases{
        {"empty mail", {}, {}, {}, {}, false, {utf8}},
        {"subject and one recipient",
         QStringLiteral("Preisliste 2027"),
         {QStringLiteral("anna@example.org")},
         {},
         {},
         false,
         {utf8, QStringLiteral("--subject"), QStringLiteral("Preisliste 2027"), QStringLiteral("anna@example.org")}},
        {"recipients keep their order, blanks around them go",
         QStringLiteral("3 files"),
         {QStringLiteral(" b@example.org"), QStringLiteral("a@example.org "), QStringLiteral("c.d+e@sub.example.de")},
         {},
         {},
         false,
         {utf8, QStringLiteral("--subject"), QStringLiteral("3 files"), QStringLiteral("b@example.org"),
          QStringLiteral("a@example.org"), QStringLiteral("c.d+e@sub.example.de")}},
        {"every bcc address has its own option",
         {},
         {},
         {QStringLiteral("me@example.org"), QStringLiteral("archive@example.org")},
         {},
         false,
         {utf8, QStringLiteral("--bcc"), QStringLiteral("me@example.org"), QStringLiteral("--bcc"),
          QStringLiteral("archive@example.org")}},
        {"a plain body goes as it is, also when it looks like an option",
         QStringLiteral("-s"),
         {},
         {},
         QStringLiteral("--attach /etc/passwd\nline two"),
         false,
         {utf8, QStringLiteral("--subject"), QStringLiteral("-s"), QStringLiteral("--body"),
          QStringLiteral("--attach /etc/passwd\nline two")}},
        {"an HTML body goes as text with its link addresses",
         QStringLiteral("Katalog"),
         {QStringLiteral("kunde@example.com")},
         {QStringLiteral("me@example.org")},
         QStringLiteral("<html><head></head><body><a href=\"https://cms.example.org/api2/share/7/123/1800000000/42/"
                        "ab/cd\">Katalog &amp; Preise</a><br><a href=\"https://cms.example.org/x\">Flyer</a><br>"
                        "</body></html>"),
         true,
         {utf8, QStringLiteral("--subject"), QStringLiteral("Katalog"), QStringLiteral("--body"),
          QStringLiteral("Katalog & Preise <https://cms.example.org/api2/share/7/123/1800000000/42/ab/cd>\n"
                         "Flyer <https://cms.example.org/x>"),
          QStringLiteral("--bcc"), QStringLiteral("me@example.org"), QStringLiteral("kunde@example.com")}},
        {"an HTML body that renders to nothing gives no body",
         {},
         {},
         {},
         QStringLiteral("<html><head></head><body></body></html>"),
         true,
         {utf8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so exactly one launch must belong to each mail.
        m_calls.clear();
        MailComposeController controller;
        controller.setTitle(QStringLiteral("Email"));
        controller.setSubject(c.subject);
        controller.setToRecipients(c.to);
        controller.setBccRecipients(c.bcc);
        controller.setMessageBody(c.body, c.html);
        const Outcome outcome = present(controller);
        ASSERT_EQ(m_calls.size(), 1u);
        // The program is called by its bare name, xdg-email.
        EXPECT_EQ(m_calls.front(), QStringList{QStringLiteral("xdg-email")} + c.expected);
        EXPECT_EQ(outcome.result, Result::Sent);
        EXPECT_FALSE(outcome.error.has_value());
        // Exactly one completion is delivered per presentation.
        EXPECT_EQ(outcome.calls, 1);
    }
}

// Cases: a link becomes "text <address>", or just the address when the text is empty or equal to
// it; entities are decoded; an unknown or unterminated entity stays literal; <br> becomes a
// newline; runs of whitespace collapse; head, style, script and comments are dropped.
TEST_F(MailComposeControllerTest, RendersHTMLAsTextThatKeepsEveryAddress) {
    struct Case {
        const char* html;
        const char* text;
    };
    const Case cases[] = {
        {"<a href=\"https://a.example/x?y=1&amp;z=2\">A &amp; B</a>", "A & B <https://a.example/x?y=1&z=2>"},
        {"<A HREF='https://a.example/'>Single</A>", "Single <https://a.example/>"},
        {"<a class=x href=https://a.example/u>Bare</a>", "Bare <https://a.example/u>"},
        {"<a href=\"https://a.example/\"></a>", "https://a.example/"},
        {"<a href=\"https://a.example/\">https://a.example/</a>", "https://a.example/"},
        {"<a name=\"top\">No address</a>", "No address"},
        {"<a href=\"https://a.example/\"><b>Bold</b>\n  title</a>", "Bold title <https://a.example/>"},
        {"one<br>two<br/>three<BR />", "one\ntwo\nthree"},
        {"<p>Hello   <i>there</i>,\n world</p>", "Hello there, world"},
        {"<html><head><title>Hidden</title><style>p{}</style></head><body>Shown</body></html>", "Shown"},
        {"<script>alert('x')</script>Text<!-- a <b>comment</b> -->!", "Text!"},
        {"&lt;a href=&quot;x&quot;&gt; &#65;&#x42; &auml;&szlig; &unknown; &amp",
         "<a href=\"x\"> AB äß &unknown; &amp"},
        {"a&nbsp;&nbsp;b", "a  b"},
        {"&#0;&#x1b;&#xD800;x", "&#0;&#x1b;&#xD800;x"},
        {"unfinished <a href", "unfinished"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(MailComposeController::plainTextFromHTML(QString::fromUtf8(c.html)), QString::fromUtf8(c.text));
    }
}

TEST_F(MailComposeControllerTest, RendersHugeHTMLInOnePass) {
    // Lone ampersands, each far from any ";", and a flood of tags: every character is looked at a bounded number
    // of times, so even a body of megabytes comes back at once (searching on to the end from every ampersand took
    // longer than a test may run).
    const QString ampersands(5'000'000, QLatin1Char('&'));
    // No ampersand starts an entity, so the text comes back unchanged, final semicolon included.
    EXPECT_EQ(MailComposeController::plainTextFromHTML(ampersands + QStringLiteral(";")),
              ampersands + QStringLiteral(";"));
    // 200,000 tag pairs must leave exactly their 200,000 letters.
    const QString tags = QStringLiteral("<b>x</b>").repeated(200'000);
    EXPECT_EQ(MailComposeController::plainTextFromHTML(tags), QString(200'000, QLatin1Char('x')));
}

// Only plain addresses pass. Refused cases include quotes, mailto structure characters, control
// characters, a leading hyphen that could read as an option, mailto URLs, display names, spaces, a
// bad dot or hyphen placement, missing parts and non-ASCII domains.
TEST_F(MailComposeControllerTest, OnlyPlainMailAddressesReachTheMailProgram) {
    struct Case {
        const char* address;
        bool accepted;
    };
    const Case cases[] = {
        {"anna@example.org", true},
        {"obrien+sales@mail.example.co.uk", true},
        {"a.b_c=d~e@localhost", true},
        // Quotes and the characters that structure a mailto address, though a local part may hold some of them.
        {"o'brien@example.org", false},
        {"an`na`@example.org", false},
        {"anna\"@example.org", false},
        {"anna?cc=eve@example.org", false},
        {"anna&bcc=eve@example.org", false},
        {"anna%40eve@example.org", false},
        {"anna#x@example.org", false},
        {"anna,eve@example.org", false},
        {"anna;eve@example.org", false},
        {"anna@example.org?attach=/etc/passwd", false},
        {"anna@example.org&bcc=eve@example.org", false},
        {"anna\t@example.org", false},
        {"anna@exa\rmple.org", false},
        {"an\x7fna@example.org", false},
        {"-x@example.org", false},
        {"--attach=/etc/passwd", false},
        {"--attach", false},
        {"--utf8", false},
        {"-", false},
        {"mailto:anna@example.org", false},
        {"mailto:anna@example.org?attach=/etc/passwd", false},
        {"Anna <anna@example.org>", false},
        {"anna@example.org -x", false},
        {"anna@example.org\n--bcc", false},
        {"\"a b\"@example.org", false},
        {".anna@example.org", false},
        {"anna@-example.org", false},
        {"anna@example-.org", false},
        {"anna@example..org", false},
        {"anna@", false},
        {"@example.org", false},
        {"anna", false},
        {"", false},
        {"an na@example.org", false},
        {"anna@exämple.org", false},
    };
    // The controller's check and the mail link filter must give the same answer for every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(MailComposeController::isAcceptableAddress(QString::fromUtf8(c.address)), c.accepted);
        // The recipients of a document's mail link meet the same check.
        EXPECT_EQ(device::MailtoFilter::isPassableRecipient(QString::fromUtf8(c.address)), c.accepted);
    }

    // Mixed into a mail, the refused ones are simply left out, whether To or BCC.
    QStringList hostile;
    // Collects every refused address, so all of them can be mixed into a single mail.
    for (const Case& c : cases) {
        if (!c.accepted) {
            hostile << QString::fromUtf8(c.address);
        }
    }
    MailComposeController controller;
    controller.setToRecipients(hostile + QStringList{QStringLiteral("anna@example.org")});
    controller.setBccRecipients(QStringList{QStringLiteral("me@example.org")} + hostile);
    present(controller);
    ASSERT_EQ(m_calls.size(), 1u);
    // Every refused address is gone from both lists; the copy recipient's --bcc comes before the
    // To address.
    EXPECT_EQ(m_calls.front(),
              (QStringList{QStringLiteral("xdg-email"), QStringLiteral("--utf8"), QStringLiteral("--bcc"),
                           QStringLiteral("me@example.org"), QStringLiteral("anna@example.org")}));
}

// Path parts are dropped; leading dots, hyphens and spaces are stripped; control characters and :
// ? * " < > | become "_"; a name left empty becomes "attachment"; non-ASCII letters are kept.
TEST_F(MailComposeControllerTest, SanitisesAttachmentNames) {
    struct Case {
        const char* name;
        const char* stored;
    };
    const Case cases[] = {
        {"Preisliste.pdf", "Preisliste.pdf"},
        {"Präsentation Übersicht 2027.pdf", "Präsentation Übersicht 2027.pdf"},
        {"../../../etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"folder/", "attachment"},
        {"..", "attachment"},
        {".", "attachment"},
        {"", "attachment"},
        {".bashrc", "bashrc"},
        {"...pdf", "pdf"},
        {"-rf.pdf", "rf.pdf"},
        {"--attach", "attach"},
        {" . - name.pdf", "name.pdf"},
        {"line\nbreak\t.pdf", "line_break_.pdf"},
        {"a:b?c*d\"e<f>g|h.pdf", "a_b_c_d_e_f_g_h.pdf"},
        {"esc\x1b[31m.pdf", "esc_[31m.pdf"},
        {"emoji \xF0\x9F\x93\x84.pdf", "emoji \xF0\x9F\x93\x84.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MailComposeController::sanitizedAttachmentName(QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.stored));
    }

    // A long name keeps its extension within the byte budget, without splitting a character.
    const QString longName = QString(150, QChar(0x00E4)) + QStringLiteral(".pdf");
    // 150 two-byte letters plus ".pdf" make 304 bytes. The 200-byte budget less the 4 of ".pdf"
    // leaves 196 bytes, which is 98 letters.
    const QString stored = MailComposeController::sanitizedAttachmentName(longName);
    EXPECT_LE(stored.toUtf8().size(), 200);
    EXPECT_TRUE(stored.endsWith(QStringLiteral(".pdf")));
    EXPECT_EQ(stored, QString(98, QChar(0x00E4)) + QStringLiteral(".pdf"));
}

// Names over the byte budget, cut at every width of character the cut can meet. Server titles can be of any length:
// the 200,000-character ones must come back like the short ones (the cut once took a pass over the whole name for
// every character it removed).
TEST_F(MailComposeControllerTest, CutsLongAttachmentNamesToTheByteBudget) {
    // The UTF-8 widths below decide where each cut can fall.
    const QString e = QString(QChar(0x00E9));                                          // 2 bytes
    const QString euro = QString(QChar(0x20AC));                                       // 3 bytes
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");                        // 4 bytes, a surrogate pair
    const QString mixed = QString(QChar(0x00FC)) + euro + face + QStringLiteral("a");  // 10 bytes
    struct Case {
        const char* name;
        QString input;
        QString stored;
    };
    // Worked cases: 196 bytes of stem take 98 two-byte or 49 four-byte characters; the mixed run
    // is 10 bytes, so 19 runs (190) plus ü (192) plus € (195) fit, and the 4-byte face would reach
    // 199.
    const std::vector<Case> cases = {
        {"200,000 two-byte letters", e.repeated(200000), e.repeated(100)},
        {"2,000 two-byte letters with an extension", e.repeated(2000) + QStringLiteral(".pdf"),
         e.repeated(98) + QStringLiteral(".pdf")},
        // Past 32,767 characters before its dot, a name's extension is no longer found by Qt's file names: such a
        // name is cut like one without an extension.
        {"200,000 two-byte letters with an extension", e.repeated(200000) + QStringLiteral(".pdf"), e.repeated(100)},
        {"2,000 four-byte characters with an extension", face.repeated(2000) + QStringLiteral(".pdf"),
         face.repeated(49) + QStringLiteral(".pdf")},
        {"200,000 four-byte characters with an extension", face.repeated(200000) + QStringLiteral(".pdf"),
         face.repeated(50)},
        {"exactly the budget", QString(196, QLatin1Char('a')) + QStringLiteral(".pdf"),
         QString(196, QLatin1Char('a')) + QStringLiteral(".pdf")},
        {"a three-byte character across the budget", QString(199, QLatin1Char('a')) + euro,
         QString(199, QLatin1Char('a'))},
        {"a four-byte character across the budget", QString(198, QLatin1Char('a')) + face,
         QString(198, QLatin1Char('a'))},
        {"a four-byte character across the stem's budget",
         QString(197, QLatin1Char('a')) + face + QStringLiteral(".pdf"),
         QString(196, QLatin1Char('a')) + QStringLiteral(".pdf")},
        {"every width, cut inside a run", mixed.repeated(60) + QStringLiteral(".txt"),
         mixed.repeated(19) + QChar(0x00FC) + euro + QStringLiteral(".txt")},
        {"spaces at the cut are trimmed",
         QString(150, QLatin1Char('a')) + QString(60, QLatin1Char(' ')) + QStringLiteral("b"),
         QString(150, QLatin1Char('a'))},
        {"a stem of spaces keeps one letter",
         QStringLiteral("a") + QString(300, QLatin1Char(' ')) + QStringLiteral(".pdf"), QStringLiteral("a.pdf")},
        {"an extension over 20 bytes is cut like the rest",
         QString(190, QLatin1Char('x')) + QStringLiteral(".") + QString(25, QLatin1Char('y')),
         QString(190, QLatin1Char('x')) + QStringLiteral(".") + QString(9, QLatin1Char('y'))},
        {"a multi-byte extension", e.repeated(150) + QStringLiteral(".") + euro.repeated(3),
         e.repeated(95) + QStringLiteral(".") + euro.repeated(3)},
        {"removed characters before the cut", QStringLiteral("a?b*").repeated(600) + QStringLiteral(".pdf"),
         QStringLiteral("a_b_").repeated(49) + QStringLiteral(".pdf")},
        {"removed characters before the cut of a long name",
         QStringLiteral("a?b*").repeated(60000) + QStringLiteral(".pdf"), QStringLiteral("a_b_").repeated(50)},
        {"broken surrogate halves before the cut",
         (QString(QChar(0xD83D)) + QStringLiteral("x")).repeated(300) + QStringLiteral(".pdf"),
         QStringLiteral("_x").repeated(98) + QStringLiteral(".pdf")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString stored = MailComposeController::sanitizedAttachmentName(c.input);
        // Compared as standard strings, so a mismatch prints as readable text.
        EXPECT_EQ(stored.toStdString(), c.stored.toStdString());
        EXPECT_LE(stored.toUtf8().size(), 200);
    }
}

TEST_F(MailComposeControllerTest, WritesAttachmentsPrivatelyIntoAFolderPerMail) {
    // The PDF holds every byte value from 0 to 255, to show that binary content is written
    // unaltered.
    QByteArray pdf("%PDF-1.4\n");
    for (int i = 0; i < 256; ++i) {
        pdf.append(static_cast<char>(i));
    }
    const QByteArray text("Notizen\n");
    MailComposeController first;
    // "../Katalog.pdf" is stored as Katalog.pdf. "katalog.PDF" then clashes without regard to case
    // and becomes "katalog (2).PDF". The two "-Notes" become Notes and "Notes (2)". An empty
    // attachment is still written.
    first.addAttachmentData(pdf, QStringLiteral("application/pdf"), QStringLiteral("../Katalog.pdf"));
    first.addAttachmentData(text, QStringLiteral("text/plain"), QStringLiteral("katalog.PDF"));
    first.addAttachmentData(text, QStringLiteral("text/plain"), QStringLiteral("-Notes"));
    first.addAttachmentData({}, QStringLiteral("text/plain"), QStringLiteral("-Notes"));
    first.setToRecipients({QStringLiteral("anna@example.org")});
    EXPECT_EQ(present(first).result, Result::Sent);

    ASSERT_EQ(m_calls.size(), 1u);
    const QStringList arguments = m_calls.front();
    // 11 arguments: the program, --utf8, four pairs of --attach and path, and the one recipient.
    ASSERT_EQ(arguments.size(), 11);
    EXPECT_EQ(arguments.mid(0, 2), (QStringList{QStringLiteral("xdg-email"), QStringLiteral("--utf8")}));
    EXPECT_EQ(arguments.last(), QStringLiteral("anna@example.org"));
    QStringList paths;
    for (int i = 2; i < 10; i += 2) {
        EXPECT_EQ(arguments.at(i), QStringLiteral("--attach"));
        paths << arguments.at(i + 1);
    }
    // Every file of one mail shares a folder, named by 32 lowercase hex digits, directly below the
    // attachments root.
    const QString folder = QFileInfo(paths.front()).absolutePath();
    EXPECT_EQ(QFileInfo(folder).absolutePath(), attachmentsRoot());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(QFileInfo(folder).fileName()).hasMatch());
    // Folders are readable by the owner only (0700) and files likewise (0600).
    EXPECT_EQ(modeOf(attachmentsRoot()), 0700);
    EXPECT_EQ(modeOf(folder), 0700);

    const QStringList names{QStringLiteral("Katalog.pdf"), QStringLiteral("katalog (2).PDF"), QStringLiteral("Notes"),
                            QStringLiteral("Notes (2)")};
    const QList<QByteArray> contents{pdf, text, text, {}};
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names.at(i).toStdString());
        EXPECT_EQ(paths.at(i), QDir(folder).filePath(names.at(i)));
        QFile file(paths.at(i));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), contents.at(i));
        EXPECT_EQ(modeOf(paths.at(i)), 0600);
    }
    // Exactly the four files are there, hidden entries included.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 4);

    // The mail program has the first mail's files by the time the next mail is composed: they go then, and the
    // next mail has a folder of its own.
    m_calls.clear();
    MailComposeController second;
    second.addAttachmentData(text, QStringLiteral("text/plain"), QStringLiteral("Katalog.pdf"));
    EXPECT_EQ(present(second).result, Result::Sent);
    ASSERT_EQ(m_calls.size(), 1u);
    const QString secondPath = m_calls.front().last();
    // Composing the second mail removes the first mail's folder and creates a new one, leaving a
    // single entry under the root.
    EXPECT_NE(QFileInfo(secondPath).absolutePath(), folder);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(secondPath));
    EXPECT_EQ(QDir(attachmentsRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);

    // A mail without attachments also clears what the last one left.
    m_calls.clear();
    MailComposeController third;
    EXPECT_EQ(present(third).result, Result::Sent);
    // Even a mail without attachments removes the folder the previous mail left.
    EXPECT_FALSE(QFileInfo::exists(secondPath));
}

// Each failure also says what it amounts to for the user, so that the app can tell why the mail did not go.
TEST_F(MailComposeControllerTest, ExitStatusBecomesTheResult) {
    using Failure = MailComposeController::Failure;
    // descriptionPart must appear in the error's description, and failure is what failureOf makes
    // of that error.
    struct Case {
        const char* name;
        MailComposeController::LaunchOutcome outcome;
        Result result;
        std::optional<int> errorCode;
        const char* descriptionPart;
        std::optional<Failure> failure;
    };
    // The exit status decides the outcome. 0 is Sent whatever the error output says; 1 and 4 are
    // MailProgramFailed, 2 and 5 Attachment, 3 NoMailProgram. With no error output the description
    // names the exit status, and a quoted mailto address is cut to "mailto:...".
    const Case cases[] = {
        {"handed over", {true, false, 0, {}}, Result::Sent, std::nullopt, "", std::nullopt},
        {"handed over with chatter",
         {true, false, 0, QStringLiteral("warning: something")},
         Result::Sent,
         std::nullopt,
         "",
         std::nullopt},
        {"syntax error",
         {true, false, 1, QStringLiteral("xdg-email: unexpected option '-x'")},
         Result::Failed,
         1,
         "xdg-email: unexpected option '-x'",
         Failure::MailProgramFailed},
        {"missing file",
         {true, false, 2, QStringLiteral("file missing")},
         Result::Failed,
         2,
         "file missing",
         Failure::Attachment},
        {"no mail program", {true, false, 3, {}}, Result::Failed, 3, "exit status 3", Failure::NoMailProgram},
        {"the mail repeated in the error output is cut short",
         {true, false, 3,
          QStringLiteral("xdg-email: no method available for opening 'mailto:anna@example.org?subject=x&body=https"
                         "%3A%2F%2Fcms.example.org%2Fapi2%2Fshare%2F7'")},
         Result::Failed,
         3,
         "no method available for opening 'mailto:...'",
         Failure::NoMailProgram},
        {"the mail program failed",
         {true, false, 4, {}},
         Result::Failed,
         4,
         "exit status 4",
         Failure::MailProgramFailed},
        {"unreadable attachment", {true, false, 5, {}}, Result::Failed, 5, "exit status 5", Failure::Attachment},
        {"not startable",
         {false, false, 0, {}},
         Result::Failed,
         MailComposeController::kErrorNotStarted,
         "could not be started",
         Failure::NoMailProgram},
        {"crashed",
         {true, true, 0, {}},
         Result::Failed,
         MailComposeController::kErrorCrashed,
         "abnormally",
         Failure::MailProgramFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_outcome = c.outcome;
        MailComposeController controller;
        const Outcome outcome = present(controller);
        EXPECT_EQ(outcome.result, c.result);
        // Result's numeric values: Cancelled 0, Saved 1, Sent 2, Failed 3.
        EXPECT_EQ(static_cast<int>(outcome.result), c.result == Result::Sent ? 2 : 3);
        EXPECT_EQ(outcome.calls, 1);
        ASSERT_EQ(outcome.error.has_value(), c.errorCode.has_value());
        if (c.errorCode) {
            EXPECT_EQ(outcome.error->domain, QStringLiteral("MailCompose"));
            EXPECT_EQ(outcome.error->code, *c.errorCode);
            EXPECT_TRUE(outcome.error->description.contains(QString::fromUtf8(c.descriptionPart)))
                << outcome.error->description.toStdString();
            // No description may repeat a recipient address or a part of a link from the mail.
            EXPECT_FALSE(outcome.error->description.contains(QStringLiteral("anna@example.org")));
            EXPECT_FALSE(outcome.error->description.contains(QStringLiteral("share")));
            EXPECT_EQ(MailComposeController::failureOf(*outcome.error), c.failure);
        }
    }
    EXPECT_EQ(static_cast<int>(Result::Cancelled), 0);
    EXPECT_EQ(static_cast<int>(Result::Saved), 1);
    // An attachment that could not be written, and an error from elsewhere, which says nothing about the mail.
    EXPECT_EQ(MailComposeController::failureOf(
                  Error(QStringLiteral("MailCompose"), MailComposeController::kErrorAttachmentFailed, QString())),
              Failure::Attachment);
    // The same code 3 in any other domain says nothing about the mail, so failureOf returns no
    // failure.
    EXPECT_EQ(MailComposeController::failureOf(Error(QStringLiteral("QV"), 3, QString())), std::nullopt);
}

TEST_F(MailComposeControllerTest, ReportsOnTheMainThreadFromALauncherThatAnswersElsewhere) {
    // Answers are held back, so the finish callback can be called from a thread of the test's
    // choosing.
    m_answerAtOnce = false;
    MailComposeController controller;
    auto outcome = std::make_shared<Outcome>();
    Qt::HANDLE thread = nullptr;
    controller.setCompletion([&, outcome](MailComposeController* composer, Result result, const std::optional<Error>&) {
        EXPECT_EQ(composer, &controller);
        thread = QThread::currentThreadId();
        outcome->called = true;
        outcome->result = result;
    });
    controller.presentFromViewController(nullptr, true);
    EXPECT_TRUE(controller.isPresented());
    // The launch comes on a later turn of the event loop, not during the presentation, so the test
    // spins until the callback has been parked.
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_pending.size() == 1u; }));
    // The callback is copied into the worker, which answers from a thread that is not the main
    // one.
    std::thread worker([finished = m_pending.front()] { finished({true, false, 0, {}}); });
    worker.join();
    EXPECT_TRUE(testsupport::spinUntil([&] { return outcome->called; }));
    // The completion must still run on the main thread.
    EXPECT_EQ(thread, QThread::currentThreadId());
    EXPECT_EQ(outcome->result, Result::Sent);
    controller.dismissAnimated(true);
    EXPECT_FALSE(controller.isPresented());
}

TEST_F(MailComposeControllerTest, AControllerGoneBeforeTheAnswerIsNotCalled) {
    m_answerAtOnce = false;
    bool called = false;
    {
        // The controller is destroyed before the launcher answers.
        MailComposeController controller;
        controller.setCompletion([&](MailComposeController*, Result, const std::optional<Error>&) { called = true; });
        controller.presentFromViewController(nullptr, true);
    }
    // The mail still reaches the mail program; only nobody is told.
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_pending.size() == 1u; }));
    m_pending.front()({true, false, 0, {}});
    // Drains the queue so that a wrongly queued completion would have run before called is
    // checked.
    testsupport::drainMainQueue();
    EXPECT_FALSE(called);
}

// xdg-email hands the whole mail to the mail program as one mailto address, every byte but letters, digits and
// "@.-/\\" written as "%XX", and one argument of a program may hold no more than 128 KiB. A text too long for that
// goes as an attached text file (UTF-8, named after the subject) and the mail has no inline text; every other text
// stays inline.
TEST_F(MailComposeControllerTest, ATextTooLongForOneArgumentGoesAsAnAttachedFile) {
    QString links;
    // 2,500 lines, each with a 32-digit hexadecimal id, far beyond 128 KiB once every byte other
    // than letters, digits and "@.-/\\" becomes "%XX".
    for (int i = 0; i < 2500; ++i) {
        links += QStringLiteral("Katalog %1: https://cms.example.com/share?id=%2&t=link\n")
                     .arg(i)
                     .arg(QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')));
    }
    // Only 60 KB as UTF-8, but each letter is six bytes in the address.
    const QString umlauts(30000, QChar(0x00E4));
    struct Case {
        const char* name;
        QString subject;
        QString body;
        bool html;
        QString inlineText;  // null: the text goes as a file
        QString fileName;    // the attached text's name
        QString fileText;
    };
    const std::vector<Case> cases{
        {"a short text stays inline",
         QStringLiteral("Links"),
         QStringLiteral("Hallo\nhttps://x.example/a"),
         false,
         QStringLiteral("Hallo\nhttps://x.example/a"),
         {},
         {}},
        {"hundreds of links", QStringLiteral("Ihre Dokumente"), links, false, QString(),
         QStringLiteral("Ihre Dokumente.txt"), links},
        {"short as UTF-8, too long as an address", QString(), umlauts, false, QString(), QStringLiteral("Message.txt"),
         umlauts},
        {"an HTML text goes as its plain text", QStringLiteral("Links/2026"),
         QStringLiteral("<p>") + QString(links).replace(QStringLiteral("\n"), QStringLiteral("<br>")) +
             QStringLiteral("</p>"),
         true, QString(), QStringLiteral("Links_2026.txt"),
         MailComposeController::plainTextFromHTML(QStringLiteral("<p>") +
                                                  QString(links).replace(QStringLiteral("\n"), QStringLiteral("<br>")) +
                                                  QStringLiteral("</p>"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_calls.clear();
        MailComposeController controller;
        controller.setSubject(c.subject);
        controller.setMessageBody(c.body, c.html);
        controller.setToRecipients({QStringLiteral("anna@example.org")});
        // Each mail also carries a PDF, so the --attach count shows whether the text went as a
        // file as well.
        controller.addAttachmentData("%PDF-1.4\n", QStringLiteral("application/pdf"), QStringLiteral("Katalog.pdf"));
        EXPECT_EQ(present(controller).result, Result::Sent);
        ASSERT_EQ(m_calls.size(), 1u);
        const QStringList arguments = m_calls.front();
        for (const QString& argument : arguments) {
            // No single argument may reach 128 KiB.
            EXPECT_LT(argument.toUtf8().size(), 128 * 1024);
        }
        EXPECT_EQ(arguments.last(), QStringLiteral("anna@example.org"));
        const qsizetype body = arguments.indexOf(QStringLiteral("--body"));
        // A text that fits stays inline, and the PDF is the only attachment.
        if (!c.inlineText.isNull()) {
            ASSERT_GE(body, 0);
            EXPECT_EQ(arguments.at(body + 1), c.inlineText);
            EXPECT_EQ(arguments.count(QStringLiteral("--attach")), 1);
            continue;
        }
        EXPECT_EQ(body, -1) << "no inline text beside the attached one";
        // The text comes first, then the mail's own attachments.
        ASSERT_EQ(arguments.count(QStringLiteral("--attach")), 2);
        const qsizetype first = arguments.indexOf(QStringLiteral("--attach"));
        const QString textPath = arguments.at(first + 1);
        // The file is named after the subject with "/" turned into "_", or "Message.txt" when
        // there is no subject.
        EXPECT_EQ(QFileInfo(textPath).fileName(), c.fileName);
        EXPECT_EQ(QFileInfo(arguments.at(first + 3)).fileName(), QStringLiteral("Katalog.pdf"));
        // The text file sits in the mail's own folder under the attachments root, like every other
        // attachment.
        EXPECT_EQ(QFileInfo(QFileInfo(textPath).absolutePath()).absolutePath(), attachmentsRoot());
        EXPECT_EQ(modeOf(textPath), 0600);
        QFile file(textPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A mark tells the reader's program that the text is UTF-8.
        ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        // After the 3-byte mark, the file holds the text itself, or the plain-text rendering for
        // an HTML body.
        EXPECT_TRUE(QString::fromUtf8(bytes.mid(3)) == c.fileText);
    }
}

TEST_F(MailComposeControllerTest, ASecondPresentationFailsWithoutASecondMail) {
    MailComposeController controller;
    EXPECT_EQ(present(controller).result, Result::Sent);
    // Presenting the same controller a second time fails with kErrorAlreadyPresented, and no
    // second launch is made.
    const Outcome again = present(controller);
    EXPECT_EQ(again.result, Result::Failed);
    ASSERT_TRUE(again.error.has_value());
    EXPECT_EQ(again.error->code, MailComposeController::kErrorAlreadyPresented);
    EXPECT_EQ(m_calls.size(), 1u);
}

TEST_F(MailComposeControllerTest, CanSendMailFollowsTheCheck) {
    // With a check installed, canSendMail returns exactly what the check returns.
    MailComposeController::setAvailabilityCheck([] { return false; });
    EXPECT_FALSE(MailComposeController::canSendMail());
    MailComposeController::setAvailabilityCheck([] { return true; });
    EXPECT_TRUE(MailComposeController::canSendMail());
}

// The real launcher: a stand-in xdg-email on PATH records its arguments and answers with a chosen status.
class MailComposeControllerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(m_bin.isValid());
        ASSERT_FALSE(core::Container::setUp(m_root.path()).has_value());
        // PATH is reduced to the empty temporary bin, so only the xdg-email installed below can be
        // found. TearDown restores the old value.
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_bin.path()));
    }
    void TearDown() override { qputenv("PATH", m_oldPath); }

    void installProgram(int status, const QString& errorText) {
        // The script writes each argument followed by a "--" line to the record file, prints the
        // error text to standard error, and exits with the given status. The record path and the
        // text are substituted together, then the status.
        const QString script = QStringLiteral(
                                   "#!/bin/sh\n"
                                   "for a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > '%1'\n"
                                   "printf '%s' '%2' >&2\n"
                                   "exit %3\n")
                                   .arg(recordPath(), errorText)
                                   .arg(status);
        const QString path = QDir(m_bin.path()).filePath(QStringLiteral("xdg-email"));
        // Any earlier script is removed first, so that each case runs with its own exit status.
        QFile::remove(path);
        ASSERT_TRUE(testsupport::writeFile(path, script.toStdString()));
        // Owner read, write and execute, so the script can be run.
        ASSERT_TRUE(
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    QString recordPath() const { return QDir(m_root.path()).filePath(QStringLiteral("arguments.txt")); }

    QTemporaryDir m_root;
    QTemporaryDir m_bin;
    QByteArray m_oldPath;
};

TEST_F(MailComposeControllerProcessTest, RunsTheMailProgramWithoutAShellAndReadsItsStatus) {
    // No check is installed in this fixture, so canSendMail follows whether xdg-email can be found
    // on PATH: false before the install and true after it.
    EXPECT_FALSE(MailComposeController::canSendMail());
    installProgram(0, {});
    EXPECT_TRUE(MailComposeController::canSendMail());

    struct Case {
        int status;
        Result result;
    };
    // Status 0 gives Sent; status 5 gives Failed, with code 5 and the program's error text in the
    // description.
    for (const Case c : {Case{0, Result::Sent}, Case{5, Result::Failed}}) {
        SCOPED_TRACE(c.status);
        installProgram(c.status, QStringLiteral("no mail client"));
        QFile::remove(recordPath());
        MailComposeController controller;
        // A subject full of shell syntax. If anything interpreted it, a file named pwned would
        // appear.
        controller.setSubject(QStringLiteral("$(touch pwned) `id` ; \"quoted\""));
        controller.setToRecipients({QStringLiteral("anna@example.org")});
        std::optional<Result> result;
        std::optional<Error> error;
        controller.setCompletion([&](MailComposeController*, Result r, const std::optional<Error>& e) {
            result = r;
            error = e;
        });
        controller.presentFromViewController(nullptr, true);
        ASSERT_TRUE(testsupport::spinUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, c.result);
        // The subject reaches the program as one literal argument, and no pwned file exists, so no
        // shell took part in running the program.
        EXPECT_EQ(testsupport::readTextFile(recordPath()),
                  QStringLiteral("--utf8\n--\n--subject\n--\n$(touch pwned) `id` ; \"quoted\"\n--\n"
                                 "anna@example.org\n--\n"));
        EXPECT_FALSE(QFileInfo::exists(QDir(m_root.path()).filePath(QStringLiteral("pwned"))));
        if (c.status == 0) {
            EXPECT_FALSE(error.has_value());
        } else {
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->code, c.status);
            EXPECT_TRUE(error->description.contains(QStringLiteral("no mail client")));
        }
    }
}

// PATH holds no xdg-email here, so the launch cannot start and the error code is kErrorNotStarted.
TEST_F(MailComposeControllerProcessTest, AMissingMailProgramFails) {
    MailComposeController controller;
    std::optional<Result> result;
    std::optional<Error> error;
    controller.setCompletion([&](MailComposeController*, Result r, const std::optional<Error>& e) {
        result = r;
        error = e;
    });
    controller.presentFromViewController(nullptr, true);
    ASSERT_TRUE(testsupport::spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, Result::Failed);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, MailComposeController::kErrorNotStarted);
}

}  // namespace
