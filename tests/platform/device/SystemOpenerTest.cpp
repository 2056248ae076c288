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
