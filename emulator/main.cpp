// emulator serve DIR [--port P]                           serves the content folder DIR, prints its address
// emulator generate DIR [--docs N --locales K --seed S]   writes a content folder
#include "emulator/generate/ContentGenerator.h"
#include "emulator/server/EmulatorServer.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: emulator serve DIR [--port P]\n"
                 "       emulator generate DIR [--docs N] [--locales K] [--seed S]\n");
    return 2;
}

int serve(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        return usage();
    }
    int port = 0;
    const qsizetype portAt = arguments.indexOf(QStringLiteral("--port"));
    if (portAt >= 0) {
        bool ok = false;
        port = portAt + 1 < arguments.size() ? arguments[portAt + 1].toInt(&ok) : 0;
        if (!ok || port <= 0 || port > 65535) {
            return usage();
        }
    }
    emulator::EmulatorServer server(arguments.first().toStdString());
    std::string error;
    if (!server.load(&error)) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return 1;
    }
    return server.listenBlocking(port) ? 0 : 1;
}

int generate(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        return usage();
    }
    emulator::GenerateOptions options;
    for (qsizetype i = 1; i < arguments.size(); i += 2) {
        bool ok = i + 1 < arguments.size();
        const int value = ok ? arguments[i + 1].toInt(&ok) : 0;
        if (!ok || value < 0) {
            return usage();
        }
        if (arguments[i] == QLatin1String("--docs")) {
            options.documents = value;
        } else if (arguments[i] == QLatin1String("--locales") && value >= 1) {
            options.locales = value;
        } else if (arguments[i] == QLatin1String("--seed")) {
            options.seed = quint32(value);
        } else {
            return usage();
        }
    }
    QString error;
    if (!emulator::generateContent(arguments.first(), options, &error)) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        return usage();
    }
    const QString command = arguments.takeFirst();
    if (command == QLatin1String("serve")) {
        return serve(arguments);
    }
    if (command == QLatin1String("generate")) {
        return generate(arguments);
    }
    return usage();
}
