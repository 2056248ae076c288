// The app coming up, offscreen, against the emulator over loopback: the start to the login screen shown (a first
// start into an empty container, and a later start), and a tap on the login button to the tab bar shown, with a
// store that holds a synced catalogue. "Shown" is the first paint of the screen after it became the window's root.
//
// Options: --docs N (default 5000), --runs R (default 5).
#include "app/backend/InterfaceManager.h"
#include "app/backend/LoginManager.h"
#include "app/backend/LoginViewController.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/shell/start/AppDelegate.h"
#include "app/shell/start/CustWindow.h"
#include "app/shell/start/CustomTabBarController.h"
#include "emulator/generate/ContentGenerator.h"
#include "emulator/server/EmulatorServer.h"
#include "platform/core/Dispatch.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/log/Log.h"
#include "platform/log/RollingFileSink.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Button.h"
#include "tests/support/BuildPaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThreadPool>

#include "bench/BenchSupport.h"
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::median;
using bench::PaintWatch;
using nlohmann::json;

// A start or a login that has not shown within a minute will not.
bool spin(const std::function<bool()>& done, qint64 limitMs = 60000) {
    return bench::spin(done, limitMs);
}

struct Options {
    int documents = 5000;
    int runs = 5;
};

// Runs the event loop until the window's root is `matches` and has painted; the milliseconds since `timer`.
double untilShown(AppDelegate& delegate, const QElapsedTimer& timer, const std::function<bool(QObject*)>& matches) {
    if (!spin([&] { return matches(delegate.window()->rootViewController()); })) {
        return -1;
    }
    ui::ViewController* root = delegate.window()->rootViewController();
    PaintWatch watch(root->view());
    root->view()->update();
    if (!spin([&] { return watch.painted; })) {
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

struct World {
    QString container;
    QString deployment;
    std::shared_ptr<keychain::InMemoryBackend> keychain = std::make_shared<keychain::InMemoryBackend>();

    std::unique_ptr<AppDelegate> launch(QString* error) const {
        LaunchOptions options;
        options.dataDir = container;
        options.deploymentPath = deployment;
        options.keychain = keychain;
        auto delegate = std::make_unique<AppDelegate>(options);
        if (auto failure = delegate->applicationDidFinishLaunching()) {
            *error = failure->logText();
            return nullptr;
        }
        return delegate;
    }
};

// Logs out as the app does and waits for the server's answer, so that no answer of this session reaches the next.
void logOut() {
    bool done = false;
    InterfaceManager::sharedInstance().logoutWithCompletionBlock([&] { done = true; },
                                                                 [&](const Error&) { done = true; });
    spin([&] { return done; });
    core::UserDefaults::standard().remove(LoginManager::lastLoginKey());
}

bool isLoginScreen(QObject* root) {
    return qobject_cast<LoginViewController*>(root) != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // What a start costs before the app's own code runs: the application object and its platform plugin.
    QElapsedTimer processTimer;
    processTimer.start();
    QApplication app(argc, argv);
    const double applicationObject = double(processTimer.nsecsElapsed()) / 1e6;
    QApplication::setApplicationVersion(QStringLiteral("4.2.1"));
    // The resources the app ships next to its program: default settings, text tables, tab icons.
    ResourceBundle::setDirectory(buildpaths::resources());
    Options options;
    if (!bench::parsePositiveOptions(argc, argv, {{"--docs", &options.documents}, {"--runs", &options.runs}})) {
        std::fprintf(stderr, "usage: bench_shell [--docs N] [--runs R]\n");
        return 2;
    }

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("content"));
    emulator::GenerateOptions generate;
    generate.documents = options.documents;
    generate.locales = 1;
    QString error;
    if (!emulator::generateContent(folder, generate, &error)) {
        std::fprintf(stderr, "bench_shell: cannot make the content: %s\n", qPrintable(error));
        return 1;
    }
    QFile contentFile(folder + QStringLiteral("/content.json"));
    contentFile.open(QIODevice::ReadOnly);
    const json state = json::parse(contentFile.readAll().toStdString());
    emulator::EmulatorServer server(folder.toStdString());
    std::string serverError;
    if (!server.load(&serverError)) {
        std::fprintf(stderr, "bench_shell: %s\n", serverError.c_str());
        return 1;
    }
    const int port = server.start();
    const QString baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);

    World world;
    world.container = dir.filePath(QStringLiteral("container"));
    world.deployment = dir.filePath(QStringLiteral("AppSettings.plist"));
    propertylist::writeFile(world.deployment,
                            QVariantMap{{QStringLiteral("CMSURL"), baseUrl},
                                        {QStringLiteral("LoginSecret"), QString::fromStdString(state["appSecret"])},
                                        {QStringLiteral("LoginMode"), QStringLiteral("personal")},
                                        {QStringLiteral("TimestampSyncEnabled"), true}});
    AppSettings::setDeploymentPath(world.deployment);
    InterfaceManager::sharedInstance().setBaseURL(baseUrl + QStringLiteral("/api2"));

    // The first start, into an empty container.
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<AppDelegate> delegate = world.launch(&error);
    if (!delegate) {
        std::fprintf(stderr, "bench_shell: %s\n", qPrintable(error));
        return 1;
    }
    logging::setSinks({});
    const double firstStart = untilShown(*delegate, timer, isLoginScreen);

    // A synced catalogue: the demo user with every document of the locale in the store.
    bool done = false;
    bool ok = false;
    LoginManager::loginWithUserName(
        QStringLiteral("demo"), QStringLiteral("demo"),
        [&] {
            ok = true;
            done = true;
        },
        [&](const Error&) { done = true; });
    spin([&] { return done; });
    done = false;
    InterfaceManager::sharedInstance().getAllLocalesWithCompletionBlock([&] { done = true; },
                                                                        [&](const Error&) { done = true; });
    spin([&] { return done; });
    Locale* locale = store::records::findAll<Locale>().empty() ? nullptr : store::records::findAll<Locale>().front();
    if (!ok || !locale) {
        std::fprintf(stderr, "bench_shell: cannot log in\n");
        return 1;
    }
    LocaleManager::setCurrentLocale(locale);
    done = false;
    InterfaceManager::sharedInstance().getAllFilesForSync([&] { done = true; }, nullptr,
                                                          [&](const Error&) { done = true; });
    spin([&] { return done; }, 600000);
    const std::size_t files = store::records::findAll<File>().size();
    logOut();
    delegate.reset();

    std::vector<double> starts;
    std::vector<double> logins;
    for (int run = 0; run < options.runs; ++run) {
        timer.restart();
        delegate = world.launch(&error);
        if (!delegate) {
            std::fprintf(stderr, "bench_shell: %s\n", qPrintable(error));
            return 1;
        }
        if (qEnvironmentVariableIsEmpty("BENCH_LOG"))
            logging::setSinks({});
        starts.push_back(untilShown(*delegate, timer, isLoginScreen));

        auto* login = qobject_cast<LoginViewController*>(delegate->window()->rootViewController());
        login->nameTextField()->setText(QStringLiteral("demo"));
        login->passwordTextField()->setText(QStringLiteral("demo"));
        timer.restart();
        login->loginButtonTouched();
        CustomTabBarController* tabBar = delegate->tabBarController();
        logins.push_back(untilShown(*delegate, timer, [tabBar](QObject* root) { return root == tabBar; }));
        if (logins.back() < 0) {
            ui::ViewController* root = delegate->window()->rootViewController();
            std::fprintf(stderr, "bench_shell: run %d: the tab bar did not come up (root %s, alert %s)\n", run,
                         root ? root->metaObject()->className() : "none",
                         ui::AlertHost::shared().currentAlert()
                             ? qPrintable(ui::AlertHost::shared().currentAlert()->title() + QStringLiteral(": ") +
                                          ui::AlertHost::shared().currentAlert()->message())
                             : "none");
            logging::flush();
            for (const QString& file : delegate->fileLogger()->logFiles()) {
                QFile log(file);
                if (log.open(QIODevice::ReadOnly)) {
                    const QList<QByteArray> lines = log.readAll().split('\n');
                    for (qsizetype i = std::max<qsizetype>(0, lines.size() - 40); i < lines.size(); ++i) {
                        std::fprintf(stderr, "  %s\n", lines[i].constData());
                    }
                }
            }
            return 1;
        }
        // The post-login requests and the logout finish before the next start, which must find no login. The
        // imports of the answers run on workers and, with a large catalogue, outlast the requests: the next start
        // would wait for them and count their time as its own.
        spin([] { return false; }, 500);
        spin([] { return dispatch::threadPool().activeThreadCount() == 0; });
        logOut();
        delegate.reset();
    }

    std::printf("bench_shell: %d documents generated, %zu in the store, %d runs (offscreen, loopback)\n",
                options.documents, files, options.runs);
    std::printf("  application object (Qt, offscreen):  %8.1f ms\n", applicationObject);
    std::printf("  first start to login screen shown:  %8.1f ms (empty container)\n", firstStart);
    bench::figure("start to login screen shown, median", median(starts), "ms", bench::Goal::Below, 300, 1,
                  "min " + bench::fixed(*std::min_element(starts.begin(), starts.end()), 1) + ", max " +
                      bench::fixed(*std::max_element(starts.begin(), starts.end()), 1));
    bench::figure("login tap to tab bar shown, median", median(logins), "ms", bench::Goal::Below, 500, 1,
                  "min " + bench::fixed(*std::min_element(logins.begin(), logins.end()), 1) + ", max " +
                      bench::fixed(*std::max_element(logins.begin(), logins.end()), 1));
    return 0;
}
