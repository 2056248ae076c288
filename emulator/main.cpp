// emulator serve DIR [--port P] [--deployment FILE]      serves the content folder DIR, prints its address
//                                                          and writes the app's deployment file for it
// emulator generate DIR [--docs N --locales K --seed S --base-url U]   writes a content folder
#include "emulator/generate/ContentGenerator.h"
#include "emulator/server/DemoDeployment.h"
#include "emulator/server/EmulatorServer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Prints the synopsis to stderr and answers 2, so every bad-argument path can return it directly
// as the exit code.
int usage() {
    std::fprintf(stderr,
                 "usage: emulator serve DIR [--port P] [--deployment FILE]\n"
                 "       emulator generate DIR [--docs N] [--locales K] [--seed S] [--base-url U]\n");
    return 2;
}

// `arguments[0]` is DIR; `--port` and `--deployment` are found with `indexOf` anywhere after it,
// each taking the next word as its value.
int serve(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        return usage();
    }
    int port = 0;
    const qsizetype portAt = arguments.indexOf(QStringLiteral("--port"));
    if (portAt >= 0) {
        bool ok = false;
        // A trailing `--port` with no value leaves `ok` false, and a parsed value outside 1..65535
        // is also refused; for example, "--port 70000" parses but ends in usage().
        port = portAt + 1 < arguments.size() ? arguments[portAt + 1].toInt(&ok) : 0;
        if (!ok || port <= 0 || port > 65535) {
            return usage();
        }
    }
    const qsizetype deploymentAt = arguments.indexOf(QStringLiteral("--deployment"));
    // `--deployment` as the last word has no file name after it, so it is refused rather than read
    // past the end.
    if (deploymentAt >= 0 && deploymentAt + 1 >= arguments.size()) {
        return usage();
    }
    const QString deployment = deploymentAt >= 0 ? arguments[deploymentAt + 1] : QString();
    emulator::EmulatorServer server(arguments.first().toStdString());
    std::string error;
    if (!server.load(&error)) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return 1;
    }
    bool ready = true;
    // The callback writes the deployment file first, then prints the address on stdout, then lists
    // logins on stderr.
    const bool served = server.listenBlocking(port, [&] {
        if (!deployment.isEmpty()) {
            QString writeError;
            // The deployment file is built from the server's current state, its base and
            // video-proxy addresses, and the OCR service's address and credentials.
            const bool written = server.context().withState([&](const nlohmann::json& state) {
                return emulator::writeDemoDeployment(
                    deployment, server.baseUrl(), state, &writeError, server.videoProxyUrl(),
                    {server.ocr().baseUrl(), server.ocr().applicationId(), server.ocr().password()});
            });
            // A failed write clears `ready` and stops the server, so the exit code is 1 even when
            // listening itself succeeded.
            if (!written) {
                std::fprintf(stderr, "emulator: cannot write %s: %s\n", qPrintable(deployment), qPrintable(writeError));
                ready = false;
                server.stop();
                return;
            }
        }
        std::printf("%s\n", server.baseUrl().c_str());
        // The flush sends the address line out at once, before the listing that follows.
        std::fflush(stdout);
        // The content's own logins (generated with it, never built into the app), so that whoever starts the
        // demo can log in. The shared default user logs in by itself and is left out.
        const std::string logins = server.context().withState([](const nlohmann::json& state) {
            std::string text;
            const nlohmann::json defaultUser = state.value("defaultUserId", nlohmann::json());
            for (const nlohmann::json& user : state.value("users", nlohmann::json::array())) {
                // An entry is skipped unless it is an object with string username and password, so
                // the `get<std::string>()` calls below cannot meet another type. When there is no
                // `defaultUserId`, both sides are null, so an entry without an id is skipped too.
                if (!user.is_object() || user.value("id", nlohmann::json()) == defaultUser ||
                    !user.value("username", nlohmann::json()).is_string() ||
                    !user.value("password", nlohmann::json()).is_string()) {
                    continue;
                }
                text += "  " + user["username"].get<std::string>() + " / " + user["password"].get<std::string>() + "\n";
            }
            return text;
        });
        if (!logins.empty()) {
            std::fprintf(stderr, "Logins of this content (user / password):\n%s", logins.c_str());
        }
    });
    // Exit code 0 needs both a successful listen and, when asked for, a written deployment file.
    return served && ready ? 0 : 1;
}

int generate(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        return usage();
    }
    emulator::GenerateOptions options;
    // Options after DIR are read in pairs, name then value, which is why the index steps by 2.
    for (qsizetype i = 1; i < arguments.size(); i += 2) {
        // The base URL is taken as text; a trailing `--base-url` falls through to the number
        // parsing, where `ok` is false.
        if (arguments[i] == QLatin1String("--base-url") && i + 1 < arguments.size()) {
            options.baseUrl = arguments[i + 1];
            continue;
        }
        bool ok = i + 1 < arguments.size();
        const int value = ok ? arguments[i + 1].toInt(&ok) : 0;
        // Every number must parse and be at least 0; `--locales 0` passes here but fails `value >=
        // 1` below and ends in usage().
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
    // Generating paints PDFs and pictures, and serving paints the embed page's film (its frame numbers), both of
    // which need the GUI application's fonts; no window is ever shown.
    const bool painting = argc > 1 && (std::strcmp(argv[1], "generate") == 0 || std::strcmp(argv[1], "serve") == 0);
    // An existing QT_QPA_PLATFORM is kept; otherwise the offscreen platform lets the GUI
    // application start without a display.
    if (painting && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const std::unique_ptr<QCoreApplication> application =
        painting ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    // The program name is dropped, so the first remaining word is the command.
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
