#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "fuzz/FuzzTarget.h"

#include <cstdio>

// Runs a fuzz target without libFuzzer: first every seed the target makes, then every file named on the
// command line, or every file below a named folder. A crash, a sanitizer report or a hang fails the test
// that runs it; a folder that does not exist (a target without regression inputs yet) is skipped.
int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    int seeds = 0;
    for (const QByteArray& seed : fuzz::seeds()) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seed.constData()), size_t(seed.size()));
        ++seeds;
    }
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        QStringList inputs;
        if (QFileInfo(path).isDir()) {
            QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                inputs << it.next();
            }
            inputs.sort();
        } else if (QFileInfo::exists(path)) {
            inputs << path;
        }
        for (const QString& input : inputs) {
            QFile file(input);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(input));
                return 1;
            }
            const QByteArray data = file.readAll();
            std::fprintf(stderr, "replaying %s (%lld bytes)\n", qPrintable(input), static_cast<long long>(data.size()));
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
            ++files;
        }
    }
    std::fprintf(stderr, "%d seeds and %d files replayed\n", seeds, files);
    return 0;
}
