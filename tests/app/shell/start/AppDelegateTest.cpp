#include "QVPDFKit/QVPDFWebsiteViewController.h"
#include "QVRedlining/QVPDFExporter.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/files/DocumentConversion.h"
#include "app/foundation/locale/LocaleListSource.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/sharing/DocumentHandOver.h"
#include "app/shell/start/AppDelegate.h"
#include "app/shell/start/CustWindow.h"
#include "platform/core/Container.h"
#include "platform/core/Dispatch.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/device/ApplicationLifecycle.h"
#include "platform/device/DocumentConverter.h"
#include "platform/device/MailComposeController.h"
#include "platform/log/Log.h"
#include "platform/log/RollingFileSink.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class AppDelegateTest : public ::testing::TestWithParam<Idiom> {
protected:
    void TearDown() override {
        logging::setSinks({});
        core::UserDefaults::setStandardPath({});
    }
    QTemporaryDir m_dir;
};

TEST_P(AppDelegateTest, StartUpMakesThePrivateContainerLogsIntoItAndShowsTheWindow) {
    LaunchOptions options;
    options.idiom = GetParam();
    options.dataDir = m_dir.filePath(QStringLiteral("container"));
    AppDelegate delegate(options);
    ASSERT_FALSE(delegate.applicationDidFinishLaunching().has_value());

    for (const char* folder : {"", "Documents", "tmp", "Library", "Library/Logs"}) {
        const QFileInfo info(QDir(options.dataDir).filePath(QString::fromLatin1(folder)));
        ASSERT_TRUE(info.isDir()) << folder;
        EXPECT_EQ(info.permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser) << folder;
    }

    logging::flush();
    const QStringList logFiles = delegate.fileLogger()->logFiles();
    ASSERT_EQ(logFiles.size(), 1);
    EXPECT_TRUE(logFiles.first().startsWith(QDir(options.dataDir).filePath(QStringLiteral("Library/Logs/"))));
    const QString log = testsupport::readTextFile(logFiles.first());
    EXPECT_TRUE(log.contains(QStringLiteral("[I][AppDelegate applicationDidFinishLaunching][Line ")))
        << log.toStdString();

    // The record store is open in the container and is the app's default store.
    ASSERT_NE(store::Store::defaultStore(), nullptr);
    EXPECT_EQ(store::Store::defaultStore()->path(),
              QDir(options.dataDir).filePath(QStringLiteral("Library/Database.sqlite")));

    // The one-shot migrations ran before the window opened and remember it for the next start.
    for (const char* flag :
         {"REDLINING_MIGRATION_DONE", "FILECATEGORY_MIGRATION_DONE", "DUPLICATE_FILES_MIGRATION_DONE",
          "RESET_TIMESTAMPS_v2.6.8", "FILES_WITHOUT_CATEGORY_MIGRATION_DONE", "FIX_DUPLICATE_LOCALES_DONE"}) {
        EXPECT_TRUE(core::UserDefaults::standard().boolValue(QString::fromLatin1(flag))) << flag;
    }

    ASSERT_NE(delegate.window(), nullptr);
    EXPECT_TRUE(delegate.window()->isVisible());
    EXPECT_EQ(delegate.window()->size(), options.screenSize());

    // The locale list comes from the REST client, not from the stand-in that fails every request.
    const std::shared_ptr<LocaleListSource> wired = LocaleListSource::shared();
    LocaleListSource::setShared(nullptr);
    EXPECT_NE(wired, LocaleListSource::shared());
}

// Share copies handed to other programs by the last run, and one it left half removed, are gone after the start.
TEST_P(AppDelegateTest, StartUpEmptiesTheFolderOfShareCopies) {
    LaunchOptions options;
    options.idiom = GetParam();
    options.dataDir = m_dir.filePath(QStringLiteral("container"));
    const QString folder = QDir(options.dataDir).filePath(QStringLiteral("tmp/share"));
    for (const char* name : {"Pricelist.pdf", ".removing/6f2c"}) {
        ASSERT_TRUE(testsupport::writeFile(QDir(folder).filePath(QString::fromLatin1(name)), "%PDF-1.4 left"));
    }
    AppDelegate delegate(options);
    ASSERT_FALSE(delegate.applicationDidFinishLaunching().has_value());
    ASSERT_EQ(DocumentHandOver::shareCopyFolder(), folder);
    DocumentHandOver::waitForCopies();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{});
    EXPECT_EQ(QDir(folder + QStringLiteral("/.removing")).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// A run cut short (killed) left a log export's working folder, the attachment it wrote for the mail program, the work
// of a conversion and a background conversion not done: the start removes the first three and converts again.
TEST_P(AppDelegateTest, StartUpRemovesWhatACutRunLeftAndConvertsAgain) {
    LaunchOptions options;
    options.idiom = GetParam();
    options.dataDir = m_dir.filePath(QStringLiteral("container"));
    const QDir tmp(QDir(options.dataDir).filePath(QStringLiteral("tmp")));
    const QStringList leftovers{
        QStringLiteral("LogExport-x1Y2z3/log/info.txt"), QStringLiteral("LogExport-x1Y2z3/log.zip"),
        QStringLiteral("MailAttachments/4be1c0/log.zip"), QStringLiteral("conversion/job/out/document.pdf")};
    for (const QString& name : leftovers) {
        ASSERT_TRUE(testsupport::writeFile(tmp.filePath(name), "left"));
    }
    // The last run queued a conversion and ended before it was done; its stand-in converter takes a minute.
    ASSERT_FALSE(core::Container::setUp(options.dataDir).has_value());
    const QString stored = QDir(options.dataDir).filePath(QStringLiteral("Documents/1001/note.rtf"));
    ASSERT_TRUE(testsupport::writeFile(stored, "{\\rtf1 a note}"));
    const QString standIn = m_dir.filePath(QStringLiteral("stand-in-converter"));
    ASSERT_TRUE(testsupport::writeFile(standIn, "#!/bin/sh\nexec sleep 60\n"));
    QFile::setPermissions(standIn, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    DocumentConversion& conversion = DocumentConversion::sharedInstance();
    conversion.converter().setProgram(standIn);
    conversion.convertInBackground(stored, QStringLiteral("rtf"));
    conversion.cancelAll();
    ASSERT_TRUE(testsupport::spinUntil([&] { return conversion.isIdle(); }));

    AppDelegate delegate(options);
    ASSERT_FALSE(delegate.applicationDidFinishLaunching().has_value());
    // Queued again by the start.
    EXPECT_EQ(conversion.pendingCount(), 1U);
    device::MailComposeController::waitForAttachments();
    for (const QString& name : leftovers) {
        EXPECT_FALSE(QFileInfo::exists(tmp.filePath(name))) << qPrintable(name);
    }
    EXPECT_EQ(tmp.entryList({QStringLiteral("LogExport-*")}, QDir::Dirs | QDir::Hidden), QStringList{});
    conversion.cancelAll();
    EXPECT_TRUE(testsupport::spinUntil([&] { return conversion.isIdle(); }));
    conversion.converter().setProgram(device::DocumentConverter::findProgram());
}

// The app-store hosts that the deployment names are the ones at which the in-app browser hands a link to the desktop;
// a deployment without them names none.
TEST_P(AppDelegateTest, TheBrowserHandsOverLinksToTheAppStoresTheDeploymentNames) {
    struct Case {
        const char* name;
        QVariantMap keys;
        QStringList hosts;
    };
    const Case cases[] = {
        {"two stores",
         {{QStringLiteral("AppStoreHosts"),
           QVariantList{QStringLiteral("apps.example.com"), 7, QStringLiteral("store.example.org")}}},
         {QStringLiteral("apps.example.com"), QStringLiteral("store.example.org")}},
        {"none named", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVPDFWebsiteViewController::setAppStoreHosts({QStringLiteral("left.over")});
        QVariantMap deployment{{QStringLiteral("CMSURL"), QStringLiteral("http://127.0.0.1:9")},
                               {QStringLiteral("LoginSecret"), QStringLiteral("secret-made-here")}};
        deployment.insert(c.keys);
        const QString run = QString::number(&c - cases);
        const QString path = m_dir.filePath(QStringLiteral("AppSettings-%1.plist").arg(run));
        ASSERT_TRUE(propertylist::writeFile(path, deployment));
        LaunchOptions options;
        options.idiom = GetParam();
        options.dataDir = m_dir.filePath(QStringLiteral("container-%1").arg(run));
        options.deploymentPath = path;
        {
            AppDelegate delegate(options);
            ASSERT_FALSE(delegate.applicationDidFinishLaunching().has_value());
            EXPECT_EQ(QVPDFWebsiteViewController::appStoreHosts(), c.hosts);
        }
    }
    QVPDFWebsiteViewController::setAppStoreHosts({});
    AppSettings::setDeploymentPath({});
}

INSTANTIATE_TEST_SUITE_P(Idioms, AppDelegateTest, ::testing::Values(Idiom::Tablet, Idiom::Phone));

// The app quits while a PDF export runs: its event loop has ended, so the export's calls to the main thread would
// never be answered and the end of the process would wait for the export for ever. The quit cancels it: the pool
// empties without the main thread's help, no block is called and no file is left behind.
TEST(AppDelegate, AnExportRunningWhenTheAppQuitsIsCancelledSoTheQuitNeverWaits) {
    QTemporaryDir dir;
    LaunchOptions options;
    options.dataDir = dir.filePath(QStringLiteral("container"));
    AppDelegate delegate(options);
    ASSERT_FALSE(delegate.applicationDidFinishLaunching().has_value());
    const QString source = dir.filePath(QStringLiteral("source.pdf"));
    {
        QPdfWriter writer(source);
        QPainter painter(&writer);
        for (int page = 1; page <= 6; ++page) {
            if (page > 1) {
                writer.newPage();
            }
            painter.drawText(QPointF(100, 100), QStringLiteral("Page %1").arg(page));
        }
    }
    const QString output = dir.filePath(QStringLiteral("export.pdf"));
    int calls = 0;
    QVPDFExporter::printRedliningToPDF(
        source, {1, 2, 3, 4, 5, 6}, true, output, [&calls](double) { ++calls; }, [&calls] { ++calls; },
        [&calls](const Error&) { ++calls; });

    // What the application's quit sends; the main thread runs no event loop from here on.
    device::ApplicationLifecycle::shared().terminate();
    EXPECT_TRUE(dispatch::threadPool().waitForDone(60'000)) << "the export still waits for the main thread";
    testsupport::drainMainQueue();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(QFileInfo::exists(output));
    device::ApplicationLifecycle::shared()._reset();
}

// A start in a process that ran the app before, while an import of the last start still runs on a worker and waits
// for the main thread before it saves: the import ends in the store file, and the new start's records take keys
// of their own.
TEST(AppDelegate, ARelaunchLetsAnImportOfTheLastStartSaveAndKeepsItsKeys) {
    QTemporaryDir dir;
    LaunchOptions options;
    options.dataDir = dir.filePath(QStringLiteral("container"));
    auto delegate = std::make_unique<AppDelegate>(options);
    ASSERT_FALSE(delegate->applicationDidFinishLaunching().has_value());

    std::atomic<bool> opened{false};
    std::atomic<bool> saved{false};
    std::atomic<bool> contextGone{false};
    store::Store* first = store::Store::defaultStore();
    std::thread worker([&] {
        std::unique_ptr<store::Context> context = first->newPrivateContext();
        store::records::create<FileCategory>(context.get())->setCmsID(701);
        opened = true;
        dispatch::mainQueue().sync([] {});
        saved = !context->save().has_value();
        context.reset();
        contextGone = true;
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return opened.load(); }));

    delegate.reset();
    delegate = std::make_unique<AppDelegate>(options);
    ASSERT_FALSE(delegate->applicationDidFinishLaunching().has_value());
    EXPECT_TRUE(contextGone.load());
    ASSERT_TRUE(testsupport::spinUntil([&] { return contextGone.load(); }));
    worker.join();
    EXPECT_TRUE(saved.load());

    store::Context& context = store::Store::defaultStore()->mainContext();
    store::records::create<FileCategory>(&context)->setCmsID(702);
    const std::optional<Error> error = context.save();
    EXPECT_FALSE(error.has_value()) << (error ? error->logText().toStdString() : std::string());
    std::vector<qint64> ids;
    for (FileCategory* category : store::records::findAll<FileCategory>()) {
        ids.push_back(category->cmsID().value_or(0));
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<qint64>{701, 702}));
}

TEST(AppDelegate, AContainerThatCannotBeMadeStopsTheStart) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    LaunchOptions options;
    options.dataDir = dir.filePath(QStringLiteral("file/container"));
    AppDelegate delegate(options);
    const auto error = delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(delegate.window(), nullptr);
}

namespace {

int modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

}  // namespace

TEST(AppDelegate, ADataFolderThatIsThereKeepsItsModeAndOneOthersCanWriteToStopsTheStart) {
    struct Case {
        const char* label;
        mode_t mode;
        bool starts;
    };
    const Case cases[] = {
        {"ownFolderReadableByAll", 0755, true},
        {"sharedScratchFolder", 01777, false},
        {"writableByAll", 0777, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.mode), 0);
        LaunchOptions options;
        options.dataDir = folder;
        {
            AppDelegate delegate(options);
            const auto error = delegate.applicationDidFinishLaunching();
            EXPECT_EQ(!error.has_value(), c.starts);
            if (error) {
                EXPECT_TRUE(error->logText().contains(folder)) << error->logText().toStdString();
                EXPECT_TRUE(error->logText().contains(QStringLiteral("other users"))) << error->logText().toStdString();
                EXPECT_EQ(delegate.window(), nullptr);
                EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Library")));
            }
        }
        EXPECT_EQ(modeOf(folder), int(c.mode));
        logging::setSinks({});
        core::UserDefaults::setStandardPath({});
        store::Store::cleanUp();
    }
}

TEST(AppDelegate, TheAppExitsWithAMessageWhenItRefusesTheDataFolder) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("scratch"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    QProcess app;
    app.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    app.start(buildpaths::app(), {QStringLiteral("--data-dir"), folder});
    ASSERT_TRUE(app.waitForFinished(60000)) << app.errorString().toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 1);
    const QString message = QString::fromLocal8Bit(app.readAllStandardError());
    EXPECT_TRUE(message.contains(QStringLiteral("folioro: ")) && message.contains(folder) &&
                message.contains(QStringLiteral("other users")))
        << message.toStdString();
    EXPECT_EQ(modeOf(folder), 01777);
}
