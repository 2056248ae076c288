/*
 * Tests the log exporter from start to finish. Each test gets a private container with a store
 * whose rows hold secrets, three log files and two property lists that mix secret and plain
 * values. It runs an export against a stubbed mail-availability check and mail launcher, then
 * checks the stages, the outcome, the mailed zip, the alerts and the working folder. The fixture's
 * SetUp builds the sources, exportLog drives one export and records what each stage exposes, and
 * unpackAttachment writes the attachment and unpacks it with minizip. One test starts this program
 * again as a child process so it can kill an export partway through.
 */
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/sharing/LogExporter.h"
#include "platform/core/Container.h"
#include "platform/core/PropertyList.h"
#include "platform/device/MailComposeController.h"
#include "platform/store/Sqlite.h"
#include "platform/store/Store.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/ViewController.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unzip.h>

#include <atomic>
#include <thread>

using device::MailComposeController;

namespace {

// Values that must never reach the archive, each planted where the app keeps such a value.
const QString kPasswordHash = QStringLiteral("pwhash-5b1e0c77d2a94f31");
// Planted twice: in the first User row's secret column and, nested under Account, in the defaults
// property list.
const QString kUserSecret = QStringLiteral("usersecret-9d3c1a4f8e6b");
// A secret long enough to spill into overflow pages: blanking it frees them, and their bytes must not stay behind.
const QString kLongSecret = QStringLiteral("longsecret-e83a6d19c5f2").repeated(400);
// Stored under LoginSecret in the settings property list.
const QString kAppSecret = QStringLiteral("appsecret-2f7e9c0b5a13");
// Stored under the top-level TOKEN key of the defaults property list.
const QString kServerToken = QStringLiteral("servertoken-c4a81e6d0f27");
// Stored as a ShareLink url; the checks look only for its signature part, so the rest of the link
// may stay in the archive.
const QString kSignedLink = QStringLiteral("https://content.example/share?sig=linksig-71be4c09d2");

// Unpacks every entry of the zip at `zipPath` into `folder`; the entry names in archive order.
QStringList unpack(const QString& zipPath, const QString& folder) {
    QStringList names;
    // If the zip cannot be opened, the list comes back empty; callers that expect entries then
    // fail their size checks instead of crashing.
    unzFile zip = unzOpen64(QFile::encodeName(zipPath).constData());
    if (!zip) {
        return names;
    }
    // The loop stops at the end of the entry list or at the first error minizip reports.
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[512] = {};
        unz_file_info64 info{};
        // If an entry's info cannot be read or the entry cannot be opened, unpacking stops, and
        // only the names finished so far are returned.
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(zip) != UNZ_OK) {
            break;
        }
        QFile out(QDir(folder).filePath(QString::fromUtf8(name)));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        int read = 0;
        // unzReadCurrentFile returns the byte count, 0 at the end of the entry, or a negative
        // error code, so the loop copies in 64 KiB chunks until one of the last two.
        while ((read = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()))) > 0) {
            out.write(buffer.constData(), read);
        }
        // A loop that ends on a negative value means the entry was cut short, so this check tells
        // a read error apart from a clean end.
        EXPECT_EQ(read, 0) << name;
        unzCloseCurrentFile(zip);
        // A name is added only after its entry has been read through, which keeps the list in
        // archive order.
        names << QString::fromUtf8(name);
    }
    unzClose(zip);
    return names;
}

// Fixture that points the app's container at a temporary folder, stubs the mail program and seeds
// every source the exporter reads.
class LogExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        // The container is set up first, because libraryPath and tmpPath, used below and by the
        // exporter, resolve inside it.
        ASSERT_FALSE(core::Container::setUp(m_folder.filePath(QStringLiteral("container"))).has_value());
        ui::AlertHost::shared().reset();
        // Alerts are shown with no widget surface, and the tests read them back through
        // currentAlert.
        ui::AlertHost::shared().setSurfaceProvider([] { return static_cast<QWidget*>(nullptr); });
        // The check reads m_canSend each time it is called, so a test can set it to false before
        // calling exportLog.
        MailComposeController::setAvailabilityCheck([this] { return m_canSend; });
        MailComposeController::setLauncher(
            [this](const QString& program, const QStringList& arguments, MailComposeController::LaunchFinished done) {
                m_launches.append(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
                // Each launch is logged as program plus space-joined arguments and reported back
                // at once as the plain success outcome, which the alert test shows becomes
                // Outcome::Sent.
                done({true, false, 0, {}});
            });
        m_host = std::make_unique<ui::ViewController>();

        const QDir library(core::Container::libraryPath());
        m_storePath = library.filePath(QStringLiteral("Database.sqlite"));
        Error error;
        // Opening the store with the app model comes first, so the User and ShareLink tables exist
        // before the raw inserts below.
        m_store = store::Store::open(m_storePath, appModel(), &error);
        ASSERT_TRUE(m_store) << error.logText().toStdString();
        {
            // The connection is scoped to this block, so it closes before any export reads the
            // file.
            auto connection = store::Connection::open(m_storePath, &error);
            ASSERT_TRUE(connection);
            store::Statement user = connection->prepare(
                QStringLiteral("INSERT INTO \"User\" (\"username\", \"passwordHash\", \"secret\") VALUES (?, ?, ?)"));
            user.bindAll({QStringLiteral("field.agent"), kPasswordHash, kUserSecret});
            ASSERT_TRUE(user.run());
            // Resetting the prepared statement lets it be bound again for the second row.
            user.reset();
            // The second user carries the long secret. It is 400 copies of a 23-character unit, so
            // 9,200 characters, long enough to reach overflow pages.
            user.bindAll({QStringLiteral("other.agent"), kPasswordHash, kLongSecret});
            ASSERT_TRUE(user.run());
            store::Statement link =
                connection->prepare(QStringLiteral("INSERT INTO \"ShareLink\" (\"url\", \"uuid\") VALUES (?, ?)"));
            link.bindAll({kSignedLink, QStringLiteral("link-uuid-1")});
            ASSERT_TRUE(link.run());
        }

        QDir().mkpath(library.filePath(QStringLiteral("Logs")));
        // Three logs, folioro-0.log to folioro-2.log, each holding one line, so the archive must
        // hold three log entries.
        for (int i = 0; i < 3; ++i) {
            const QString log = library.filePath(QStringLiteral("Logs/folioro-%1.log").arg(i));
            ASSERT_TRUE(testsupport::writeBytes(log, QStringLiteral("log line %1\n").arg(i).toUtf8()));
            m_sources.logFiles << log;
        }
        QDir().mkpath(library.filePath(QStringLiteral("Preferences")));
        m_sources.userDefaultsPath = library.filePath(QStringLiteral("Preferences/folioro.plist"));
        // The defaults put one secret at the top level and one a level down, next to lastSync,
        // which has to survive the export unchanged.
        ASSERT_TRUE(propertylist::writeFile(
            m_sources.userDefaultsPath,
            QVariantMap{{QStringLiteral("TOKEN"), kServerToken},
                        {QStringLiteral("lastSync"), QStringLiteral("yesterday")},
                        {QStringLiteral("Account"), QVariantMap{{QStringLiteral("userSecret"), kUserSecret}}}}));
        m_sources.settingsPath = library.filePath(QStringLiteral("settings.plist"));
        // The settings hold a plain LOG list and the LoginSecret value, which must be blanked.
        ASSERT_TRUE(propertylist::writeFile(m_sources.settingsPath,
                                            QVariantMap{{QStringLiteral("LOG"), QVariantList{QStringLiteral("debug")}},
                                                        {QStringLiteral("LoginSecret"), kAppSecret}}));
        m_sources.storePath = m_storePath;
    }

    void TearDown() override {
        // These hooks are static and capture this fixture, so they are cleared before the fixture
        // goes away.
        MailComposeController::setLauncher({});
        MailComposeController::setAvailabilityCheck({});
        m_host.reset();
        m_store.reset();
    }

    // What one export leaves for the checks. Each field is filled at the stage where the exporter
    // exposes it.
    struct Run {
        std::optional<LogExporter::Outcome> outcome;
        QList<LogExporter::Stage> stages;
        QList<MailComposeController::Attachment> attachments;
        QString subject;
        QString workingFolder;
    };

    // Runs one export to its end; the mail program takes the mail.
    Run exportLog() {
        Run run;
        // The working folder is read at Building and the compose controller at Mailing; another
        // test shows workingFolder() is empty once the export completes.
        LogExporter exporter(m_sources);
        exporter.setStageHandler([&run, &exporter](LogExporter::Stage stage) {
            run.stages << stage;
            if (stage == LogExporter::Stage::Building) {
                run.workingFolder = exporter.workingFolder();
            }
            if (stage == LogExporter::Stage::Mailing) {
                run.attachments = exporter.composeController()->attachments();
                run.subject = exporter.composeController()->subject();
            }
        });
        exporter.setCompletion([&run](LogExporter::Outcome outcome) { run.outcome = outcome; });
        exporter.start(m_host.get());
        // Waits for the completion call and then drains the main queue, so work queued after the
        // completion has run before the caller checks files or alerts.
        EXPECT_TRUE(testsupport::spinUntil([&run] { return run.outcome.has_value(); }));
        testsupport::drainMainQueue();
        return run;
    }

    // Unpacks the run's one attachment; the entry names.
    QStringList unpackAttachment(const Run& run) {
        // Exactly one attachment is expected, named log.zip and typed application/zip. Any other
        // count gives an empty list, so the caller's checks fail.
        EXPECT_EQ(run.attachments.size(), 1);
        if (run.attachments.size() != 1) {
            return {};
        }
        EXPECT_EQ(run.attachments[0].fileName, QStringLiteral("log.zip"));
        EXPECT_EQ(run.attachments[0].mimeType, QStringLiteral("application/zip"));
        const QString zipPath = m_folder.filePath(QStringLiteral("attachment.zip"));
        EXPECT_TRUE(testsupport::writeBytes(zipPath, run.attachments[0].data));
        m_unpacked = m_folder.filePath(QStringLiteral("unpacked"));
        // The unpack folder is emptied on every call, so tests that export several times in a loop
        // never see the previous run's files.
        QDir(m_unpacked).removeRecursively();
        QDir().mkpath(m_unpacked);
        return unpack(zipPath, m_unpacked);
    }

    QTemporaryDir m_folder;
    bool m_canSend = true;
    // One entry per launch of the mail program, as program and arguments joined by spaces.
    QStringList m_launches;
    std::unique_ptr<ui::ViewController> m_host;
    std::unique_ptr<store::Store> m_store;
    QString m_storePath;
    LogExporter::Sources m_sources;
    QString m_unpacked;
};

TEST_F(LogExporterTest, MailCarriesOneZipOfLogsSnapshotDefaultsSettingsAndInfo) {
    // With every source present and the default launcher, the export passes through Building,
    // Mailing and Finished exactly once and launches once.
    const Run run = exportLog();
    ASSERT_EQ(run.outcome, LogExporter::Outcome::Sent);
    EXPECT_EQ(run.subject, QStringLiteral("Folioro Debug Log"));
    EXPECT_EQ(m_launches.size(), 1);
    EXPECT_EQ(run.stages, (QList<LogExporter::Stage>{LogExporter::Stage::Building, LogExporter::Stage::Mailing,
                                                     LogExporter::Stage::Finished}));
    QStringList names = unpackAttachment(run);
    names.sort();
    // Seven entries: three logs, the store snapshot, the defaults and settings lists, and
    // info.txt, with each source file keeping its own name.
    EXPECT_EQ(names, (QStringList{"Database.sqlite", "folioro-0.log", "folioro-1.log", "folioro-2.log", "folioro.plist",
                                  "info.txt", "settings.plist"}));
    const QString info = testsupport::readTextFile(QDir(m_unpacked).filePath(QStringLiteral("info.txt")));
    // info.txt opens with the device section, and the application section follows after one blank
    // line.
    EXPECT_TRUE(info.startsWith(QStringLiteral("Device Infos:\nTyp: "))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("\n\nApplication Infos:\nBundle-Name: "))) << info.toStdString();
    // With no source missing, info.txt has no line about missing items; the test for missing items
    // checks the lines written when something is absent.
    EXPECT_FALSE(info.contains(QStringLiteral("Missing"))) << info.toStdString();
    // The values that are no secret survive.
    const auto defaults = propertylist::readFile(QDir(m_unpacked).filePath(QStringLiteral("folioro.plist")));
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->toMap().value(QStringLiteral("lastSync")).toString(), QStringLiteral("yesterday"));
}

TEST_F(LogExporterTest, UnpackedArchiveHoldsNoPasswordTokenOrSecret) {
    const Run run = exportLog();
    ASSERT_EQ(run.outcome, LogExporter::Outcome::Sent);
    const QStringList names = unpackAttachment(run);
    ASSERT_FALSE(names.isEmpty());
    // Every unpacked file is searched byte by byte for every secret. One 23-character unit of the
    // long secret is enough, so a leftover fragment of any overflow page is also caught.
    for (const QString& name : names) {
        const QByteArray bytes = testsupport::readBytes(QDir(m_unpacked).filePath(name));
        for (const QString& secret :
             {kPasswordHash, kUserSecret, kAppSecret, kServerToken, QStringLiteral("linksig-71be4c09d2"),
              QStringLiteral("longsecret-e83a6d19c5f2")}) {
            EXPECT_FALSE(bytes.contains(secret.toUtf8())) << name.toStdString() << " holds " << secret.toStdString();
        }
    }
    // The rows themselves are still there, with their secrets blanked.
    Error error;
    // Opens the unpacked snapshot on its own, apart from the live store the fixture keeps open.
    auto snapshot = store::Connection::open(QDir(m_unpacked).filePath(QStringLiteral("Database.sqlite")), &error);
    ASSERT_TRUE(snapshot);
    store::Statement user = snapshot->prepare(
        QStringLiteral("SELECT \"username\", \"passwordHash\", \"secret\" FROM \"User\" ORDER BY \"Z_PK\""));
    // The first row by Z_PK is the field.agent row, so username is kept while passwordHash and
    // secret are both NULL. The rows stay, and only their secret columns are emptied.
    ASSERT_TRUE(user.step());
    EXPECT_EQ(user.text(0), QStringLiteral("field.agent"));
    EXPECT_TRUE(user.isNull(1));
    EXPECT_TRUE(user.isNull(2));
}

TEST_F(LogExporterTest, SnapshotIsConsistentWhileAnotherThreadWrites) {
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // Keeps inserting rows that carry kUserSecret until told to stop. A failed insert is not
    // counted and is simply tried again.
    std::thread writer([this, &stop, &written] {
        Error error;
        auto connection = store::Connection::open(m_storePath, &error);
        ASSERT_TRUE(connection);
        store::Statement insert =
            connection->prepare(QStringLiteral("INSERT INTO \"User\" (\"username\", \"secret\") VALUES (?, ?)"));
        while (!stop.load()) {
            insert.reset();
            insert.bindAll({QStringLiteral("writer.%1").arg(written.load()), kUserSecret});
            if (insert.run()) {
                ++written;
            }
        }
    });
    // The writer is under way before the export starts.
    ASSERT_TRUE(testsupport::spinUntil([&written] { return written.load() > 20; }));
    const Run run = exportLog();
    // The writer is stopped only after the export returns, so writes overlap the whole snapshot
    // and build.
    stop = true;
    writer.join();
    ASSERT_EQ(run.outcome, LogExporter::Outcome::Sent);
    unpackAttachment(run);

    Error error;
    auto snapshot = store::Connection::open(QDir(m_unpacked).filePath(QStringLiteral("Database.sqlite")), &error);
    ASSERT_TRUE(snapshot);
    // integrity_check returns a single row reading ok when the copied file is consistent.
    store::Statement check = snapshot->prepare(QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), QStringLiteral("ok"));
    // Zero means that rows the writer committed during the export were blanked as well, not only
    // the two seeded in SetUp.
    store::Statement secrets =
        snapshot->prepare(QStringLiteral("SELECT count(*) FROM \"User\" WHERE \"secret\" IS NOT NULL"));
    ASSERT_TRUE(secrets.step());
    EXPECT_EQ(secrets.integer(0), 0);
    // The raw file bytes are checked as well, because a blanked value could still sit in free
    // pages the query cannot see.
    EXPECT_FALSE(testsupport::readBytes(QDir(m_unpacked).filePath(QStringLiteral("Database.sqlite")))
                     .contains(kUserSecret.toUtf8()));
}

TEST_F(LogExporterTest, MissingItemsAreListedInInfo) {
    struct Case {
        const char* name;
        std::function<void(LogExporter::Sources&)> change;
        QString listed;
        QString absent;
    };
    // Each case removes or redirects one source. It names the line info.txt must contain and the
    // entry the archive must then lack.
    const QList<Case> cases = {
        {"no settings file", [](LogExporter::Sources& s) { QFile::remove(s.settingsPath); },
         QStringLiteral("- settings"), QStringLiteral("settings.plist")},
        {"no defaults file",
         [](LogExporter::Sources& s) { s.userDefaultsPath = QStringLiteral("/nonexistent/x.plist"); },
         QStringLiteral("- user defaults"), QStringLiteral("x.plist")},
        {"a log file gone", [](LogExporter::Sources& s) { QFile::remove(s.logFiles.first()); },
         QStringLiteral("- log file folioro-0.log"), QStringLiteral("folioro-0.log")},
    };
    const LogExporter::Sources original = m_sources;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the sources SetUp built, so one case's redirect does not
        // carry over. Files removed from disk stay removed.
        m_sources = original;
        c.change(m_sources);
        const Run run = exportLog();
        ASSERT_EQ(run.outcome, LogExporter::Outcome::Sent);
        const QStringList names = unpackAttachment(run);
        EXPECT_TRUE(names.contains(QStringLiteral("info.txt")));
        EXPECT_FALSE(names.contains(c.absent));
        const QString info = testsupport::readTextFile(QDir(m_unpacked).filePath(QStringLiteral("info.txt")));
        EXPECT_TRUE(info.contains(c.listed)) << info.toStdString();
    }
}

TEST_F(LogExporterTest, WorkingFolderIsPrivateAndGoneAfterTheMail) {
    QFileDevice::Permissions permissions;
    QString folder;
    // Runs the exporter by hand rather than through exportLog, so the folder and its permissions
    // can be read at Building, before completion removes the folder.
    LogExporter exporter(m_sources, {});
    std::optional<LogExporter::Outcome> outcome;
    exporter.setStageHandler([&](LogExporter::Stage stage) {
        if (stage == LogExporter::Stage::Building) {
            folder = exporter.workingFolder();
            permissions = QFileInfo(folder).permissions();
        }
    });
    exporter.setCompletion([&outcome](LogExporter::Outcome o) { outcome = o; });
    exporter.start(m_host.get());
    ASSERT_TRUE(testsupport::spinUntil([&outcome] { return outcome.has_value(); }));
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(core::Container::tmpPath()));
    // Masking out every group and other bit must leave nothing, so only the owner can reach the
    // folder.
    EXPECT_EQ(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                             QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    // After completion the folder is gone from disk and the exporter no longer reports it.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(exporter.workingFolder().isEmpty());
}

// The app is killed during an export, while the archive is built and while the mail program has the mail: the next
// start removes the export's working folder and the attachment it wrote. The app is played by a second run of this
// test program, told its container and the point by these variables.
constexpr char kDyingAppVariable[] = "FOLIORO_TEST_DYING_APP";
// The child reads this to learn whether to stop at building or at mailing.
constexpr char kKillPointVariable[] = "FOLIORO_TEST_KILL_POINT";

TEST_F(LogExporterTest, TheNextStartRemovesWhatAKilledExportLeft) {
    // The same test body plays two roles. When the dying-app variable is set it is the child app;
    // otherwise it is the parent that starts and kills the child.
    const QString appFolder = qEnvironmentVariable(kDyingAppVariable);
    const auto containerIn = [](const QString& folder) { return QDir(folder).filePath(QStringLiteral("container")); };
    if (!appFolder.isEmpty()) {
        const QString ready = QDir(appFolder).filePath(QStringLiteral("ready"));
        const bool atBuilding = qEnvironmentVariable(kKillPointVariable) == QLatin1String("building");
        // Only the container moves to the folder the parent chose, so tmp, and anything the export
        // leaves there, can be inspected after the kill. The sources stay as this process's SetUp
        // wrote them.
        ASSERT_FALSE(core::Container::setUp(containerIn(appFolder)).has_value());
        // The mail program keeps the mail.
        MailComposeController::setLauncher(
            [ready](const QString&, const QStringList&, const MailComposeController::LaunchFinished&) {
                // The launcher never calls done, so the export stays at Mailing. Writing ready
                // tells the parent the attachment has been handed over.
                ASSERT_TRUE(testsupport::writeBytes(ready, {}));
            });
        LogExporter exporter(m_sources);
        exporter.setStageHandler([&](LogExporter::Stage stage) {
            // For the building point, ready is written as soon as Building is reported, before the
            // archive is finished.
            if (stage == LogExporter::Stage::Building && atBuilding) {
                ASSERT_TRUE(testsupport::writeBytes(ready, {}));
            }
        });
        exporter.start(m_host.get());
        // A condition that is never true keeps the child alive for up to 60 seconds, long enough
        // for the parent to kill it.
        testsupport::spinUntil([] { return false; }, std::chrono::seconds(60));
        return;
    }
    struct Case {
        const char* point;
        bool attachmentWritten;
    };
    // Only the mailing point guarantees that an attachment was written.
    for (const Case& c : {Case{"building", false}, Case{"mailing", true}}) {
        QTemporaryDir played;
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kDyingAppVariable), played.path());
        environment.insert(QString::fromLatin1(kKillPointVariable), QString::fromLatin1(c.point));
        app.setProcessEnvironment(environment);
        app.setProgram(QCoreApplication::applicationFilePath());
        // Starts this same test binary again, filtered to this one test, with the variables above
        // set.
        app.setArguments({QStringLiteral("--gtest_filter=LogExporterTest.TheNextStartRemovesWhatAKilledExportLeft")});
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child's output is thrown away, while its error channel stays visible in this run's
        // output.
        app.setStandardOutputFile(QProcess::nullDevice());
        app.start();
        ASSERT_TRUE(app.waitForStarted()) << c.point;
        const QString ready = QDir(played.path()).filePath(QStringLiteral("ready"));
        // Waits until the child signals ready or exits. The next assertion then tells those two
        // apart.
        ASSERT_TRUE(testsupport::spinUntil(
            [&] { return QFileInfo::exists(ready) || app.state() == QProcess::NotRunning; }, std::chrono::minutes(2)))
            << c.point;
        ASSERT_TRUE(QFileInfo::exists(ready)) << c.point << ": the played app ended early";
        // A hard kill gives the child no chance to clean up, so its folders stay behind as after a
        // real crash.
        app.kill();
        ASSERT_TRUE(app.waitForFinished(10'000)) << c.point;

        // The parent now points its own container at the child's folder to see what the killed
        // export left.
        ASSERT_FALSE(core::Container::setUp(containerIn(played.path())).has_value());
        const QDir tmp(core::Container::tmpPath());
        const QDir attachments(tmp.filePath(QString::fromLatin1(MailComposeController::kAttachmentsFolder)));
        const auto exportFolders = [&] {
            return tmp.entryList({QStringLiteral("LogExport-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        const auto mailFolders = [&] {
            return attachments.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        // A killed export leaves exactly one LogExport- folder in tmp, whichever point it died at.
        ASSERT_EQ(exportFolders().size(), 1) << c.point;
        // Killed while building, the app may have got as far as writing the attachment.
        ASSERT_GE(mailFolders().size(), c.attachmentWritten ? 1 : 0) << c.point;

        // The next start.
        LogExporter::removeLeftovers();
        MailComposeController::removeLeftovers();
        EXPECT_EQ(exportFolders(), QStringList()) << c.point;
        EXPECT_EQ(mailFolders(), QStringList()) << c.point;
    }
}

// xdg-email only hands the mail over: the alert says so, and a failure says that the hand-over failed.
TEST_F(LogExporterTest, TheAlertSaysWhatTheMailProgramWasGiven) {
    // Each case makes the launcher report a different outcome synchronously. A launch that did not
    // happen and a launch whose program exited with kExitActionFailed both count as Failed.
    struct Case {
        const char* name;
        MailComposeController::LaunchOutcome outcome;
        LogExporter::Outcome expected;
        QString title;
        QString message;
    };
    const Case cases[] = {
        {"handed over",
         {true, false, 0, {}},
         LogExporter::Outcome::Sent,
         QStringLiteral("Email handed over"),
         QStringLiteral("Your email was handed to the mail program, where you can check and send it.")},
        {"not taken",
         {true, false, MailComposeController::kExitActionFailed, {}},
         LogExporter::Outcome::Failed,
         QStringLiteral("Error"),
         QStringLiteral("The email could not be handed to the mail program.")},
        {"no program",
         {false, false, 0, {}},
         LogExporter::Outcome::Failed,
         QStringLiteral("Error"),
         QStringLiteral("The email could not be handed to the mail program.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailComposeController::setLauncher(
            [&c](const QString&, const QStringList&, MailComposeController::LaunchFinished done) { done(c.outcome); });
        const Run run = exportLog();
        EXPECT_EQ(run.outcome, c.expected);
        ASSERT_NE(ui::AlertHost::shared().currentAlert(), nullptr);
        EXPECT_EQ(ui::AlertHost::shared().currentAlert()->title(), c.title);
        EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(), c.message);
        // The shared alert host is cleared between cases, so each case reads only its own alert.
        ui::AlertHost::shared().reset();
    }
}

// The notice that no mail account exists speaks the interface's language: no German words in an English interface.
TEST_F(LogExporterTest, WithoutMailAccountTheNoticeSpeaksTheInterfaceLanguage) {
    // With no mail account, the exporter stops at the notice. The bundle directory supplies the
    // translated texts for each language in turn.
    m_canSend = false;
    ResourceBundle::setDirectory(buildpaths::resources());
    const struct {
        const char* language;
        QString title;
        QString message;
    } cases[] = {
        {"en", QStringLiteral("Note"), QStringLiteral("No email account exists on this device.")},
        {"de", QStringLiteral("Hinweis"), QStringLiteral("Auf diesem Gerät ist kein E-Mail-Konto eingerichtet.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // The language is switched before each export, so the notice is built in that language.
        LanguageSwitcher::setLanguage(QString::fromLatin1(c.language));
        const Run run = exportLog();
        EXPECT_EQ(run.outcome, LogExporter::Outcome::NoMailAccount);
        ASSERT_NE(ui::AlertHost::shared().currentAlert(), nullptr);
        EXPECT_EQ(ui::AlertHost::shared().currentAlert()->title(), c.title);
        EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(), c.message);
        ui::AlertHost::shared().reset();
    }
    // English and the empty bundle directory are restored, so later tests see the fixture's
    // defaults.
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
    ResourceBundle::setDirectory(QString());
}

TEST_F(LogExporterTest, WithoutMailProgramNothingIsBuilt) {
    // With no account, Building is never reported, nothing is launched, and tmp holds no
    // LogExport- folder.
    m_canSend = false;
    const Run run = exportLog();
    EXPECT_EQ(run.outcome, LogExporter::Outcome::NoMailAccount);
    EXPECT_TRUE(run.workingFolder.isEmpty());
    EXPECT_TRUE(m_launches.isEmpty());
    EXPECT_TRUE(QDir(core::Container::tmpPath()).entryList({QStringLiteral("LogExport-*")}, QDir::Dirs).isEmpty());
}

}  // namespace
