// Which addresses the desktop is asked to open, and how: only web, mail and telephone addresses, as one argument.
#include "platform/device/SystemOpener.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

class SystemOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        device::SystemOpener::setLauncher([this](const QString& program, const QStringList& arguments) {
            m_calls.push_back(QStringList{program} + arguments);
            return m_starts;
        });
    }
    void TearDown() override { device::SystemOpener::setLauncher(nullptr); }

    std::vector<QStringList> m_calls;
    bool m_starts = true;
};

TEST_F(SystemOpenerTest, HandsOverOnlyTheFourSchemes) {
    struct Case {
        const char* address;
        const char* argument;  // empty: refused
    };
    const Case cases[] = {
        {"http://example.org/a b", "http://example.org/a%20b"},
        {"HTTPS://Example.org/?q=1;rm -rf", "https://example.org/?q=1;rm%20-rf"},
        {"mailto:sales@example.org?subject=Hi", "mailto:sales@example.org?subject=Hi"},
        {"tel:+49 30 1234", "tel:+49%2030%201234"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"data:text/html,hi", ""},
        {"ftp://example.org/", ""},
        {"sms:+4930", ""},
        {"x-scheme-handler:run", ""},
        {"http://", ""},
        {"http://user:secret@example.org/", ""},
        {"mailto:", ""},
        {"-x", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        m_calls.clear();
        const QUrl url(QString::fromUtf8(c.address));
        const bool allowed = *c.argument != '\0';
        EXPECT_EQ(device::SystemOpener::isAllowed(url), allowed);
        EXPECT_EQ(device::SystemOpener::openURL(url), allowed);
        if (allowed) {
            ASSERT_EQ(m_calls.size(), 1u);
            EXPECT_EQ(m_calls.front(), (QStringList{QStringLiteral("xdg-open"), QString::fromUtf8(c.argument)}));
        } else {
            EXPECT_TRUE(m_calls.empty());
        }
    }
}

// A mailto address from a document reaches the mail program with its recipients, subject and body only: a field that
// attaches a file or forges a header is dropped however it is spelt, and an address that smuggles one inside a
// recipient loses that recipient.
TEST_F(SystemOpenerTest, HandsOverOnlyTheRecipientsSubjectAndBodyOfAMailAddress) {
    struct Case {
        const char* address;
        const char* argument;  // empty: refused
    };
    const Case cases[] = {
        {"mailto:a@example.org?attach=/home/u/.ssh/id_rsa", "mailto:a@example.org"},
        {"mailto:a@example.org?ATTACH=%2Fetc%2Fpasswd&subject=Hi", "mailto:a@example.org?subject=Hi"},
        {"mailto:a@example.org?%61ttach=/etc/passwd&Attachment=x&attach", "mailto:a@example.org"},
        {"mailto:a@example.org?subject=Hi&attach=%2Fetc%2Fshadow&body=See%20you",
         "mailto:a@example.org?subject=Hi&body=See%20you"},
        {"mailto:a@example.org?subject=x;attach=/etc/passwd",
         "mailto:a@example.org?subject=x%3Battach%3D%2Fetc%2Fpasswd"},
        {"mailto:a@example.org?subject=Hi%0D%0ABcc:%20evil@example.net",
         "mailto:a@example.org?subject=Hi%20%20Bcc%3A%20evil%40example.net"},
        {"mailto:a@example.org?from=boss@example.org&in-reply-to=%3Cid%3E&x-priority=1&reply-to=x@example.net",
         "mailto:a@example.org"},
        {"mailto:a@example.org?cc=b@example.org,-x@example.org&bcc=c@example.org&to=d@example.org",
         "mailto:a@example.org,d@example.org?cc=b@example.org&bcc=c@example.org"},
        {"mailto:a@example.org%3Fattach%3D%2Fetc%2Fpasswd", ""},
        {"mailto:a@example.org%3Fattach=/etc/passwd@example.org", ""},
        {"mailto:a@example.org,b@example.org%26attach=x?attach=y", "mailto:a@example.org"},
        {"mailto:?to=a@example.org&attach=/etc/passwd", "mailto:a@example.org"},
        {"mailto:?attach=/etc/passwd", ""},
        {"mailto:?cc=a@example.org", ""},
        {"mailto://a@example.org?attach=x", ""},
        {"mailto:a@example.org#attach=/etc/passwd", "mailto:a@example.org"},
        {"mailto:a@example.org?body=line%0D%0Anext%07%1B[2J&body=second",
         "mailto:a@example.org?body=line%0D%0Anext%5B2J"},
        {"MAILTO:a@example.org?Subject=%E2%82%AC%20price&&", "mailto:a@example.org?subject=%E2%82%AC%20price"},
        {"mailto:a@example.org?subject=&body=", "mailto:a@example.org"},
        {"mailto:%22evil%22@example.org", ""},
        {"mailto:a@example.org,a@example.org,-o@example.org", "mailto:a@example.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        m_calls.clear();
        const QUrl url(QString::fromUtf8(c.address));
        const bool allowed = *c.argument != '\0';
        EXPECT_EQ(device::SystemOpener::isAllowed(url), allowed);
        EXPECT_EQ(device::SystemOpener::openURL(url), allowed);
        if (allowed) {
            ASSERT_EQ(m_calls.size(), 1u);
            EXPECT_EQ(m_calls.front(), (QStringList{QStringLiteral("xdg-open"), QString::fromUtf8(c.argument)}));
        } else {
            EXPECT_TRUE(m_calls.empty());
        }
    }
}

TEST_F(SystemOpenerTest, ReportsAProgramThatDidNotStart) {
    m_starts = false;
    EXPECT_FALSE(device::SystemOpener::openURL(QUrl(QStringLiteral("https://example.org/"))));
    EXPECT_EQ(m_calls.size(), 1u);
}

}  // namespace

namespace {

// A stored document goes to the desktop as its absolute path, alone; what the desktop would run instead of
// showing never leaves.
TEST_F(SystemOpenerTest, HandsOverOnlyPlainDocumentFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto make = [&](const QString& name, QFile::Permissions permissions) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
        file.close();
        file.setPermissions(permissions);
        return path;
    };
    const QFile::Permissions plain = QFile::ReadOwner | QFile::WriteOwner;
    const QString document = make(QStringLiteral("Price list.pdf"), plain);
    const QString dashed = make(QStringLiteral("-rf.png"), plain);
    const QString script = make(QStringLiteral("run.sh"), plain | QFile::ExeOwner);
    const QString entry = make(QStringLiteral("start.Desktop"), plain);
    QFile::link(document, dir.filePath(QStringLiteral("link.pdf")));
    struct Case {
        QString path;
        bool handed;
    };
    const Case cases[] = {
        {document, true},
        {dashed, true},
        {script, false},
        {entry, false},
        {dir.filePath(QStringLiteral("link.pdf")), false},
        {dir.filePath(QStringLiteral("missing.pdf")), false},
        {dir.path(), false},
        {QStringLiteral("Price list.pdf"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        m_calls.clear();
        EXPECT_EQ(device::SystemOpener::openFile(c.path), c.handed);
        if (c.handed) {
            ASSERT_EQ(m_calls.size(), 1u);
            EXPECT_EQ(m_calls[0], (QStringList{QStringLiteral("xdg-open"), c.path}));
        } else {
            EXPECT_TRUE(m_calls.empty());
        }
    }
    m_starts = false;
    EXPECT_FALSE(device::SystemOpener::openFile(document));
}

}  // namespace
