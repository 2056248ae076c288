/*
 * Checks where the redlining object manager keeps its drawing files and how it reads them. It
 * checks that the save folder is a "redlining" folder under the container's documents path, that
 * only asking for a file path creates that folder, how a PDF id becomes a sanitised file name, and
 * which archive contents count as drawings. Each test sets up a container in its own temporary
 * folder before it uses the manager's singleton, so folders and files from one test never reach
 * the next. The name and archive checks are parameterised tests whose cases carry a label that
 * gtest uses as the test name.
 */
#include "QVRedlining/QVRedliningObjectManager.h"
#include "platform/core/Container.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/PropertyList.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

// Fixture shared by all three suites in this file; the name and archive fixtures derive from it,
// so each of their cases gets the same fresh container.
class RedliningPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        // Container::setUp answers an optional error, so an engaged optional means the container
        // could not be made.
        ASSERT_FALSE(core::Container::setUp(m_folder.filePath(QStringLiteral("container"))).has_value());
    }

    QString documents() const { return core::Container::documentsPath(); }
    // Expected folder, built from the documents path independently of the manager so the tests
    // compare against their own value.
    QString base() const { return QDir(documents()).filePath(QStringLiteral("redlining")); }
    QVRedliningObjectManager& manager() { return QVRedliningObjectManager::getInstance(); }

    QTemporaryDir m_folder;
};

TEST_F(RedliningPathTest, TheBaseFolderIsInDocumentsAndOnlyTheFilePathCreatesIt) {
    EXPECT_EQ(&manager(), &QVRedliningObjectManager::getInstance());
    EXPECT_EQ(manager().redliningSaveBasePath(), base());
    // Asking for the base path alone must not create the folder.
    EXPECT_FALSE(QFileInfo::exists(base()));

    const QString path = manager().redliningSavePathForPdfId(QStringLiteral("42_user1"));
    EXPECT_EQ(path, QDir(base()).filePath(QStringLiteral("42_user1.redlining.plist")));
    EXPECT_TRUE(QFileInfo(base()).isDir());
    // Masks the group and other read bits; an empty mask means the folder is readable by its owner
    // alone.
    EXPECT_EQ(QFileInfo(base()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // Only the folder is made: the file itself appears only once something writes it.
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(RedliningPathTest, AFolderThatCannotBeMadeStillGivesThePath) {
    // A plain file where the folder belongs: creating the folder fails, the path comes back all the same.
    ASSERT_TRUE(testsupport::writeFile(base(), "in the way"));
    EXPECT_EQ(manager().redliningSavePathForPdfId(QStringLiteral("7_bob")),
              QDir(base()).filePath(QStringLiteral("7_bob.redlining.plist")));
}

TEST_F(RedliningPathTest, AnEmptyIdHasNoFile) {
    // An empty id answers an empty path instead of a file named only by the suffix.
    EXPECT_TRUE(manager().redliningSavePathForPdfId(QString()).isEmpty());
}

// One naming case: `label` names the generated test, `id` goes in and `fileName` is the expected
// last path component.
struct NameCase {
    std::string label;
    QString id;
    QString fileName;
};

// Lets gtest print a case by its label in failure messages instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const NameCase& test) {
    return out << test.label;
}

class RedliningNameTest : public RedliningPathTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(RedliningNameTest, TheFileNameIsSanitisedAndStaysInTheFolder) {
    const NameCase& test = GetParam();
    const QString path = manager().redliningSavePathForPdfId(test.id);
    EXPECT_EQ(QFileInfo(path).fileName(), test.fileName);
    // Comparing absolute paths proves that no id, even one with "..", leads outside the base
    // folder.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(base()).absoluteFilePath());
}

INSTANTIATE_TEST_SUITE_P(
    Ids, RedliningNameTest,
    ::testing::Values(
        NameCase{"plain", QStringLiteral("42_user1"), QStringLiteral("42_user1.redlining.plist")},
        NameCase{"copy", QStringLiteral("aB3-x._42_u"), QStringLiteral("aB3-x._42_u.redlining.plist")},
        NameCase{"slash", QStringLiteral("42_a/b"), QStringLiteral("42_a%2Fb.redlining.plist")},
        NameCase{"parent", QStringLiteral("42_../../etc"), QStringLiteral("42_..%2F..%2Fetc.redlining.plist")},
        NameCase{"dotdot", QStringLiteral(".."), QStringLiteral("%2E..redlining.plist")},
        NameCase{"leadingDot", QStringLiteral(".hidden_1"), QStringLiteral("%2Ehidden_1.redlining.plist")},
        NameCase{"nonAscii", QStringLiteral("42_J\u00FCrgen"), QStringLiteral("42_J%C3%BCrgen.redlining.plist")},
        NameCase{"percentAndSpace", QStringLiteral("42_50% a"), QStringLiteral("42_50%25%20a.redlining.plist")},
        NameCase{"backslash", QStringLiteral("42_a\\b"), QStringLiteral("42_a%5Cb.redlining.plist")}),
    [](const ::testing::TestParamInfo<NameCase>& named) { return named.param.label; });

// One archive case: `label` names the test, `write` fills the file and `hasDrawings` is what
// pdfHasRedlining must answer.
struct ArchiveCase {
    std::string label;
    // Writes the drawing file at `path`; empty for none.
    std::function<void(const QString& path)> write;
    bool hasDrawings;
};

std::ostream& operator<<(std::ostream& out, const ArchiveCase& test) {
    return out << test.label;
}

class RedliningArchiveTest : public RedliningPathTest, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(RedliningArchiveTest, DrawingsArePresentWhenTheArchiveHoldsAnEntry) {
    const ArchiveCase& test = GetParam();
    const QString id = QStringLiteral("9_carol");
    // The "missing" case has no writer, so no file exists for the id.
    if (test.write) {
        test.write(manager().redliningSavePathForPdfId(id));
    }
    EXPECT_EQ(QVRedliningObjectManager::pdfHasRedlining(id), test.hasDrawings);
}

TEST_P(RedliningArchiveTest, TheBytesOfAFileReadAsTheFileDoes) {
    const ArchiveCase& test = GetParam();
    // Without a file there are no bytes to compare, so the case passes trivially.
    if (!test.write) {
        return;
    }
    const QString id = QStringLiteral("9_dave");
    const QString path = manager().redliningSavePathForPdfId(id);
    test.write(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Both readers must agree: present or absent together, the same pages and the same number of
    // objects on each page.
    const std::optional<QVRedliningObjectManager::PageMap> fromBytes =
        QVRedliningObjectManager::drawingsFromData(file.readAll());
    const std::optional<QVRedliningObjectManager::PageMap> fromFile =
        QVRedliningObjectManager::loadRedliningForPDFID(id);
    ASSERT_EQ(fromBytes.has_value(), fromFile.has_value());
    if (fromBytes) {
        EXPECT_EQ(fromBytes->size(), fromFile->size());
        for (const auto& [page, list] : *fromFile) {
            ASSERT_TRUE(fromBytes->contains(page)) << page;
            EXPECT_EQ(fromBytes->at(page).size(), list.size()) << page;
        }
    }
}

// An ASSERT inside a void helper returns only from the helper, so a failed write is reported but
// the caller still runs.
void writePlist(const QString& path, const QVariant& value) {
    ASSERT_TRUE(propertylist::writeFile(path, value));
}

void writeArchive(const QString& path, const archive::Value& root) {
    ASSERT_TRUE(archive::writeArchiveFile(path, root));
}

// A keyed archive whose dictionary maps an integer page to a list counts as drawings, even if the
// list is empty. An empty dictionary, a null root, string page keys, a plain property list and
// non-plist bytes do not.
INSTANTIATE_TEST_SUITE_P(
    Files, RedliningArchiveTest,
    ::testing::Values(
        ArchiveCase{"missing", nullptr, false},
        ArchiveCase{"pageWithAnEmptyList",
                    [](const QString& path) {
                        writeArchive(path, archive::Value::dictionary(
                                               {{archive::Value::integer(1), archive::Value::array({})}}));
                    },
                    true},
        ArchiveCase{"noPages", [](const QString& path) { writeArchive(path, archive::Value::dictionary({})); }, false},
        ArchiveCase{"nullRoot", [](const QString& path) { writeArchive(path, archive::Value()); }, false},
        ArchiveCase{"pagesAsStrings",
                    [](const QString& path) {
                        writeArchive(path, archive::Value::dictionary(
                                               {{archive::Value::string("1"), archive::Value::array({})}}));
                    },
                    false},
        ArchiveCase{"plainPropertyList",
                    [](const QString& path) {
                        writePlist(path, QVariantMap{{QStringLiteral("1"), QVariantList{QStringLiteral("line")}}});
                    },
                    false},
        ArchiveCase{"garbage",
                    [](const QString& path) { ASSERT_TRUE(testsupport::writeFile(path, "not a property list")); },
                    false}),
    [](const ::testing::TestParamInfo<ArchiveCase>& named) { return named.param.label; });

}  // namespace
