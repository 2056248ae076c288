/*
 * Checks how Path maps record file paths between a stored form and the current app container, and
 * how it names and creates folders and files inside it. PathTest gives each test a fresh container
 * called "container" inside its own temporary folder, set up before the test runs. Tests that move
 * the container call Container::setUp again, and later Path calls follow the new root. Path
 * functions signal a refused path with an empty string, so the tables compare against QString()
 * for both empty input and refusal.
 */
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/files/Path.h"
#include "platform/core/Container.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

namespace {

// Returns the permission bits of the path, with the 07777 mask keeping setuid, setgid and sticky
// along with rwx, or -1 when stat fails. Since stat follows links, a folder created with 0700
// yields 0700.
int pathPosixMode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Every test works in a container of its own; QTemporaryDir lies under /tmp, which also checks that a
// container there is not mistaken for the container's own "tmp" folder.
class PathTest : public ::testing::Test {
protected:
    // A failed ASSERT here ends the test before its body runs. Container::setUp reports failure by
    // returning a value, so an empty optional means the container is ready.
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        m_root = m_folder.filePath(QStringLiteral("container"));
        ASSERT_FALSE(core::Container::setUp(m_root).has_value());
    }

    // Joins with no separator, so callers pass "/..." for paths inside the root, or "-sibling..."
    // for a path beside it.
    QString inRoot(const char* relative) const { return m_root + QString::fromUtf8(relative); }

    // Deleted with all its contents when the fixture is destroyed, which cleans up the container,
    // links and store after each test.
    QTemporaryDir m_folder;
    QString m_root;
};

TEST_F(PathTest, AbsolutePathReRootsAtDocumentsOrTmp) {
    struct Case {
        QString path;
        QString expected;
    };
    // Re-rooting cuts at the first whole component named Documents or tmp. For example,
    // "/srv/old/Documents/7/tmp/inner.pdf" keeps its inner tmp, while "/tmpfiles/x" and
    // "/MyDocuments/x" match neither name. Duplicate slashes and "." are normalised away, but any
    // ".." gives an empty result, even "/usr/../etc/passwd", which lies outside both folders.
    const Case cases[] = {
        // The stored forms.
        {QStringLiteral("/Documents/123/report_tmp.pdf"), inRoot("/Documents/123/report_tmp.pdf")},
        {QStringLiteral("/tmp/x.png"), inRoot("/tmp/x.png")},
        {QStringLiteral("Documents/123/file.pdf"), inRoot("/Documents/123/file.pdf")},
        {QStringLiteral("tmp/cache/c.png"), inRoot("/tmp/cache/c.png")},
        {QStringLiteral("/Documents"), inRoot("/Documents")},
        {QStringLiteral("/Documents//9/./c.pdf"), inRoot("/Documents/9/c.pdf")},
        // Written by an earlier installation whose container lay elsewhere.
        {QStringLiteral("/home/old/.local/share/folioro/Documents/5/a.pdf"), inRoot("/Documents/5/a.pdf")},
        {QStringLiteral("/srv/old-container/tmp/thumb.png"), inRoot("/tmp/thumb.png")},
        {QStringLiteral("/srv/old/Documents/7/tmp/inner.pdf"), inRoot("/Documents/7/tmp/inner.pdf")},
        // Inside the current container, which itself lies under /tmp.
        {inRoot("/Documents/7/b.pdf"), inRoot("/Documents/7/b.pdf")},
        {inRoot("/tmp/z.bin"), inRoot("/tmp/z.bin")},
        {inRoot("/Documents/3/tmp/y.pdf"), inRoot("/Documents/3/tmp/y.pdf")},
        // Nothing to re-root.
        {QStringLiteral("/usr/share/folioro/logo.png"), QStringLiteral("/usr/share/folioro/logo.png")},
        {QStringLiteral("/tmpfiles/x"), QStringLiteral("/tmpfiles/x")},
        {QStringLiteral("/MyDocuments/x"), QStringLiteral("/MyDocuments/x")},
        {QStringLiteral("relative/other.txt"), QStringLiteral("relative/other.txt")},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QString(), QString()},
        // Refused: a step upwards could leave the container.
        {QStringLiteral("/Documents/../etc/passwd"), QString()},
        {QStringLiteral("Documents/1/../../x"), QString()},
        {QStringLiteral("/tmp/.."), QString()},
        {QStringLiteral("/usr/../etc/passwd"), QString()},
    };
    // SCOPED_TRACE adds the input to any failure message, and comparing std::string gives readable
    // output for QString values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(Path::getAbsolutePath(c.path).toStdString(), c.expected.toStdString());
    }
}

TEST_F(PathTest, ContainedPathOnlyLeadsIntoDocumentsOrTmp) {
    // Sits beside the container inside m_folder, so a link pointing here leads out of the
    // container.
    const QString outside = m_folder.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(inRoot("/Documents/real")));
    // Relative targets resolve from the link's own folder. "../../outside" from
    // container/Documents reaches m_folder/outside, and "real/../../tmp" reaches container/tmp,
    // which is still inside. "loop" points at itself.
    const struct {
        const char* at;
        QString target;
    } links[] = {
        {"/Documents/out", outside},
        {"/Documents/in", inRoot("/Documents/real")},
        {"/Documents/up", QStringLiteral("../../outside")},
        {"/Documents/sideways", QStringLiteral("real/../../tmp")},
        {"/Documents/dangling", QStringLiteral("/nowhere/at/all")},
        {"/Documents/danglingInside", QStringLiteral("missing/entry.pdf")},
        {"/Documents/loop", QStringLiteral("loop")},
        {"/tmp/file", outside + QStringLiteral("/file.txt")},
    };
    // QFile::link creates a symbolic link at the second path pointing to the first. A failure
    // stops the test, since later cases depend on every link existing.
    for (const auto& link : links) {
        ASSERT_TRUE(QFile::link(link.target, inRoot(link.at))) << link.at;
    }
    struct Case {
        QString path;
        QString expected;  // empty: refused
    };
    // Unlike getAbsolutePath, this function also resolves links and refuses anything that is not
    // strictly below Documents or tmp. The bare folders "/Documents" and "/tmp/" are therefore
    // refused. "danglingInside" is accepted because its missing target would still lie in
    // Documents, while "dangling" is refused because its target lies outside.
    const Case cases[] = {
        {QStringLiteral("/Documents/1/a.pdf"), inRoot("/Documents/1/a.pdf")},
        {QStringLiteral("tmp/x.png"), inRoot("/tmp/x.png")},
        {QStringLiteral("/home/old/.local/share/folioro/Documents/5/a.pdf"), inRoot("/Documents/5/a.pdf")},
        {inRoot("/tmp/z.bin"), inRoot("/tmp/z.bin")},
        {QStringLiteral("/Documents/in/x.pdf"), inRoot("/Documents/in/x.pdf")},
        {QStringLiteral("/Documents/sideways/x.pdf"), inRoot("/Documents/sideways/x.pdf")},
        {QStringLiteral("/Documents/danglingInside"), inRoot("/Documents/danglingInside")},
        // Elsewhere on the disk, or taken from the working folder.
        {QStringLiteral("/usr/share/folioro/logo.png"), QString()},
        {QStringLiteral("relative/other.txt"), QString()},
        // The container, but no record's file.
        {inRoot("/Library/Database.sqlite"), QString()},
        {QStringLiteral("/Documents"), QString()},
        {QStringLiteral("/tmp/"), QString()},
        // Out through ".." or a link.
        {QStringLiteral("/Documents/../Library/Database.sqlite"), QString()},
        {QStringLiteral("/Documents/out/file.txt"), QString()},
        {QStringLiteral("/Documents/up/file.txt"), QString()},
        {QStringLiteral("/Documents/dangling"), QString()},
        {QStringLiteral("/Documents/dangling/x"), QString()},
        {QStringLiteral("/Documents/loop/x"), QString()},
        {QStringLiteral("/tmp/file"), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(Path::getContainedPath(c.path).toStdString(), c.expected.toStdString());
    }
}

// The result keeps the alias prefix rather than the resolved m_root. The containment check must
// therefore accept a root that is itself reached through a link.
TEST_F(PathTest, ContainedPathAcceptsAContainerReachedThroughALink) {
    const QString alias = m_folder.filePath(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(m_root, alias));
    ASSERT_FALSE(core::Container::setUp(alias).has_value());
    EXPECT_EQ(Path::getContainedPath(QStringLiteral("/Documents/3/a.pdf")),
              alias + QStringLiteral("/Documents/3/a.pdf"));
}

// The "-sibling" case shares the root as a string prefix but not as a folder, so it comes back
// unchanged. A ".." inside the root is refused with an empty result rather than stripped.
TEST_F(PathTest, RelativePathDropsTheContainer) {
    struct Case {
        QString path;
        QString expected;
    };
    const Case cases[] = {
        {inRoot("/Documents/123/a.pdf"), QStringLiteral("/Documents/123/a.pdf")},
        {inRoot("/tmp/x.png"), QStringLiteral("/tmp/x.png")},
        {inRoot("/Documents/123/report_tmp.pdf"), QStringLiteral("/Documents/123/report_tmp.pdf")},
        {QStringLiteral("/other/place.pdf"), QStringLiteral("/other/place.pdf")},
        {inRoot("-sibling/Documents/a.pdf"), inRoot("-sibling/Documents/a.pdf")},      // not inside the container
        {QStringLiteral("/Documents/1/a.pdf"), QStringLiteral("/Documents/1/a.pdf")},  // already relative
        {inRoot("/Documents/../x"), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(Path::getRelativePath(c.path).toStdString(), c.expected.toStdString());
    }
}

// The relative form is what survives a move. After setUp points at "moved", the same stored string
// resolves under the new root.
TEST_F(PathTest, StoredPathFollowsTheContainerToItsNewPlace) {
    const QString stored = Path::getRelativePath(inRoot("/Documents/42/deck.pdf"));
    ASSERT_EQ(stored, QStringLiteral("/Documents/42/deck.pdf"));

    const QString newRoot = m_folder.filePath(QStringLiteral("moved"));
    ASSERT_FALSE(core::Container::setUp(newRoot).has_value());
    EXPECT_EQ(Path::getAbsolutePath(stored), newRoot + QStringLiteral("/Documents/42/deck.pdf"));
    // An absolute path kept from an old place lands in the new container as well. (An old container under
    // /tmp would be cut at the system's /tmp: the first matching component wins.)
    EXPECT_EQ(Path::getAbsolutePath(QStringLiteral("/home/someone/.local/share/folioro/Documents/42/deck.pdf")),
              newRoot + QStringLiteral("/Documents/42/deck.pdf"));
}

// Spaces are kept, so removing a character between two spaces leaves a double space, as with the
// en dash and the currency signs. Accented letters survive, while control characters such as
// newline and tab are dropped.
TEST(PathFilenameTest, RemovesCharactersUnfitForAttachmentNames) {
    struct Case {
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("a/b\\c?.pdf"), QStringLiteral("abc.pdf")},
        {QStringLiteral("Q3 \u201CFinal\u201D \u2013 v2.pdf"), QStringLiteral("Q3 Final  v2.pdf")},
        {QStringLiteral("50% <off> *now* | #1 @home"), QStringLiteral("50 off now  1 home")},
        {QStringLiteral("Price \u20AC 10 \u00A3 5 \u00A5 3"), QStringLiteral("Price  10  5  3")},
        {QStringLiteral("\u00DCber \u00E9t\u00E9 na\u00EFve"), QStringLiteral("\u00DCber \u00E9t\u00E9 na\u00EFve")},
        {QStringLiteral("line\nbreak\ttab"), QStringLiteral("linebreaktab")},
        {QStringLiteral("plain-name_1.pdf"), QStringLiteral("plain-name_1.pdf")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Path::getFilename(c.text).toStdString(), c.expected.toStdString());
    }
}

// Every character here is a single UTF-16 unit, so size() counts characters and guards the list
// against an accidental edit. Appending "ok" checks that each listed character is removed and
// nothing else is.
TEST(PathFilenameTest, RemovesAllOneHundredAndOneCharacters) {
    const QString all = QString::fromUtf16(
        u"/\\?%*|\"<>'\u00BF\u2260}{][\u00A2\u00B6\u201C\u00A1\u00AB\u2211\u20AC\u00AE\u2020\u03A9\u00A8\u2044"
        u"\u00F8\u03C0\u2022\u00B1\u2018\u00E6\u0153@\u2206\u00BA\u00AA\u00A9\u0192\u2202\u201A\u00E5\u2264\u00A5"
        u"\u2248\u00E7\u221A\u222B~\u00B5\u221E\u2026\u2013\u00BB\u201E\u2030\u00B8\u02DD\u02C7\u00C1\u00DB\u00D8"
        u"\u220F\u00B0\uF8FF\u2019\u00C6\u0152\uFB02\u02C6\u0131\u00D3\u00CC\u00CF\u2122\u00CD\u00C5\u2265\u2021"
        u"\u00D9\u00C7\u25CA\u2039\u203A\u02D8\u02DB\u00F7\u2014\u00AC\u201D#\u00A3\uFB01^\u02DC\u00B7\u00AF\u02D9"
        u"\u02DA");
    ASSERT_EQ(all.size(), 101);
    EXPECT_EQ(Path::getFilename(all + QStringLiteral("ok")), QStringLiteral("ok"));
}

// The folder is named by the decimal ID under Documents and must be created with owner-only
// access. A call when the folder already exists returns the same path.
TEST_F(PathTest, ItemDirectoryIsCreatedPrivate) {
    const QString path = Path::itemDirectoryForCmsID(123);
    EXPECT_EQ(path, inRoot("/Documents/123"));
    ASSERT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(pathPosixMode(path), 0700);
    // A second call finds it.
    EXPECT_EQ(Path::itemDirectoryForCmsID(123), path);
}

// The store lives in m_folder outside the container, so opening it does not touch Documents. A new
// File record has no cmsID yet, which gives an empty path. Setting the ID to 77 both gives the
// path and creates the folder.
TEST_F(PathTest, ItemDirectoryOfAFileRecord) {
    Error error;
    const std::unique_ptr<store::Store> store =
        store::Store::open(m_folder.filePath(QStringLiteral("Database.sqlite")), appModel(), &error);
    ASSERT_NE(store, nullptr) << error.logText().toStdString();
    File* file = store->mainContext().insert<File>();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Path::itemDirectoryForFile(*file), QString());  // no cmsID yet
    file->setCmsID(77);
    EXPECT_EQ(Path::itemDirectoryForFile(*file), inRoot("/Documents/77"));
    EXPECT_TRUE(QFileInfo(inRoot("/Documents/77")).isDir());
}

// A plain file named 9 occupies the folder's place, so mkdir fails while the path is still
// returned. Callers must check the folder exists rather than trust a non-empty result.
TEST_F(PathTest, ItemDirectoryPathIsGivenEvenWhenItCannotBeCreated) {
    // A file where the folder should be makes the creation fail; the path comes back all the same.
    QFile blocker(inRoot("/Documents/9"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(Path::itemDirectoryForCmsID(9), inRoot("/Documents/9"));
    EXPECT_FALSE(QFileInfo(inRoot("/Documents/9")).isDir());
}

// The name is 32 uppercase hex digits plus the extension, and two calls give different names.
// escape() keeps regex metacharacters in the temporary path from being read as pattern syntax.
TEST_F(PathTest, UniqueFileInDirectory) {
    const QString first = Path::uniqueFileInDirectoryPath(inRoot("/tmp"), QStringLiteral("pdf"));
    const QString second = Path::uniqueFileInDirectoryPath(inRoot("/tmp"), QStringLiteral("pdf"));
    EXPECT_NE(first, second);
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(QRegularExpression::escape(inRoot("/tmp/")) +
                                                                         QStringLiteral("[0-9A-F]{32}\\.pdf")));
    EXPECT_TRUE(pattern.match(first).hasMatch()) << first.toStdString();
}

}  // namespace
