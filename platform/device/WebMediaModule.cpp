#include "platform/device/WebMediaModule.h"

#include "platform/log/Log.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QObject>
#include <QPluginLoader>

#include <unistd.h>

namespace device {

void prepareWebEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() != 0) {
        return;
    }
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.split(' ').contains("--no-sandbox")) {
        flags.append(flags.isEmpty() ? "--no-sandbox" : " --no-sandbox");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

}  // namespace device

namespace device::webmedia {

namespace {

// The file CMake gives the module target (a MODULE library named folioro_webmedia).
constexpr char kModuleFile[] = "libfolioro_webmedia.so";

Maker g_builtIn = nullptr;
QString g_path;

struct Loaded {
    QObject* object = nullptr;
    QString error;
};

Loaded load() {
    if (g_builtIn) {
        return {g_builtIn(), {}};
    }
    const QString path = modulePath();
    auto* loader = new QPluginLoader(path, QCoreApplication::instance());
    // Every symbol the module takes from the program is resolved at once, so a module that does not fit the program
    // fails here, with the name of what is missing, instead of later in the middle of a screen.
    loader->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    QObject* object = loader->instance();
    if (!object) {
        const QString error = QStringLiteral("The web and media module %1 could not be loaded: %2")
                                  .arg(QDir::toNativeSeparators(path), loader->errorString());
        LOG_ERROR(error);
        delete loader;
        return {nullptr, error};
    }
    LOG_INFO(QStringLiteral("Loaded the web and media module %1").arg(QDir::toNativeSeparators(path)));
    return {object, {}};
}

}  // namespace

QObject* instance(QString* error) {
    static const Loaded loaded = load();
    if (error) {
        *error = loaded.error;
    }
    return loaded.object;
}

void setBuiltIn(Maker maker) {
    g_builtIn = maker;
}

QString modulePath() {
    if (!g_path.isEmpty()) {
        return g_path;
    }
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kModuleFile));
}

void setModulePath(const QString& path) {
    g_path = path;
}

}  // namespace device::webmedia
