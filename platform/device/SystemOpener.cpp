#include "platform/device/SystemOpener.h"

#include "platform/device/MailtoFilter.h"
#include "platform/log/Log.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>

namespace device {
namespace {

QMutex& launcherMutex() {
    static QMutex mutex;
    return mutex;
}

SystemOpener::Launcher& installedOpenLauncher() {
    static SystemOpener::Launcher launcher;
    return launcher;
}

bool startDetached(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

bool launchOpener(const QStringList& arguments) {
    SystemOpener::Launcher launcher;
    {
        QMutexLocker lock(&launcherMutex());
        launcher = installedOpenLauncher();
    }
    if (!launcher) {
        launcher = startDetached;
    }
    return launcher(QString::fromLatin1(SystemOpener::kProgram), arguments);
}

}  // namespace

std::optional<QUrl> SystemOpener::outwardAddress(const QUrl& url) {
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (url.host().isEmpty() || !url.userInfo().isEmpty()) {
            return std::nullopt;
        }
        return url;
    }
    if (scheme == QLatin1String("mailto")) {
        return MailtoFilter::filtered(url);
    }
    if (scheme == QLatin1String("tel")) {
        if (url.path().isEmpty() || !url.userInfo().isEmpty()) {
            return std::nullopt;
        }
        return url;
    }
    return std::nullopt;
}

bool SystemOpener::isAllowed(const QUrl& url) {
    return outwardAddress(url).has_value();
}

bool SystemOpener::openURL(const QUrl& url) {
    const std::optional<QUrl> outward = outwardAddress(url);
    if (!outward) {
        LOG_WARN(QStringLiteral("Refused to hand the address of scheme \"%1\" to the system").arg(url.scheme()));
        return false;
    }
    // The encoded form has no spaces or quotes, and an allowed address begins with its scheme, so the opener
    // can never take it for one of its options.
    const QString address = outward->toString(QUrl::FullyEncoded);
    if (!launchOpener({address})) {
        LOG_WARN(QStringLiteral("The system could not open an address of scheme \"%1\"").arg(url.scheme()));
        return false;
    }
    return true;
}

bool SystemOpener::openFile(const QString& path) {
    const QFileInfo info(path);
    const QFile::Permissions executable = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther | QFile::ExeUser;
    // A launcher entry or an executable would be run rather than shown.
    const bool allowed = info.isAbsolute() && info.isFile() && !info.isSymLink() &&
                         (info.permissions() & executable) == 0 &&
                         info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) != 0;
    if (!allowed) {
        LOG_WARN(QStringLiteral("Refused to hand a file of kind \"%1\" to the system").arg(info.suffix()));
        return false;
    }
    // An absolute path begins with a slash, so the opener can never take it for one of its options.
    if (!launchOpener({info.absoluteFilePath()})) {
        LOG_WARN(QStringLiteral("The system could not open a file of kind \"%1\"").arg(info.suffix()));
        return false;
    }
    return true;
}

void SystemOpener::setLauncher(Launcher launcher) {
    QMutexLocker lock(&launcherMutex());
    installedOpenLauncher() = std::move(launcher);
}

}  // namespace device
