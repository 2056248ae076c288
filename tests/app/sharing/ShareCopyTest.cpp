// The share copy handed to other programs: a link of the stored file where the volume allows (the same file, at any
// size), else a byte-identical copy written by a worker; a cleaned name; a folder and a file only the owner reads;
// the copies of one hand-over gone at the next.
#include "app/sharing/DocumentHandOver.h"
#include "platform/core/Container.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

namespace {

struct Made {
    bool called = false;
    std::optional<Error> error;
    QString copy;
    DocumentHandOver::CopyKind kind = DocumentHandOver::CopyKind::Copy;
};

class ShareCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_FALSE(core::Container::setUp(m_folder.filePath(QStringLiteral("container"))).has_value());
        QDir().mkpath(core::Container::documentsPath());
    }
    void TearDown() override {
        DocumentHandOver::setShareCopyLinksDisabled(false);
        DocumentHandOver::waitForCopies();
    }

    QString storedFile(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(core::Container::documentsPath()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    Made make(const QString& source, const QString& title) {
        Made made;
        DocumentHandOver::makeShareCopy(
            source, title, &m_context,
            [&made](const std::optional<Error>& error, const QString& copy, DocumentHandOver::CopyKind kind) {
                made.called = true;
                made.error = error;
                made.copy = copy;
                made.kind = kind;
            });
        EXPECT_TRUE(testsupport::spinUntil([&made] { return made.called; }, std::chrono::seconds(60)));
        return made;
    }

    static struct stat statOf(const QString& path) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info;
    }

    QTemporaryDir m_folder;
    QObject m_context;
};

// Both ways make a copy with the source's bytes, in the private folder, readable by the owner only; a link is the
// stored file itself under a second name (no bytes moved), a copy is a file of its own.
TEST_F(ShareCopyTest, ALinkWherePossibleElseAByteIdenticalCopy) {
    struct Case {
        const char* name;
        bool linksDisabled;
    };
    const Case cases[] = {{"link", false}, {"copy fallback", true}};
    QByteArray bytes;
    for (int k = 0; k < 3 * 1024 * 1024 + 17; ++k) {
        bytes.append(char((k * 131) ^ (k >> 9)));
    }
    const QString source = storedFile(QStringLiteral("4711.pdf"), bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentHandOver::setShareCopyLinksDisabled(c.linksDisabled);
        DocumentHandOver::removeShareCopies();
        const nlink_t linksBefore = statOf(source).st_nlink;
        ASSERT_EQ(linksBefore, nlink_t(1));
        const Made made = make(source, QStringLiteral("Price list"));
        ASSERT_FALSE(made.error.has_value()) << made.error->logText().toStdString();
        EXPECT_EQ(made.copy, QDir(DocumentHandOver::shareCopyFolder()).filePath(QStringLiteral("Pricelist.pdf")));
        const struct stat copy = statOf(made.copy);
        const struct stat stored = statOf(source);
        if (c.linksDisabled) {
            EXPECT_EQ(made.kind, DocumentHandOver::CopyKind::Copy);
            EXPECT_NE(copy.st_ino, stored.st_ino);
            EXPECT_EQ(stored.st_nlink, linksBefore);
        } else {
            // The test volume makes links: the copy is the stored file, whatever its size.
            EXPECT_EQ(made.kind, DocumentHandOver::CopyKind::Link);
            EXPECT_EQ(copy.st_ino, stored.st_ino);
            EXPECT_EQ(copy.st_dev, stored.st_dev);
            EXPECT_EQ(stored.st_nlink, linksBefore + 1);
        }
        QFile handed(made.copy);
        ASSERT_TRUE(handed.open(QIODevice::ReadOnly));
        EXPECT_EQ(handed.readAll(), bytes);
        EXPECT_EQ(copy.st_mode & 0777, 0600u);
        EXPECT_EQ(statOf(DocumentHandOver::shareCopyFolder()).st_mode & 0777, 0700u);
        // Nothing else is left in the folder: no half-written file of the worker.
        EXPECT_EQ(QDir(DocumentHandOver::shareCopyFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

// The copies of one hand-over go at the next one, and when the hand-over says it is done; a stored file that is
// not there is said, and nothing is made.
TEST_F(ShareCopyTest, CopiesAreRemovedAfterwards) {
    const QString first = storedFile(QStringLiteral("1.pdf"), QByteArray("%PDF-1.4 first"));
    const QString second = storedFile(QStringLiteral("2.pdf"), QByteArray("%PDF-1.4 second"));
    for (const bool linksDisabled : {false, true}) {
        SCOPED_TRACE(linksDisabled ? "copy" : "link");
        DocumentHandOver::setShareCopyLinksDisabled(linksDisabled);
        const Made one = make(first, QStringLiteral("One"));
        ASSERT_FALSE(one.error.has_value());
        const Made two = make(second, QStringLiteral("Two"));
        ASSERT_FALSE(two.error.has_value());
        EXPECT_FALSE(QFileInfo::exists(one.copy)) << "the last hand-over's copy goes";
        EXPECT_TRUE(QFileInfo::exists(two.copy));
        DocumentHandOver::removeShareCopies();
        EXPECT_FALSE(QFileInfo::exists(two.copy));
        EXPECT_TRUE(QFileInfo(first).isFile()) << "the stored files stay";
        EXPECT_TRUE(QFileInfo(second).isFile());
        EXPECT_EQ(statOf(first).st_nlink, nlink_t(1));
    }
    const Made missing =
        make(QDir(core::Container::documentsPath()).filePath(QStringLiteral("gone.pdf")), QStringLiteral("Gone"));
    EXPECT_TRUE(missing.error.has_value());
    EXPECT_TRUE(missing.copy.isEmpty());
}

// The name is the title and the stored file's extension, without separators, the characters programs read
// specially, control characters and a leading "-" or "."; at most 255 bytes, the extension kept.
TEST(ShareCopyNames, TheNameIsCleanedAndBounded) {
    struct Case {
        const char* title;
        const char* extension;
        const char* name;
    };
    const Case cases[] = {
        {"a/b\\c?d%e*f|g\"h<i>j:k l", "pdf", "abcdefghijkl.pdf"},
        {"Preisliste 2024", "png", "Preisliste2024.png"},
        {"../../etc/passwd", "pdf", "etcpasswd.pdf"},
        {"-rf", "pdf", "rf.pdf"},
        {".hidden", "pdf", "hidden.pdf"},
        {"tab\there\nnew", "txt", "tab_here_new.txt"},
        {"", "pdf", "attachment.pdf"},
        {"..", "pdf", "attachment.pdf"},
        {"Katalog", "", "Katalog"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(DocumentHandOver::shareCopyName(QString::fromUtf8(c.title), QString::fromUtf8(c.extension)),
                  QString::fromUtf8(c.name));
    }
    const QString longName = DocumentHandOver::shareCopyName(QString(400, QChar(0x00E4)), QStringLiteral("pdf"));
    EXPECT_LE(longName.toUtf8().size(), 255);
    EXPECT_TRUE(longName.endsWith(QStringLiteral(".pdf")));
    EXPECT_FALSE(longName.contains(QLatin1Char('/')));
}

}  // namespace
