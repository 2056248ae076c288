#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

namespace testsupport {

ClosedPort::ClosedPort(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    // The stopped server's connections may linger in TIME_WAIT on the port; they must not keep it from us.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    m_socket = fd;
}

ClosedPort::~ClosedPort() {
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

ClosedPort::ClosedPort(ClosedPort&& other) noexcept : m_socket(std::exchange(other.m_socket, -1)) {}

ClosedPort& ClosedPort::operator=(ClosedPort&& other) noexcept {
    if (this != &other) {
        if (m_socket >= 0) {
            ::close(m_socket);
        }
        m_socket = std::exchange(other.m_socket, -1);
    }
    return *this;
}

SmallDisk::SmallDisk(const QString& folder, qint64 bytes) : m_folder(folder) {
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                options.constData()) == 0) {
        m_mounted = true;
    } else {
        m_failure = QStringLiteral("cannot mount a small disk on %1: %2").arg(folder, qt_error_string(errno));
    }
}

SmallDisk::~SmallDisk() {
    if (m_mounted) {
        // Detached: a file the code under test still holds open must not keep the folder from being cleaned up.
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
}

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    // Between checks the thread sleeps in its event loop until an event comes, or at the latest until the next tick,
    // for what another thread or process changes without posting to this one. Spinning instead took a whole
    // processor from the work being waited for and from the tests running beside.
    std::optional<QTimer> tick;
    if (QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        tick.emplace();
        tick->start(std::chrono::milliseconds(2));
    }
    while (!done()) {
        if (deadline.hasExpired()) {
            return done();
        }
        if (tick) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        // What the awaited event set off is handled before the next check, so a check never sees the state between
        // an answer and the updates it posts.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!tick) {
            QThread::yieldCurrentThread();
        }
    }
    return true;
}

void drainMainQueue() {
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

bool writeFile(const QString& path, const std::string& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString readTextFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

bool plistutilAccepts(const QString& path, QByteArray* xml) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.read(8).startsWith("bplist00")) {
        return false;
    }
    QProcess process;
    process.start(QStringLiteral("plistutil"),
                  {QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("xml")});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return false;
    }
    const QByteArray output = process.readAllStandardOutput();
    // A file that plistutil cannot read comes out as an empty <plist> element.
    const qsizetype plistTag = output.indexOf("<plist");
    const qsizetype firstChild = plistTag < 0 ? -1 : output.indexOf('<', output.indexOf('>', plistTag));
    if (!output.startsWith("<?xml") || firstChild < 0 || output.mid(firstChild).startsWith("</plist>")) {
        return false;
    }
    if (xml != nullptr) {
        *xml = output;
    }
    return true;
}

QString wrappingFaults(const QString& text, const QStringList& lines) {
    const QChar ellipsis(0x2026);
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    qsizetype next = 0;
    QStringList faults;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString& line = lines.at(n);
        const bool elided = line.endsWith(ellipsis);
        const QStringList tokens = (elided ? line.chopped(1) : line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (qsizetype k = 0; k < tokens.size(); ++k) {
            const QString& token = tokens.at(k);
            if (next < words.size() && token == words.at(next)) {
                ++next;
            } else if (elided && k == tokens.size() - 1 && next < words.size() && words.at(next).startsWith(token)) {
                ++next;  // a word too long for its line, cut
            } else {
                faults.append(QStringLiteral("line \"%1\" does not go on with \"%2\"")
                                  .arg(line, next < words.size() ? words.at(next) : QStringLiteral("(end)")));
                return faults.join(QLatin1Char('\n'));
            }
        }
        if (elided && tokens.isEmpty()) {
            faults.append(QStringLiteral("line %1 is only an ellipsis").arg(n + 1));
        }
    }
    if (next < words.size() && (lines.isEmpty() || !lines.last().endsWith(ellipsis))) {
        faults.append(QStringLiteral("\"%1\" and what follows is left out without an ellipsis").arg(words.at(next)));
    }
    return faults.join(QLatin1Char('\n'));
}

}  // namespace testsupport
