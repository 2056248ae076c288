// The support log export of a large store: a store of about 200 MB (--mb) and seven full log files are packed and
// handed to the mail composer (its launcher replaced) while a timer on the GUI thread ticks every 10 ms. Reports the
// export's wall time and the worst gap between two ticks, which is how long the GUI event loop was blocked. The user
// defaults that go with it hold 40,000 keys (--keys), a tenth of them named like secrets, which the export blanks.

#include "app/foundation/entities/DataModel.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/sharing/LogExporter.h"
#include "platform/core/Container.h"
#include "platform/core/PropertyList.h"
#include "platform/device/MailComposeController.h"
#include "platform/log/Log.h"
#include "platform/store/Sqlite.h"
#include "platform/store/Store.h"
#include "platform/ui/ViewController.h"
#include "tests/support/BuildPaths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchSupport.h"

#include <cstdio>
#include <optional>

namespace {

// Rows of about 1 KiB of text that compresses about as well as real records do (hex digits).
bool fillStore(const QString& path, int megabytes) {
    Error error;
    auto connection = store::Connection::open(path, &error);
    if (!connection) {
        return false;
    }
    QRandomGenerator random(7);
    // The indexed user name and the row overhead make a row take about 2.2 KiB of the file.
    const int rows = megabytes * 465;
    store::Transaction transaction(*connection);
    store::Statement insert = connection->prepare(
        QStringLiteral("INSERT INTO \"User\" (\"username\", \"passwordHash\", \"secret\") VALUES (?, ?, ?)"));
    for (int row = 0; row < rows; ++row) {
        QByteArray bytes(480, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        insert.reset();
        insert.bindAll({QString::fromLatin1(bytes.toHex()), QStringLiteral("hash-%1").arg(row),
                        QStringLiteral("secret-%1").arg(row)});
        if (!insert.run()) {
            return false;
        }
    }
    return transaction.commit();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int megabytes = 200;
    int keys = 40000;
    if (!bench::parsePositiveOptions(argc, argv, {{"--mb", &megabytes}, {"--keys", &keys}})) {
        std::fprintf(stderr, "usage: bench_log_export [--mb N] [--keys N]\n");
        return 2;
    }
    logging::setSinks({});
    // The app reads its settings, language tables and icons beside its program; the benchmark reads the checkout's.
    ResourceBundle::setDirectory(buildpaths::resources());

    QTemporaryDir dir;
    if (core::Container::setUp(dir.filePath(QStringLiteral("container")))) {
        return 1;
    }
    const QDir library(core::Container::libraryPath());
    LogExporter::Sources sources;
    sources.storePath = library.filePath(QStringLiteral("Database.sqlite"));
    {
        Error error;
        auto created = store::Store::open(sources.storePath, appModel(), &error);
        if (!created || !fillStore(sources.storePath, megabytes)) {
            std::fprintf(stderr, "cannot build the store\n");
            return 1;
        }
    }
    // The store stays open, as in the app.
    Error error;
    auto store = store::Store::open(sources.storePath, appModel(), &error);
    QDir().mkpath(library.filePath(QStringLiteral("Logs")));
    QRandomGenerator random(11);
    for (int i = 0; i < 7; ++i) {
        const QString path = library.filePath(QStringLiteral("Logs/folioro-%1.log").arg(i));
        QFile log(path);
        if (!log.open(QIODevice::WriteOnly)) {
            return 1;
        }
        for (int line = 0; log.size() < 1024 * 1024; ++line) {
            log.write(QStringLiteral("2027-03-01 10:15:%1 INFO sync: imported document %2 of category %3\n")
                          .arg(line % 60)
                          .arg(random.bounded(100000))
                          .arg(random.bounded(500))
                          .toUtf8());
        }
        sources.logFiles << path;
    }

    // User defaults of many keys, most of them in one dictionary, some in nested ones.
    {
        QVariantMap defaults;
        QVariantMap nested;
        for (int key = 0; key < keys; ++key) {
            const QString name =
                key % 10 == 0 ? QStringLiteral("pushToken_%1").arg(key) : QStringLiteral("seen_%1").arg(key);
            (key % 4 == 0 ? nested : defaults).insert(name, QStringLiteral("value %1").arg(key));
        }
        defaults.insert(QStringLiteral("nested"), nested);
        sources.userDefaultsPath = library.filePath(QStringLiteral("Preferences/defaults.plist"));
        QDir().mkpath(QFileInfo(sources.userDefaultsPath).absolutePath());
        if (!propertylist::writeFile(sources.userDefaultsPath, defaults, &error)) {
            std::fprintf(stderr, "cannot write the user defaults\n");
            return 1;
        }
    }

    device::MailComposeController::setAvailabilityCheck([] { return true; });
    device::MailComposeController::setLauncher(
        [](const QString&, const QStringList&, device::MailComposeController::LaunchFinished done) {
            done({true, false, 0, {}});
        });

    ui::ViewController host;
    LogExporter exporter(sources, {});
    std::optional<LogExporter::Outcome> outcome;
    qint64 attachmentBytes = 0;
    exporter.setStageHandler([&](LogExporter::Stage stage) {
        if (stage == LogExporter::Stage::Mailing) {
            attachmentBytes = exporter.composeController()->attachments().value(0).data.size();
        }
    });
    exporter.setCompletion([&outcome](LogExporter::Outcome o) { outcome = o; });

    bench::GapWatch gaps(10);
    QElapsedTimer wall;
    wall.start();
    exporter.start(&host);
    const bool done = bench::spin([&outcome] { return outcome.has_value(); });
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    gaps.stop();
    if (!done || outcome != LogExporter::Outcome::Sent) {
        std::fprintf(stderr, "the export did not finish with a sent mail\n");
        return 1;
    }
    const std::string note = std::to_string(QFileInfo(sources.storePath).size() / (1024 * 1024)) +
                             " MB store, 7 log files, user defaults of " + std::to_string(keys) + " keys, zip of " +
                             std::to_string(attachmentBytes / (1024 * 1024)) + " MB";
    bool ok = bench::figure("log export", seconds, "s", bench::Goal::Below, 15, 2, note);
    ok = bench::stretchFigure("GUI loop worst gap during log export", gaps.worst(), bench::Goal::Below, 100, 1,
                              "timer ticks every 10 ms") &&
         ok;
    return ok ? 0 : 1;
}
