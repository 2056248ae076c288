// The app's start as a user meets it: the real program (the build's `folioro`, offscreen) against the emulator's
// demo deployment, each run into an empty data folder, from starting the process to the login screen's first frame
// with its look from the server (its colours and logo; the app's log notes that frame). The emulator is a process of
// its own, started once, and so is the app.
//
// Options: --runs R (default 7), --docs N (documents of the generated content, default 50).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "bench/BenchSupport.h"
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// What the app's log holds once the login screen's finished frame is drawn.
constexpr char kFinishedMarker[] = "Login screen drawn with its look";

bool logHolds(const QString& logs, const QByteArray& text) {
    for (const QString& name : QDir(logs).entryList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile file(QDir(logs).filePath(name));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) {
            return true;
        }
    }
    return false;
}

// The CPU time process `pid` has used so far (user and system, all its threads), in ms; -1 when unknown.
double processCpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces: utime and stime are the
    // 12th and 13th of them.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return -1;
    }
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// Runs `program` to its end; false when it failed or took longer than a few minutes.
bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The emulator draws its content with a GUI application, and the app is started offscreen too.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    int runs = 7;
    int documents = 50;
    if (!bench::parsePositiveOptions(argc, argv, {{"--runs", &runs}, {"--docs", &documents}})) {
        std::fprintf(stderr, "usage: bench_start [--runs R] [--docs N]\n");
        return 2;
    }
    const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    const QString app = built + QStringLiteral("/app/folioro");
    const QString emulator = built + QStringLiteral("/emulator/emulator");
    QTemporaryDir work;
    const QString content = work.filePath(QStringLiteral("content"));
    if (!run(emulator, {QStringLiteral("generate"), content, QStringLiteral("--docs"), QString::number(documents),
                        QStringLiteral("--locales"), QStringLiteral("2")})) {
        std::fprintf(stderr, "bench_start: the emulator (%s) could not make the content\n", qPrintable(emulator));
        return 1;
    }
    const QString deployment = work.filePath(QStringLiteral("AppSettings.plist"));
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(emulator, {QStringLiteral("serve"), content, QStringLiteral("--deployment"), deployment});
    if (!server.waitForStarted(10000) || !bench::spin([&] { return server.canReadLine(); }, 60000)) {
        std::fprintf(stderr, "bench_start: the emulator did not start: %s\n",
                     server.readAllStandardError().constData());
        return 1;
    }
    std::printf("emulator at %s", server.readLine().constData());

    // The app's environment as a user's, but without a display: the offscreen platform draws the same frames.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("FOLIORO_DATA_DIR"));
    environment.remove(QStringLiteral("FOLIORO_DEPLOYMENT"));

    std::vector<double> starts;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir data;
        const QString logs = data.filePath(QStringLiteral("Library/Logs"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        process.start(app, {QStringLiteral("--data-dir"), data.path(), QStringLiteral("--deployment"), deployment});
        bool finished = false;
        // Looked for every few milliseconds: the log is written as the app goes.
        while (timer.elapsed() < 60000 && process.state() != QProcess::NotRunning) {
            if (logHolds(logs, kFinishedMarker)) {
                finished = true;
                cpu.push_back(processCpuMs(process.processId()));
                break;
            }
            QThread::msleep(2);
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
        if (!finished) {
            std::fprintf(stderr, "bench_start: run %d: the login screen was not finished within a minute\n", i);
            return 1;
        }
        std::printf("run %d: finished login screen after %.1f ms, %.0f ms CPU\n", i, ms, cpu.back());
        starts.push_back(ms);
    }
    server.terminate();
    server.waitForFinished(10000);

    bench::figure("start to the finished login screen, median", bench::median(starts), "ms", bench::Goal::Below, 1000,
                  1,
                  "min " + bench::fixed(*std::min_element(starts.begin(), starts.end()), 1) + ", max " +
                      bench::fixed(*std::max_element(starts.begin(), starts.end()), 1) + ", " + std::to_string(runs) +
                      " runs, empty data folder");
    // The wall time counts the time the app waited for a core and for the emulator's answers; on a loaded machine
    // that is most of it.
    bench::figure("the app's CPU time to the finished login screen, median", bench::median(cpu), "ms",
                  bench::Goal::Below, 1000, 0, "all its threads");
    return 0;
}
