// Document downloads end to end: FileDownloadOperation on a download queue of 4, as the sync runs it, fetching
// documents of mixed sizes (10 KB to 20 MB, over 1 GB in all) and their covers from the emulator over loopback
// into the container, and, in the same run, curl fetching the same addresses with 4 parallel transfers into a
// folder on the same disk: the floor for the same bytes.
//
// The emulator runs as its own process (the release build's `emulator serve`), so that the peak memory measured
// here is the client's alone; curl's is its own process's. Three runs each: only the small documents (the cost per
// document), the largest document alone (the rate of one stream, and the memory it adds over what the process held
// before), and the whole mixed set. A client that streams to disk has about the same peak in all three. The CPU
// time of the main thread is shown apart: every transfer's bytes pass through it.
//
// Ours makes each file durable (flushed to the disk) before it replaces a stored copy; curl leaves its files in the
// page cache. On a busy disk most of the difference between the two is that flush, so the time to flush curl's files
// after it ended is shown too, and the ratio against both together.
//
// Everything generated and downloaded lies in one temporary folder that is removed at the end.
//
// Options: --docs N (default 500).
#include "app/backend/FileDownloadOperation.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/LoginManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/settings/AppSettings.h"
#include "platform/core/Container.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/log/Log.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>

#include "bench/BenchSupport.h"
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

using nlohmann::json;

constexpr qint64 kSmallest = 10 * 1024;
constexpr qint64 kLargest = 20 * 1024 * 1024;
// Documents up to this size make the small-only run.
constexpr qint64 kSmallLimit = 256 * 1024;
constexpr char kUser[] = "bench";
constexpr char kPassword[] = "bench-password";

struct Document {
    qint64 id = 0;
    qint64 size = 0;
    std::string location;
    std::string cover;  // the address the operation asks for: the cover at the shelves' width
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double mainThreadSeconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

double mib(double bytes) {
    return bytes / (1024.0 * 1024.0);
}

void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A field of /proc/self/status, in MiB.
double statusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) {
            return std::stod(line.substr(length)) / 1024.0;
        }
    }
    return 0;
}

// Sizes spread evenly on a log scale from the smallest to the largest, in a fixed shuffled order, so that large
// and small documents are mixed over the run.
std::vector<qint64> documentSizes(int count) {
    std::vector<qint64> sizes;
    for (int i = 0; i < count; ++i) {
        const double share = count > 1 ? double(i) / double(count - 1) : 1.0;
        sizes.push_back(qint64(double(kSmallest) * std::pow(double(kLargest) / double(kSmallest), share)));
    }
    std::uint32_t state = 12345;
    for (int i = count - 1; i > 0; --i) {
        state = state * 1664525u + 1013904223u;
        std::swap(sizes[std::size_t(i)], sizes[std::size_t(state % std::uint32_t(i + 1))]);
    }
    return sizes;
}

// Cheap bytes that do not repeat within a page, so nothing along the way can shortcut them.
bool writeDocument(const QString& path, qint64 size, qint64 seed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    std::vector<std::uint64_t> block(1 << 16);
    std::uint64_t state = std::uint64_t(seed) * 0x9E3779B97F4A7C15ull + 1;
    qint64 left = size;
    while (left > 0) {
        for (std::uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const qint64 chunk = std::min<qint64>(left, qint64(block.size() * sizeof(std::uint64_t)));
        if (file.write(reinterpret_cast<const char*>(block.data()), chunk) != chunk) {
            return false;
        }
        left -= chunk;
    }
    return true;
}

// The content folder: one user, one locale, one category, the documents and one cover each (all covers share one
// small picture).
bool writeContent(const QString& folder, const std::vector<qint64>& sizes, std::vector<Document>* documents) {
    if (!QDir().mkpath(folder + QStringLiteral("/files")) || !QDir().mkpath(folder + QStringLiteral("/covers"))) {
        return false;
    }
    QImage cover(60, 90, QImage::Format_RGB32);
    cover.fill(QColor(30, 120, 200));
    if (!cover.save(folder + QStringLiteral("/covers/cover.png"), "PNG")) {
        return false;
    }
    json records = json::array();
    json thumbnails = json::array();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Document document;
        document.id = qint64(1001 + i);
        document.size = sizes[i];
        const std::string id = std::to_string(document.id);
        const std::string thumbnailID = std::to_string(70001 + i);
        const std::string file = "files/" + id + ".pdf";
        document.location = "/files/" + id + "/document-" + id + ".pdf";
        document.cover = "/uploads/thumbs/300/" + thumbnailID + ".png";
        if (!writeDocument(folder + QLatin1Char('/') + QString::fromStdString(file), document.size, document.id)) {
            return false;
        }
        records.push_back({{"id", id},
                           {"title", "Document " + id},
                           {"file_location", document.location},
                           {"file_mime_type", "application/pdf"},
                           {"file_size", document.size},
                           {"time_modified", "2024-01-02 10:00:00"},
                           {"thumbnail_id", thumbnailID},
                           {"_file", file},
                           {"_locales", {"1"}},
                           {"_categories", {"11"}}});
        thumbnails.push_back({{"id", thumbnailID},
                              {"file_location", "/uploads/thumbs/200/" + thumbnailID + ".png"},
                              {"file_size", 1000},
                              {"_file", "covers/cover.png"}});
        documents->push_back(document);
    }
    const json state = {
        {"appSecret", "bench-app-secret"},
        {"minimumVersion", ""},
        {"defaultUserId", "1"},
        {"users",
         {{{"id", "1"}, {"username", kUser}, {"password", kPassword}, {"secret", "bench-secret"}, {"locales", {"1"}}}}},
        {"locales",
         {{{"id", "1"}, {"title", "Deutschland"}, {"iso_full", "de_DE"}, {"iso5", "de-DE"}, {"iso2", "de"}}}},
        {"categories",
         {{{"id", "11"},
           {"title", "Brochures"},
           {"child_ids", json::array()},
           {"parent_ids", json::array()},
           {"_locale", "1"}}}},
        {"documents", records},
        {"thumbnails", thumbnails}};
    QFile file(folder + QStringLiteral("/content.json"));
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray::fromStdString(state.dump())) > 0;
}

// Runs the event loop until `done` holds or ten minutes passed.
bool runUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    check.start();
    if (!done()) {
        loop.exec();
    }
    return done();
}

bool logIn() {
    bool done = false;
    bool ok = false;
    LoginManager::loginWithUserName(
        QString::fromLatin1(kUser), QString::fromLatin1(kPassword),
        [&] {
            ok = true;
            done = true;
        },
        [&](const Error& error) {
            std::fprintf(stderr, "bench_download: login failed: %s\n", qPrintable(error.logText()));
            done = true;
        });
    return runUntil([&] { return done; }) && ok;
}

struct Run {
    double seconds = 0;
    qint64 bytes = 0;  // documents' and covers' bytes as stored
    double peakMiB = 0;
    double startMiB = 0;
    double cpuSeconds = 0;   // user and system time of this process
    double mainSeconds = 0;  // of that, the main thread's, which every transfer's bytes pass through
    int documents = 0;
    int failed = 0;
};

qint64 folderBytes(const QString& folder) {
    qint64 total = 0;
    QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        total += entry.isDir() ? folderBytes(entry.filePath()) : entry.size();
    }
    return total;
}

// A fresh store with the records the file list would leave for `documents`, the container's document folders
// emptied; then every document downloaded on a queue of 4.
Run downloadWithOperations(const QString& workFolder, const std::vector<Document>& documents, int pass) {
    Run run;
    store::Store::cleanUp();
    QDir(core::Container::documentsPath()).removeRecursively();
    QDir().mkpath(core::Container::documentsPath());
    Error error;
    std::unique_ptr<store::Store> opened =
        store::Store::open(workFolder + QStringLiteral("/Database-%1.sqlite").arg(pass), appModel(), &error);
    if (!opened) {
        std::fprintf(stderr, "bench_download: %s\n", qPrintable(error.logText()));
        run.failed = int(documents.size());
        return run;
    }
    store::Store::setDefaultStore(std::move(opened));
    store::Context& context = store::Store::defaultStore()->mainContext();
    for (const Document& document : documents) {
        File* file = context.insert<File>();
        file->setCmsID(document.id);
        file->setTitle(QStringLiteral("Document %1").arg(document.id));
        file->setFileURL(QString::fromStdString(document.location));
        auto* cover = context.insert<Thumbnail>();
        cover->setCmsID(document.id + 69000);
        cover->setFileURL(
            QString::fromStdString(document.cover).replace(QStringLiteral("/300/"), QStringLiteral("/200/")));
        file->setThumbnail(cover);
    }
    if (context.save()) {
        run.failed = int(documents.size());
        return run;
    }

    int ended = 0;
    dispatch::OperationQueue queue(4);
    run.startMiB = statusMiB("VmRSS:");
    resetPeakMemory();
    const double cpuBefore = cpuSeconds();
    const double mainBefore = mainThreadSeconds();
    QElapsedTimer timer;
    timer.start();
    for (const Document& document : documents) {
        queue.addOperation(std::make_shared<FileDownloadOperation>(
            document.id, [&] { ++ended; }, nullptr,
            [&](const Error& failure) {
                if (run.failed++ == 0) {
                    std::fprintf(stderr, "bench_download: %s\n", qPrintable(failure.logText()));
                }
                ++ended;
            }));
    }
    runUntil([&] { return ended == int(documents.size()); });
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.cpuSeconds = cpuSeconds() - cpuBefore;
    run.mainSeconds = mainThreadSeconds() - mainBefore;
    run.peakMiB = statusMiB("VmHWM:");
    run.documents = int(documents.size());
    run.bytes = folderBytes(core::Container::documentsPath());
    return run;
}

struct CurlRun {
    double seconds = 0;
    // curl ends with its files in the page cache; ours makes each file durable before it counts as stored. The
    // time to flush curl's files to the disk after it ended, so that the same work can be compared.
    double flushSeconds = 0;
    qint64 bytes = 0;
    double peakMiB = 0;
    int exitCode = -1;
};

// curl with 4 parallel transfers over the same addresses (documents and covers), told what to fetch by a config
// file; started without a shell, its peak memory taken from its own resource usage.
CurlRun downloadWithCurl(const QString& workFolder, const std::string& baseUrl, const std::string& token,
                         const std::vector<Document>& documents) {
    CurlRun run;
    const QString output = workFolder + QStringLiteral("/curl");
    QDir().mkpath(output);
    const std::string config = (workFolder + QStringLiteral("/curl.config")).toStdString();
    {
        std::ofstream file(config);
        for (const Document& document : documents) {
            const std::string id = std::to_string(document.id);
            file << "url = \"" << baseUrl << document.location << "?token=" << token << "\"\n"
                 << "output = \"" << output.toStdString() << "/" << id << ".pdf\"\n"
                 << "url = \"" << baseUrl << document.cover << "?token=" << token << "\"\n"
                 << "output = \"" << output.toStdString() << "/" << id << ".png\"\n";
        }
    }
    std::vector<std::string> arguments = {
        "curl",         "--parallel", "--parallel-max", "4",   "--silent", "--no-progress-meter",
        "--show-error", "--fail",     "--config",       config};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "bench_download: cannot start curl\n");
        return run;
    }
    // The child's ru_maxrss would not do: a spawned child starts from the parent's high-water mark. Its own
    // VmHWM is read until it ends instead.
    const std::string statusPath = "/proc/" + std::to_string(pid) + "/status";
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        std::ifstream file(statusPath);
        std::string line;
        while (std::getline(file, line)) {
            if (line.rfind("VmHWM:", 0) == 0) {
                run.peakMiB = std::max(run.peakMiB, std::stod(line.substr(6)) / 1024.0);
            }
        }
        usleep(5000);
    }
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    timer.restart();
    for (const QFileInfo& entry : QDir(output).entryInfoList(QDir::Files)) {
        const int fd = ::open(QFile::encodeName(entry.filePath()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    run.flushSeconds = double(timer.nsecsElapsed()) / 1e9;
    run.bytes = folderBytes(output);
    QDir(output).removeRecursively();
    QFile::remove(QString::fromStdString(config));
    return run;
}

void print(const char* name, const Run& run) {
    std::printf(
        "%-34s %4d docs %8.1f MiB %8.3f s %8.1f MiB/s  peak %6.1f MiB (%.1f before), CPU %.2f s (main thread %.2f "
        "s)%s\n",
        name, run.documents, mib(double(run.bytes)), run.seconds, mib(double(run.bytes)) / run.seconds, run.peakMiB,
        run.startMiB, run.cpuSeconds, run.mainSeconds, run.failed ? "  FAILED" : "");
}

void printCurl(const char* name, int documents, const CurlRun& run) {
    std::printf(
        "%-34s %4d docs %8.1f MiB %8.3f s %8.1f MiB/s  peak %6.1f MiB (curl's process); its files flushed to the disk "
        "after it in %.3f s%s\n",
        name, documents, mib(double(run.bytes)), run.seconds, mib(double(run.bytes)) / run.seconds, run.peakMiB,
        run.flushSeconds, run.exitCode == 0 ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int count = 500;
    if (argc == 3 && std::strcmp(argv[1], "--docs") == 0 && std::atoi(argv[2]) > 0) {
        count = std::atoi(argv[2]);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: bench_download [--docs N]\n");
        return 2;
    }
    logging::setSinks({});

    // In $TMPDIR (or /tmp); removed with everything in it at the end.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench_download-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "bench_download: no temporary folder\n");
        return 1;
    }
    const QString content = work.filePath(QStringLiteral("content"));
    std::vector<Document> documents;
    QElapsedTimer generating;
    generating.start();
    if (!writeContent(content, documentSizes(count), &documents)) {
        std::fprintf(stderr, "bench_download: cannot write the content\n");
        return 1;
    }
    qint64 total = 0;
    for (const Document& document : documents) {
        total += document.size;
    }
    std::printf("content: %d documents, %.1f MiB (10 KiB to 20 MiB), written in %.1f s\n", count, mib(double(total)),
                double(generating.elapsed()) / 1000.0);

    const QString emulatorPath = QCoreApplication::applicationDirPath() + QStringLiteral("/../emulator/emulator");
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(emulatorPath, {QStringLiteral("serve"), content});
    if (!server.waitForStarted(10000) ||
        !runUntil([&] { return server.canReadLine() || server.state() != QProcess::Running; }) ||
        !server.canReadLine()) {
        std::fprintf(stderr, "bench_download: the emulator (%s) did not start: %s\n", qPrintable(emulatorPath),
                     server.readAllStandardError().constData());
        return 1;
    }
    const std::string baseUrl = server.readLine().trimmed().toStdString();

    core::Container::setUp(work.filePath(QStringLiteral("container")));
    core::UserDefaults::setStandardPath(work.filePath(QStringLiteral("defaults.plist")));
    KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>());
    const QString deployment = work.filePath(QStringLiteral("AppSettings.plist"));
    propertylist::writeFile(deployment, QVariantMap{{QStringLiteral("CMSURL"), QString::fromStdString(baseUrl)},
                                                    {QStringLiteral("LoginSecret"), QStringLiteral("bench-app-secret")},
                                                    {QStringLiteral("LoginMode"), QStringLiteral("personal")}});
    AppSettings::setDeploymentPath(deployment);
    Error storeError;
    std::unique_ptr<store::Store> opened =
        store::Store::open(work.filePath(QStringLiteral("Database.sqlite")), appModel(), &storeError);
    if (!opened) {
        std::fprintf(stderr, "bench_download: %s\n", qPrintable(storeError.logText()));
        return 1;
    }
    store::Store::setDefaultStore(std::move(opened));
    InterfaceManager::sharedInstance().setBaseURL(QString::fromStdString(baseUrl) + QStringLiteral("/api2"));
    if (!logIn()) {
        return 1;
    }

    std::vector<Document> small;
    std::copy_if(documents.begin(), documents.end(), std::back_inserter(small),
                 [](const Document& document) { return document.size <= kSmallLimit; });
    const auto largest = std::max_element(documents.begin(), documents.end(),
                                          [](const Document& a, const Document& b) { return a.size < b.size; });

    const Run smallRun = downloadWithOperations(work.path(), small, 1);
    const Run largestRun = downloadWithOperations(work.path(), {*largest}, 2);
    const Run mixedRun = downloadWithOperations(work.path(), documents, 3);
    store::Store::cleanUp();
    QDir(core::Container::documentsPath()).removeRecursively();
    const std::string token = KeychainBridge::token().toStdString();
    const CurlRun curlSmall = downloadWithCurl(work.path(), baseUrl, token, small);
    const CurlRun curlLargest = downloadWithCurl(work.path(), baseUrl, token, {*largest});
    const CurlRun curl = downloadWithCurl(work.path(), baseUrl, token, documents);

    print("ours, small documents (<=256 KiB):", smallRun);
    print("ours, the largest document alone:", largestRun);
    print("ours, mixed set:", mixedRun);
    printCurl("curl, small documents (<=256 KiB):", int(small.size()), curlSmall);
    printCurl("curl, the largest document alone:", 1, curlLargest);
    printCurl("curl --parallel-max 4, mixed set:", count, curl);
    // A failed run has no time to compare. Judged against curl together with the flush of its files: ours counts a
    // file as stored only once it is on the disk, curl stops with its files still in the page cache, and on this
    // disk that flush is most of the difference. The ratio to curl alone is printed beside it.
    const bool complete = mixedRun.failed == 0 && curl.exitCode == 0;
    bench::figure(
        "ours / (curl and the flush of its files) wall time, mixed set",
        complete ? mixedRun.seconds / (curl.seconds + curl.flushSeconds) : std::numeric_limits<double>::quiet_NaN(),
        "x", bench::Goal::AtMost, 1.2, 2,
        "against curl alone " + bench::fixed(mixedRun.seconds / curl.seconds, 2) +
            "x; peak growth over the start: small " + bench::fixed(smallRun.peakMiB - smallRun.startMiB, 1) +
            " MiB, largest alone " + bench::fixed(largestRun.peakMiB - largestRun.startMiB, 1) + " MiB, mixed " +
            bench::fixed(mixedRun.peakMiB - mixedRun.startMiB, 1) + " MiB");

    server.terminate();
    server.waitForFinished(5000);
    return smallRun.failed == 0 && largestRun.failed == 0 && mixedRun.failed == 0 && curl.exitCode == 0 &&
                   curlSmall.exitCode == 0 && curlLargest.exitCode == 0
               ? 0
               : 1;
}
