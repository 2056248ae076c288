#include "platform/log/Log.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include "fuzz/FuzzTarget.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Writes the seeds under names made from their contents, so writing them twice into one corpus adds nothing.
int writeSeeds(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    int written = 0;
    for (const QByteArray& seed : fuzz::seeds()) {
        const QString name = QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex());
        QFile file(QDir(folder).filePath(QStringLiteral("seed-") + name));
        if (!file.open(QIODevice::WriteOnly) || file.write(seed) != seed.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        ++written;
    }
    std::fprintf(stderr, "%d seeds written to %s\n", written, qPrintable(folder));
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Refused input is logged by the readers; millions of such lines would only slow the run down.
    logging::setSilenced(true);
    // The application keeps a reference to its argument count for its whole life. A widget application, since
    // readers build scene items (the drawings' text views) as they read.
    static int applicationArgc = 1;
    static char* applicationArgv[] = {(*argc > 0) ? (*argv)[0] : const_cast<char*>("fuzz"), nullptr};
    static auto* application = new QApplication(applicationArgc, applicationArgv);
    Q_UNUSED(application);
    if (const QString folder = qEnvironmentVariable("FOLIORO_FUZZ_WRITE_SEEDS"); !folder.isEmpty()) {
        std::exit(writeSeeds(folder));
    }
    return 0;
}
