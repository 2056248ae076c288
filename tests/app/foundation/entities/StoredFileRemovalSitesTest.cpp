// Every place in the app that removes a file, with why it may: a file a record names is removed only after the
// save that lets it go (store::Context::runAfterSave, storedfiles::removeAfterSave). A removal added anywhere fails
// this test until it is listed here, so that its author decides which kind it is.
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <map>

namespace removalsites {
namespace {

// One entry per file under app/ that holds removal calls; the test compares both fields against
// what the scan finds.
struct Site {
    // Must equal the exact number of pattern matches in that file, so adding or dropping a single
    // call breaks the test.
    int removals;
    // Only printed in the failure message when the count changes, so whoever edits the file sees
    // the old reasoning.
    const char* why;
};

// By file under app/: how many removal calls it holds, and why each is sound.
const std::map<QString, Site> kSites = {
    {QStringLiteral("backend/FileDownloadOperation.cpp"),
     {9,
      "partial and cut transfers (no record names them); the previous copy in tmp after the save that names the "
      "new one; a shown copy released after the record moved on; a part whose record is gone"}},
    {QStringLiteral("viewer/FileOpener.cpp"),
     {5,
      "failed or empty fetches not yet recorded; a fetch whose record is gone; a broken copy after the save that "
      "drops it"}},
    {QStringLiteral("viewer/PDFExportPopover.cpp"), {3, "exported pages no record keeps"}},
    {QStringLiteral("viewer/PDFExportViewController.cpp"), {1, "an export cancelled before any record names it"}},
    {QStringLiteral("viewer/PDFViewController.cpp"), {1, "the drawing file restored to its state before the covers"}},
    {QStringLiteral("shell/library/CoverDownloader.cpp"),
     {3, "a cover download that failed, is no image, or whose record is gone: not yet recorded"}},
    {QStringLiteral("foundation/migrations/RedliningMigration.cpp"),
     {1, "an old drawing file once its copy is written"}},
    {QStringLiteral("foundation/files/DocumentConversion.cpp"),
     {6,
      "converted copies of older versions and failed conversions; half-written copies a cut run left; the list of "
      "pending conversions once it is empty; no record names any of them"}},
    {QStringLiteral("foundation/files/DocumentConversion.h"), {1, "the declaration"}},
    {QStringLiteral("foundation/files/QVProtectedFileManager.cpp"), {4, "the file manager's own removal calls"}},
    {QStringLiteral("foundation/files/QVProtectedFileManager.h"), {2, "the declarations"}},
    {QStringLiteral("foundation/entities/FileDeletion.cpp"),
     {3,
      "a document's copy and converted copies, inside the step that waits for the save; the per-file folder of "
      "a document no user has"}},
    {QStringLiteral("foundation/entities/StoredFileDeletion.cpp"),
     {4, "the helpers: removeAfterSave waits for the save"}},
    {QStringLiteral("foundation/entities/StoredFileDeletion.h"), {2, "the declarations"}},
    {QStringLiteral("sharing/DocumentHandOver.cpp"), {2, "share copies handed to other apps; no record names them"}},
    {QStringLiteral("sharing/LinkBasketManager.cpp"), {1, "an export a phone cannot keep, before any record names it"}},
    {QStringLiteral("sharing/LogExporter.cpp"), {5, "log exports and their zip, and the folders a cut export left"}},
};

TEST(StoredFileRemovalSites, EveryRemovalOfAFileInTheAppIsListed) {
    // Keys in kSites are relative to this folder, with forward slashes, such as
    // "viewer/FileOpener.cpp".
    const QDir app(QDir(buildpaths::sourceDir()).filePath(QStringLiteral("app")));
    // Stops early with the path printed; otherwise a wrong source folder would show up only as
    // every listed entry failing further down.
    ASSERT_TRUE(app.exists()) << app.path().toStdString();
    // Matches plain text, so a call inside a comment or a string counts too, and so does a
    // declaration in a header. That is why the .h files are listed with "the declarations".
    const QRegularExpression removal(
        QStringLiteral(R"(QFile::remove\(|\.remove\(\)|removeIfPresent\(|removeRecursively\(|removeConvertedCopies\(|)"
                       R"(removeProtectedSubdirectory\(|removeProtectedFileFromDirectory\(|std::remove\()"));
    std::map<QString, int> found;
    // Only .cpp and .h files are scanned, in every subfolder; a removal in any other kind of file
    // goes unseen.
    QDirIterator it(app.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        int count = 0;
        // globalMatch yields non-overlapping matches, so each call site counts once. For example,
        // QFile::remove(path) matches only the first alternative, because .remove\(\) needs an
        // empty argument list.
        for (auto match = removal.globalMatch(testsupport::readTextFile(path)); match.hasNext(); match.next()) {
            ++count;
        }
        // Files without matches stay out of found, which lets the last loop tell that a listed
        // file removes nothing.
        if (count > 0) {
            found[app.relativeFilePath(path)] = count;
        }
    }
    for (const auto& [file, count] : found) {
        const auto listed = kSites.find(file);
        // An unlisted file fails with guidance but does not stop the scan, so a single run reports
        // every new file.
        if (listed == kSites.end()) {
            ADD_FAILURE() << file.toStdString() << " removes files (" << count
                          << "): a file a record names must wait for the save that lets it go "
                             "(storedfiles::removeAfterSave, store::Context::runAfterSave); then list it here";
            // With no entry there is no listed count to compare against.
            continue;
        }
        // For example, a sixth match in viewer/FileOpener.cpp, which is listed with 5, fails here
        // and prints the old reason.
        EXPECT_EQ(count, listed->second.removals)
            << file.toStdString()
            << ": the removals changed; check the new one and update the list (was: " << listed->second.why << ")";
    }
    // The reverse check catches a listed file that was renamed, moved, or lost all its removal
    // calls, so stale entries cannot build up.
    for (const auto& [file, site] : kSites) {
        EXPECT_TRUE(found.contains(file)) << file.toStdString() << " is listed but removes nothing any more";
    }
}

}  // namespace
}  // namespace removalsites
