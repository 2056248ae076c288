// The share copy handed to other programs: a link of the stored file where the volume allows (the same file, at any
// size), else a byte-identical copy written by a worker; a cleaned name; a folder only the owner reads (a copy of
// its own too, while a link keeps the stored file's mode); the copy gone once its hand-over is done, at the next
// hand-over or start-up otherwise, its bytes freed by a worker.
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/sharing/DocumentHandOver.h"
#include "platform/core/Container.h"
#include "platform/device/SystemOpener.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/InterfaceTexts.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>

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
        ui::AlertHost::shared().reset();
        DocumentHandOver::setShareCopyLinksDisabled(false);
        DocumentHandOver::setTargetChooser({});
        DocumentHandOver::setRemovalObserver({});
        device::SystemOpener::setLauncher({});
        DocumentHandOver::waitForCopies();
    }

    // The files in the private folder, the copies being removed included.
    static QStringList shareFolderFiles() {
        QStringList files;
        const QDir folder(DocumentHandOver::shareCopyFolder());
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            files << name;
        }
        const QDir removing(folder.filePath(QStringLiteral(".removing")));
        for (const QString& name : removing.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            files << QStringLiteral(".removing/") + name;
        }
        return files;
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
    // The stored file's own mode: a link must leave it as it is.
    ASSERT_TRUE(QFile::setPermissions(
        source, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentHandOver::setShareCopyLinksDisabled(c.linksDisabled);
        DocumentHandOver::removeShareCopies();
        // The removed link's name goes on a worker.
        DocumentHandOver::waitForCopies();
        const nlink_t linksBefore = statOf(source).st_nlink;
        ASSERT_EQ(linksBefore, nlink_t(1));
        const Made made = make(source, QStringLiteral("Price list"));
        ASSERT_FALSE(made.error.has_value()) << made.error->logText().toStdString();
        EXPECT_EQ(made.copy, QDir(DocumentHandOver::shareCopyFolder()).filePath(QStringLiteral("Pricelist.pdf")));
        const struct stat copy = statOf(made.copy);
        const struct stat stored = statOf(source);
        EXPECT_EQ(stored.st_mode & 0777, 0644u) << "the stored file's mode is untouched";
        if (c.linksDisabled) {
            EXPECT_EQ(made.kind, DocumentHandOver::CopyKind::Copy);
            EXPECT_NE(copy.st_ino, stored.st_ino);
            EXPECT_EQ(stored.st_nlink, linksBefore);
            EXPECT_EQ(copy.st_mode & 0777, 0600u);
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
        DocumentHandOver::waitForCopies();
        EXPECT_EQ(shareFolderFiles(), QStringList{});
        EXPECT_TRUE(QFileInfo(first).isFile()) << "the stored files stay";
        EXPECT_TRUE(QFileInfo(second).isFile());
        EXPECT_EQ(statOf(first).st_nlink, nlink_t(1));
    }
    const Made missing =
        make(QDir(core::Container::documentsPath()).filePath(QStringLiteral("gone.pdf")), QStringLiteral("Gone"));
    EXPECT_TRUE(missing.error.has_value());
    EXPECT_TRUE(missing.copy.isEmpty());
}

// The copy leaves the share folder at once; its bytes are freed on a worker, never on the GUI thread (a large copy
// takes long). One copy can go alone; a path outside the share folder is never touched. What a run left in the
// folder (a copy, one half removed) goes with the next removal, as start-up does it.
TEST_F(ShareCopyTest, RemovalLeavesTheFolderAtOnceAndFreesTheBytesOnAWorker) {
    QMutex mutex;
    QStringList removed;
    bool onGuiThread = false;
    QThread* gui = QThread::currentThread();
    DocumentHandOver::setRemovalObserver([&](const QString& path) {
        QMutexLocker lock(&mutex);
        removed << QFileInfo(path).path();
        onGuiThread = onGuiThread || QThread::currentThread() == gui;
    });
    const QString source = storedFile(QStringLiteral("7.pdf"), QByteArray(256 * 1024, 'x'));
    for (const bool linksDisabled : {false, true}) {
        SCOPED_TRACE(linksDisabled ? "copy" : "link");
        DocumentHandOver::setShareCopyLinksDisabled(linksDisabled);
        const Made made = make(source, QStringLiteral("Seven"));
        ASSERT_FALSE(made.error.has_value());
        DocumentHandOver::waitForCopies();
        {
            QMutexLocker lock(&mutex);
            removed.clear();
        }
        DocumentHandOver::removeShareCopy(made.copy);
        EXPECT_FALSE(QFileInfo::exists(made.copy)) << "out of the folder before the call returns";
        DocumentHandOver::waitForCopies();
        EXPECT_EQ(shareFolderFiles(), QStringList{});
        QMutexLocker lock(&mutex);
        EXPECT_EQ(removed.size(), 1);
        EXPECT_FALSE(onGuiThread);
    }
    // Outside the share folder nothing is removed.
    DocumentHandOver::removeShareCopy(source);
    DocumentHandOver::waitForCopies();
    EXPECT_TRUE(QFileInfo(source).isFile());

    // Left by an earlier run: a copy in the folder and one half removed.
    ASSERT_TRUE(QDir().mkpath(QDir(DocumentHandOver::shareCopyFolder()).filePath(QStringLiteral(".removing"))));
    for (const char* name : {"Old.pdf", ".removing/0d1f"}) {
        QFile left(QDir(DocumentHandOver::shareCopyFolder()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write("%PDF-1.4 left");
    }
    DocumentHandOver::removeShareCopies();
    DocumentHandOver::waitForCopies();
    EXPECT_EQ(shareFolderFiles(), QStringList{});
    QMutexLocker lock(&mutex);
    EXPECT_FALSE(onGuiThread);
}

// The share sheet hands over the share copy, never the stored file: "Save a copy…" writes its bytes where the user
// chose, then the copy goes, as it does when the file dialog or the menu is cancelled. Opened in another program it
// stays (nothing says when that program is done with it) until the next hand-over.
TEST_F(ShareCopyTest, TheShareSheetRemovesTheCopyOnceItsHandOverIsDone) {
    const QByteArray bytes = QByteArray("%PDF-1.4\n") + QByteArray(64 * 1024, 'p') + QByteArray("\n%%EOF\n");
    const QString source = storedFile(QStringLiteral("31.pdf"), bytes);
    const QString target = m_folder.filePath(QStringLiteral("saved.pdf"));
    QStringList opened;
    device::SystemOpener::setLauncher([&opened](const QString&, const QStringList& arguments) {
        opened << arguments;
        return true;
    });
    struct Case {
        const char* name;
        const char* button;
        bool chooseTarget;
        bool saved;
        bool copyStays;
    };
    const Case cases[] = {
        {"save a copy", "Save a copy…", true, true, false},
        {"file dialog cancelled", "Save a copy…", false, false, false},
        {"menu cancelled", "Cancel", false, false, false},
        {"open in the default program", "Open in default program", false, false, true},
    };
    QWidget anchor;
    anchor.resize(200, 100);
    anchor.show();
    for (const bool linksDisabled : {false, true}) {
        DocumentHandOver::setShareCopyLinksDisabled(linksDisabled);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(linksDisabled ? "copy: " : "link: ") + c.name);
            QFile::remove(target);
            opened.clear();
            QString suggested;
            DocumentHandOver::setTargetChooser(
                [&](QWidget*, const QString& name, std::function<void(const QString&)> chosen) {
                    suggested = name;
                    chosen(c.chooseTarget ? target : QString());
                });
            DocumentHandOver::presentShareSheet(source, QStringLiteral("Price list: 2027"), &anchor,
                                                QRect(0, 0, 20, 20));
            ASSERT_TRUE(testsupport::spinUntil([] { return !ui::testkit::visibleAlerts().isEmpty(); },
                                               std::chrono::seconds(60)));
            const QString copy =
                QDir(DocumentHandOver::shareCopyFolder()).filePath(QStringLiteral("Pricelist2027.pdf"));
            ASSERT_TRUE(QFileInfo(copy).isFile()) << "the menu offers the share copy";
            ASSERT_TRUE(ui::testkit::pressAlertButton(QString::fromUtf8(c.button)));
            DocumentHandOver::waitForCopies();
            testsupport::drainMainQueue();
            DocumentHandOver::waitForCopies();
            if (c.saved) {
                ASSERT_TRUE(testsupport::spinUntil([&] { return QFileInfo::exists(target); }));
                EXPECT_EQ(suggested, QStringLiteral("Pricelist2027.pdf"));
                QFile saved(target);
                ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
                EXPECT_TRUE(saved.readAll() == bytes) << "byte-identical";
            } else {
                EXPECT_FALSE(QFileInfo::exists(target));
            }
            EXPECT_EQ(opened, c.copyStays ? QStringList{copy} : QStringList{});
            EXPECT_EQ(QFileInfo::exists(copy), c.copyStays);
            if (!c.copyStays) {
                EXPECT_EQ(shareFolderFiles(), QStringList{});
            }
            EXPECT_TRUE(QFileInfo(source).isFile()) << "the stored file stays";
            ui::AlertHost::shared().reset();
        }
        // The copy left for the other program goes with the next hand-over.
        const Made next = make(source, QStringLiteral("Next"));
        ASSERT_FALSE(next.error.has_value());
        DocumentHandOver::waitForCopies();
        EXPECT_EQ(shareFolderFiles(), QStringList{QStringLiteral("Next.pdf")});
    }
}

// The name is the title and the stored file's extension, without separators, the characters programs read
// specially, control characters and a leading "-" or "."; at most 255 bytes, the extension kept.
// A copy that cannot be made, for the share sheet or for a saved copy, is told in the interface language (a country
// without a table of its own reads the English table) with the table's button; the path and the system's words go to
// the log only. Screenshots of each alert at both idioms.
TEST_F(ShareCopyTest, AFailedCopyIsToldInTheInterfaceLanguageWithoutPathOrSystemWords) {
    ui::testkit::useStableRendering();
    ResourceBundle::setDirectory(buildpaths::resources());
    const QString source = storedFile(QStringLiteral("32.pdf"), QByteArray("%PDF-1.4\n%%EOF\n"));
    const QString missing = QDir(core::Container::documentsPath()).filePath(QStringLiteral("gone.pdf"));
    const QString unwritable = m_folder.filePath(QStringLiteral("no such folder/saved.pdf"));
    DocumentHandOver::setShareCopyLinksDisabled(true);
    for (const char* language : {"en", "de", "fr"}) {
        const QHash<QString, QString> texts = testsupport::interfaceTable(QString::fromLatin1(language));
        LanguageSwitcher::setLanguage(QString::fromLatin1(language));
        for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
            // The screen the hand-over starts from, at the idiom's size.
            const QSize size = idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844);
            ui::Device::set(idiom, size);
            ui::Window window;
            window.resize(size);
            auto* screen = new ui::ViewController;
            window.setRootViewController(new ui::NavigationController(screen));
            screen->setTitle(texts.value(QStringLiteral("HIGHLIGHTS")));
            window.show();
            window.makeKey();
            QWidget* anchor = screen->view();
            for (const bool save : {false, true}) {
                const QString shot =
                    QStringLiteral("%1-copy-failed-%2-%3")
                        .arg(save ? QStringLiteral("save") : QStringLiteral("share"),
                             idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone"),
                             QString::fromLatin1(language));
                SCOPED_TRACE(shot.toStdString());
                DocumentHandOver::setTargetChooser(
                    [&](QWidget*, const QString&, std::function<void(const QString&)> chosen) { chosen(unwritable); });
                if (save) {
                    DocumentHandOver::saveCopy(source, QStringLiteral("Saved"), anchor, anchor, {});
                } else {
                    DocumentHandOver::presentShareSheet(missing, QStringLiteral("Gone"), anchor, QRect(0, 0, 20, 20));
                }
                ASSERT_TRUE(testsupport::spinUntil([] { return !ui::testkit::visibleAlerts().isEmpty(); },
                                                   std::chrono::seconds(60)));
                const std::shared_ptr<ui::AlertController> alert = ui::AlertHost::shared().currentAlert();
                ASSERT_TRUE(alert);
                EXPECT_EQ(alert->title(), texts.value(QStringLiteral("ERROR")));
                EXPECT_EQ(alert->message(),
                          texts.value(QLatin1String(save ? "SAVE_COPY_FAILED" : "SHARE_COPY_FAILED")));
                EXPECT_FALSE(alert->message().contains(QStringLiteral(".pdf")));
                const QStringList faults = testsupport::languageFaults(&window, QString::fromLatin1(language));
                EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
                EXPECT_FALSE(ui::testkit::grabPng(&window, shot).isEmpty());
                EXPECT_TRUE(ui::testkit::pressAlertButton(texts.value(QStringLiteral("OK"))));
                DocumentHandOver::waitForCopies();
                testsupport::drainMainQueue();
                ui::AlertHost::shared().reset();
            }
        }
    }
    ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
    ResourceBundle::setDirectory(QString());
}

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
