#include "platform/device/DocumentConverter.h"

#include "platform/core/Container.h"
#include "platform/log/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QUrl>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <vector>

namespace device {

namespace {

constexpr char kInputBaseName[] = "document";
// The folder of one conversion inside the work folder: its input and its output folder.
constexpr char kJobFolderName[] = "job";
constexpr char kOutputName[] = "document.pdf";
// How often a running conversion's output is weighed against the limit.
constexpr std::chrono::milliseconds kOutputCheckInterval(500);

bool isZipPackage(const QString& extension) {
    static const QStringList kinds{QStringLiteral("docx"), QStringLiteral("xlsx"), QStringLiteral("pptx"),
                                   QStringLiteral("odt"),  QStringLiteral("ods"),  QStringLiteral("odp")};
    return kinds.contains(extension);
}

bool isCompoundFile(const QString& extension) {
    return extension == QLatin1String("doc") || extension == QLatin1String("xls") || extension == QLatin1String("ppt");
}

// A plain file (not a link, a folder or a device) of `path`, by lstat: the converter's output folder is written by
// another program and must not lead the app anywhere else.
bool isPlainFile(const QString& path, qint64* size) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    *size = qint64(info.st_size);
    return true;
}

qint64 folderBytes(const QString& folder) {
    qint64 total = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        total += entry.size();
    }
    return total;
}

// The input enters the work folder under a fixed name: a second name of the stored file where the volume allows it
// (costs nothing for any size), else a copy.
bool placeInput(const QString& source, const QString& destination) {
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) == 0) {
        return true;
    }
    return QFile::copy(source, destination);
}

// The profile's settings of the macro policy and of the installed version, as the converter's schema names them.
constexpr char kScriptingSettings[] = "/org.openoffice.Office.Common/Security/Scripting";
constexpr char kMacroSecurityLevel[] = "MacroSecurityLevel";
// 0 runs every macro, 1 asks first, 2 also runs those signed by trusted authors, 3 only those in trusted places.
constexpr int kHighestMacroSecurityLevel = 3;
constexpr char kDisableMacrosExecution[] = "DisableMacrosExecution";
constexpr char kProductSettings[] = "/org.openoffice.Setup/Product";
constexpr char kLastVersion[] = "ooSetupLastVersion";

// One setting of the profile as the converter's own settings file records it.
QByteArray profileSetting(const char* group, const char* name, const QByteArray& value) {
    return QByteArrayLiteral("<item oor:path=\"") + group + QByteArrayLiteral("\"><prop oor:name=\"") + name +
           QByteArrayLiteral("\" oor:op=\"fuse\"><value>") + value + QByteArrayLiteral("</value></prop></item>\n");
}

// The setting `name` of `group` in the profile, whatever its value: the converter writes each setting on a line of
// its own.
QRegularExpression profileSettingPattern(const char* group, const char* name) {
    return QRegularExpression(
        QStringLiteral("<item oor:path=\"%1\"><prop oor:name=\"%2\"[^\\n]*?</item>\\n?")
            .arg(QRegularExpression::escape(QLatin1String(group)), QRegularExpression::escape(QLatin1String(name))));
}

// ---- The guard: the process the app starts for a conversion ----
//
// The converter's program is a launcher that starts the converter proper as a process of its own, which may start
// helpers in turn. Only a direct child can be told to end when the app dies (the parent-death signal is not
// inherited), and a launcher that is told so may itself die and leave the converter running. So the app forks a
// guard of its own (which never executes another program) and the guard starts the launcher:
// - the guard is told to end when the app dies, a kill included, and then kills everything of the conversion;
// - the launcher and what it starts run in a process group of their own, which the guard kills whole;
// - the guard is the reaper of every orphan among them, so a process that leaves the group still comes to it, is
//   killed and reaped: nothing of the conversion outlives the guard, not even as a zombie;
// - the launcher is killed when the guard dies, however that happens.
// The guard runs in a fork of a multithreaded program: it uses system calls only (no allocation, no locks), as a
// signal handler must. It tells the app how the conversion ended through a pipe, whose end is also the app's sign
// that the guard is gone.

// What the guard writes to the app before it ends: the launcher could not be executed, or it ended by itself.
constexpr char kLaunchFailed = 'E';
constexpr char kLauncherEnded = 'D';
// The guard's end of the pipe to the app.
constexpr int kGuardStatusFd = 3;

// What the guard needs, prepared before the fork.
struct LaunchPlan {
    const char* program;
    char* const* arguments;
    char* const* environment;
    const char* workingDirectory;
    int statusFd;
    pid_t app;
};

// The launcher's process group (and its process id) in the guard; 0 before it is started.
volatile sig_atomic_t gGuardedGroup = 0;

// The process id in `name` (a directory entry of /proc), or 0.
pid_t processIdFromName(const char* name) {
    long value = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || value > INT_MAX / 10) {
            return 0;
        }
        value = value * 10 + (*c - '0');
    }
    return pid_t(value);
}

// The parent of the process `pid` by its /proc status line ("pid (name) state ppid ..."), or 0.
pid_t parentOf(pid_t pid) {
    char path[32] = "/proc/";
    char digits[16];
    int length = 0;
    for (pid_t rest = pid; rest > 0 && length < 15; rest /= 10) {
        digits[length++] = char('0' + rest % 10);
    }
    int at = 6;
    while (length > 0) {
        path[at++] = digits[--length];
    }
    for (const char* tail = "/stat"; *tail != '\0'; ++tail) {
        path[at++] = *tail;
    }
    path[at] = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) {
        return 0;
    }
    text[got] = '\0';
    // The name may hold anything, a parenthesis too: the state follows the last one.
    const char* end = nullptr;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == ')') {
            end = c;
        }
    }
    if (end == nullptr || end[1] != ' ' || end[2] == '\0' || end[3] != ' ') {
        return 0;
    }
    long parent = 0;
    for (const char* c = end + 4; *c >= '0' && *c <= '9'; ++c) {
        parent = parent * 10 + (*c - '0');
    }
    return pid_t(parent);
}

// Kills every child of the guard: the orphans of the conversion that have come to it, wherever their group is.
void killGuardChildren() {
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        return;
    }
    const pid_t self = ::getpid();
    alignas(8) char buffer[4096];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, proc, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (long offset = 0; offset < got;) {
            // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
            unsigned short recordLength = 0;
            __builtin_memcpy(&recordLength, buffer + offset + 16, sizeof recordLength);
            const pid_t pid = processIdFromName(buffer + offset + 19);
            if (pid > 0 && pid != self && parentOf(pid) == self) {
                ::kill(pid, SIGKILL);
            }
            offset += recordLength;
        }
    }
    ::close(proc);
}

// Kills the launcher's group and every child of the guard, and reaps them all.
void endConversionProcesses() {
    const pid_t group = pid_t(gGuardedGroup);
    if (group > 0) {
        ::kill(-group, SIGKILL);
    }
    const timespec pause{0, 5'000'000};
    for (;;) {
        killGuardChildren();
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = ::waitpid(-1, &status, WNOHANG | __WALL)) > 0) {
        }
        if (reaped < 0 && errno == ECHILD) {
            return;
        }
        // A killed process takes a moment to end.
        ::nanosleep(&pause, nullptr);
    }
}

// The app died or ended the conversion.
void guardTerminated(int) {
    endConversionProcesses();
    ::_exit(128 + SIGTERM);
}

void setSignalAction(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

// The launcher: a plain start of the converter's program, with nothing of the app but its environment.
[[noreturn]] void execLauncher(const LaunchPlan& plan, pid_t guard) {
    ::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != guard) {
        ::_exit(127);
    }
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            setSignalAction(signal, SIG_DFL);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 ||
        ::chdir(plan.workingDirectory) != 0) {
        ::_exit(127);
    }
    // Every other file of the app is closed by the execution (all are opened close-on-exec), the pipe to the
    // app included.
    ::execve(plan.program, plan.arguments, plan.environment);
    const char failed = kLaunchFailed;
    [[maybe_unused]] const ssize_t written = ::write(plan.statusFd, &failed, 1);
    ::_exit(127);
}

// Runs in the fork the app makes for a conversion; never returns.
[[noreturn]] void runGuard(const LaunchPlan& plan) {
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    // Until the launcher's group is known, an end waits.
    ::sigprocmask(SIG_SETMASK, &terminate, nullptr);
    setSignalAction(SIGTERM, guardTerminated);
    setSignalAction(SIGCHLD, SIG_DFL);
    ::setpgid(0, 0);
    // The signal is asked for before the app's presence is checked: an app that died in between is not waited for.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != plan.app) {
        ::_exit(127);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t guard = ::getpid();
    const pid_t launcher = ::fork();
    if (launcher == 0) {
        execLauncher(plan, guard);
    }
    if (launcher < 0) {
        ::_exit(127);
    }
    // Set here too, so that the guard's kill never meets a launcher that has not made its group yet.
    ::setpgid(launcher, launcher);
    gGuardedGroup = launcher;
    // Of what the guard inherited of the app, only its end of the pipe stays open.
    if (plan.statusFd != kGuardStatusFd && ::dup2(plan.statusFd, kGuardStatusFd) < 0) {
        endConversionProcesses();
        ::_exit(127);
    }
    if (::close_range(kGuardStatusFd + 1, ~0U, 0) != 0) {
        const long limit = ::sysconf(_SC_OPEN_MAX);
        for (long fd = kGuardStatusFd + 1; fd < (limit > 0 ? limit : 1024); ++fd) {
            ::close(int(fd));
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    siginfo_t info{};
    // Waits for the launcher's end without reaping it, so that its group cannot be another's when it is killed.
    while (::waitid(P_PID, id_t(launcher), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    ::sigprocmask(SIG_BLOCK, &terminate, nullptr);
    ::kill(-launcher, SIGKILL);
    int status = 0;
    ::waitpid(launcher, &status, __WALL);
    endConversionProcesses();
    const char ended = kLauncherEnded;
    [[maybe_unused]] const ssize_t written = ::write(kGuardStatusFd, &ended, 1);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace

struct DocumentConverter::Job {
    // Tells the callbacks of one conversion from those of the next.
    quint64 serial = 0;
    // The guard process (0 when none runs) and the app's end of its pipe.
    pid_t guard = 0;
    int statusFd = -1;
    QSocketNotifier* notifier = nullptr;
    QByteArray status;
    Done done;
    QString target;
    QString jobFolder;
    QString outputFolder;
    dispatch::Clock::TaskId timeLimitTask = 0;
    dispatch::Clock::TaskId outputCheckTask = 0;
};

bool DocumentConverter::isConvertibleExtension(const QString& extension) {
    static const QStringList kinds{
        QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("xls"), QStringLiteral("xlsx"),
        QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("odt"), QStringLiteral("ods"),
        QStringLiteral("odp"), QStringLiteral("rtf"),  QStringLiteral("txt"), QStringLiteral("csv"),
    };
    return kinds.contains(extension.toLower());
}

bool DocumentConverter::contentMatchesExtension(const QString& path, const QString& extension) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray head = file.read(8);
    const QString kind = extension.toLower();
    if (isZipPackage(kind)) {
        return head.startsWith(QByteArrayLiteral("PK\x03\x04"));
    }
    if (isCompoundFile(kind)) {
        return head == QByteArray::fromHex("d0cf11e0a1b11ae1");
    }
    if (kind == QLatin1String("rtf")) {
        return head.startsWith(QByteArrayLiteral("{\\rtf"));
    }
    // Text: anything that is not empty.
    return !head.isEmpty();
}

QString DocumentConverter::findProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

void DocumentConverter::removeLeftovers(const QString& workFolder) {
    if (workFolder.isEmpty()) {
        return;
    }
    const QString jobFolder = QDir(workFolder).filePath(QString::fromLatin1(kJobFolderName));
    if (QFileInfo::exists(jobFolder) && !QDir(jobFolder).removeRecursively()) {
        LOG_WARN(QStringLiteral("The leftovers of a conversion could not be removed: %1").arg(jobFolder));
    }
}

DocumentConverter::DocumentConverter(const QString& workFolder, dispatch::Clock& clock, QObject* parent)
    : QObject(parent), m_workFolder(workFolder), m_clock(clock), m_program(findProgram()) {
    removeLeftovers(m_workFolder);
}

DocumentConverter::~DocumentConverter() {
    if (m_job) {
        endProcesses();
        m_clock.cancel(m_job->timeLimitTask);
        m_clock.cancel(m_job->outputCheckTask);
        QDir(m_job->jobFolder).removeRecursively();
    }
}

QString DocumentConverter::profileFolder() const {
    return QDir(m_workFolder).filePath(QStringLiteral("profile"));
}

qint64 DocumentConverter::processId() const {
    return m_job ? qint64(m_job->guard) : 0;
}

bool DocumentConverter::prepareProfile() {
    if (core::Container::makePrivateDirectory(m_workFolder) || core::Container::makePrivateDirectory(profileFolder()) ||
        core::Container::makePrivateDirectory(QDir(profileFolder()).filePath(QStringLiteral("user")))) {
        return false;
    }
    // Without its macro policy the converter does not start.
    return seedProfileSettings();
}

// Before every start the profile is given:
// - The macro policy. The documents converted are downloads, outside input: no macro of theirs may run, whatever
//   a document asks for on opening. The security level is the highest (only macros from trusted places, and the
//   profile names none) and macro execution is switched off altogether; a profile that holds other values for them
//   gets these again.
// - The installed version. The converter treats a profile that has not recorded it as one of an upgrade and runs
//   its drawing self-tests at every start, which costs several times the conversion of a short document; only its
//   interactive start ever records the version. It is told before the first start (and again when an update of the
//   converter makes it older).
// Nothing else of the profile is touched; the other settings it holds are kept. False when the settings could not
// be read or written.
bool DocumentConverter::seedProfileSettings() {
    if (m_versionOf != m_program) {
        m_versionOf = m_program;
        m_installedVersion = installedVersion(m_program);
    }
    struct Setting {
        const char* group;
        const char* name;
        QByteArray value;
    };
    std::vector<Setting> wanted{
        {kScriptingSettings, kMacroSecurityLevel, QByteArray::number(kHighestMacroSecurityLevel)},
        {kScriptingSettings, kDisableMacrosExecution, QByteArrayLiteral("true")},
    };
    if (!m_installedVersion.isEmpty()) {
        wanted.push_back({kProductSettings, kLastVersion, m_installedVersion.toLatin1()});
    }

    const QString path = QDir(profileFolder()).filePath(QStringLiteral("user/registrymodifications.xcu"));
    QFile file(path);
    QByteArray settings;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        settings = file.readAll();
        file.close();
    }
    if (settings.lastIndexOf(QByteArrayLiteral("</oor:items>")) < 0) {
        settings = QByteArrayLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
            "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
            "</oor:items>\n");
    }
    QString text = QString::fromUtf8(settings);
    for (const Setting& setting : wanted) {
        // Any value the profile holds for the setting (an older version, a weaker policy) gives way.
        text.remove(profileSettingPattern(setting.group, setting.name));
    }
    QByteArray updated = text.toUtf8();
    QByteArray items;
    for (const Setting& setting : wanted) {
        items += profileSetting(setting.group, setting.name, setting.value);
    }
    updated.insert(updated.lastIndexOf(QByteArrayLiteral("</oor:items>")), items);
    if (updated == settings) {
        return true;
    }
    QFile out(path + QStringLiteral(".part"));
    if (out.open(QIODevice::WriteOnly) && out.write(updated) == updated.size()) {
        out.close();
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(path).constData()) == 0) {
            return true;
        }
    }
    out.remove();
    return false;
}

QString DocumentConverter::installedVersion(const QString& program) {
    // The installation's own settings name its version ("7.4"); the program found on PATH is a link into it.
    const QString programFolder = QFileInfo(QFileInfo(program).canonicalFilePath()).absolutePath();
    QFile settings(QDir(programFolder).filePath(QStringLiteral("../share/registry/main.xcd")));
    if (program.isEmpty() || !settings.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray text = settings.read(qint64(64) * 1024 * 1024);
    static const QRegularExpression kVersion(
        QStringLiteral("<prop oor:name=\"ooSetupVersion\">\\s*<value>([0-9]{1,3}\\.[0-9]{1,3})</value>"));
    const QRegularExpressionMatch match = kVersion.match(QString::fromUtf8(text));
    return match.hasMatch() ? match.captured(1) : QString();
}

bool DocumentConverter::convert(const QString& source, const QString& extension, const QString& target, Done done) {
    if (m_job) {
        return false;
    }
    m_job = std::make_unique<Job>();
    m_job->done = std::move(done);
    m_job->target = target;
    const QString kind = extension.toLower();
    if (m_program.isEmpty()) {
        finish(Outcome::Unavailable, QStringLiteral("no converter is installed"));
        return true;
    }
    const QFileInfo input(source);
    if (!isConvertibleExtension(kind) || !input.isFile() || input.size() == 0) {
        finish(Outcome::Failed, QStringLiteral("no document of a convertible kind"));
        return true;
    }
    if (input.size() > m_limits.maxInputBytes) {
        finish(Outcome::TooLarge, QStringLiteral("the document exceeds the input limit"));
        return true;
    }
    if (!contentMatchesExtension(source, kind)) {
        finish(Outcome::Failed, QStringLiteral("the content does not fit the kind"));
        return true;
    }
    m_job->jobFolder = QDir(m_workFolder).filePath(QString::fromLatin1(kJobFolderName));
    m_job->outputFolder = QDir(m_job->jobFolder).filePath(QStringLiteral("out"));
    QDir(m_job->jobFolder).removeRecursively();
    const QString inputPath = QDir(m_job->jobFolder).filePath(QStringLiteral("%1.%2").arg(kInputBaseName, kind));
    if (!prepareProfile() || core::Container::makePrivateDirectory(m_job->outputFolder) ||
        !placeInput(source, inputPath)) {
        finish(Outcome::Failed, QStringLiteral("the work folder could not be prepared"));
        return true;
    }

    static quint64 nextSerial = 1;
    const quint64 serial = nextSerial++;
    m_job->serial = serial;
    std::vector<QByteArray> arguments{
        QFile::encodeName(m_program),
        QStringLiteral("-env:UserInstallation=%1").arg(QUrl::fromLocalFile(profileFolder()).toString()).toUtf8(),
        QByteArrayLiteral("--headless"),
        QByteArrayLiteral("--invisible"),
        QByteArrayLiteral("--norestore"),
        QByteArrayLiteral("--nolockcheck"),
        QByteArrayLiteral("--nodefault"),
        QByteArrayLiteral("--nologo"),
        QByteArrayLiteral("--convert-to"),
        QByteArrayLiteral("pdf"),
        QByteArrayLiteral("--outdir"),
        QFile::encodeName(m_job->outputFolder),
        QFile::encodeName(inputPath),
    };
    std::vector<char*> argv;
    for (QByteArray& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const QByteArray workingDirectory = QFile::encodeName(m_job->jobFolder);
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        finish(Outcome::Failed, QStringLiteral("the converter could not be started"));
        return true;
    }
    // The guard (see runGuard) starts the converter and ends it, with everything it started, when the app ends it
    // or dies. A fork of its own rather than a started program: nothing but a fork stays beside the app without
    // executing another program.
    const LaunchPlan plan{argv[0], argv.data(), environ, workingDirectory.constData(), ends[1], ::getpid()};
    const pid_t guard = ::fork();
    if (guard == 0) {
        runGuard(plan);
    }
    ::close(ends[1]);
    if (guard < 0) {
        ::close(ends[0]);
        finish(Outcome::Unavailable, QStringLiteral("the converter did not start"));
        return true;
    }
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    m_job->guard = guard;
    m_job->statusFd = ends[0];
    m_job->notifier = new QSocketNotifier(qintptr(ends[0]), QSocketNotifier::Read, this);
    connect(m_job->notifier, &QSocketNotifier::activated, this, [this, serial] {
        if (m_job && m_job->serial == serial) {
            guardReported();
        }
    });
    m_job->timeLimitTask = m_clock.callAfter(m_limits.timeLimit, [this, serial] {
        if (m_job && m_job->serial == serial) {
            finish(Outcome::TimedOut, QStringLiteral("the conversion took longer than its limit"));
        }
    });
    checkOutputSize();
    return true;
}

// Reads what the guard wrote; at the end of the pipe the guard is gone (or going), and with it every process of the
// conversion.
void DocumentConverter::guardReported() {
    char buffer[64];
    for (;;) {
        const ssize_t got = ::read(m_job->statusFd, buffer, sizeof buffer);
        if (got > 0) {
            m_job->status.append(buffer, got);
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Nothing more yet.
            return;
        }
        break;
    }
    const QByteArray status = m_job->status;
    reapGuard();
    if (status.contains(kLaunchFailed)) {
        finish(Outcome::Unavailable, QStringLiteral("the converter did not start"));
    } else if (status.contains(kLauncherEnded)) {
        processEnded();
    } else {
        finish(Outcome::Failed, QStringLiteral("the conversion ended abnormally"));
    }
}

void DocumentConverter::checkOutputSize() {
    if (!m_job) {
        return;
    }
    if (folderBytes(m_job->outputFolder) > m_limits.maxOutputBytes) {
        finish(Outcome::TooLarge, QStringLiteral("the output exceeds its limit"));
        return;
    }
    const quint64 serial = m_job->serial;
    m_job->outputCheckTask = m_clock.callAfter(kOutputCheckInterval, [this, serial] {
        if (m_job && m_job->serial == serial) {
            checkOutputSize();
        }
    });
}

void DocumentConverter::cancel() {
    if (m_job) {
        finish(Outcome::Cancelled, QStringLiteral("cancelled"));
    }
}

void DocumentConverter::processEnded() {
    const Result result = takeOutput(m_job->outputFolder, m_job->target, m_limits.maxOutputBytes);
    finish(result.outcome, result.detail);
}

DocumentConverter::Result DocumentConverter::takeOutput(const QString& outputFolder, const QString& target,
                                                        qint64 maxOutputBytes) {
    Result result;
    const QString output = QDir(outputFolder).filePath(QString::fromLatin1(kOutputName));
    qint64 size = 0;
    if (!isPlainFile(output, &size) || size == 0) {
        result.detail = QStringLiteral("the converter left no PDF");
        return result;
    }
    if (size > maxOutputBytes) {
        result.outcome = Outcome::TooLarge;
        result.detail = QStringLiteral("the output exceeds its limit");
        return result;
    }
    {
        QFile file(output);
        if (!file.open(QIODevice::ReadOnly) || !file.read(5).startsWith("%PDF-")) {
            result.detail = QStringLiteral("the converter's output is no PDF");
            return result;
        }
    }
    // Whole or not at all: a temporary name beside the target, renamed over it.
    const QString partial = target + QStringLiteral(".part");
    QFile::remove(partial);
    if (!QFile::rename(output, partial) && !QFile::copy(output, partial)) {
        result.detail = QStringLiteral("the PDF could not be written");
        return result;
    }
    QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(partial);
        result.detail = QStringLiteral("the PDF could not be written");
        return result;
    }
    result.outcome = Outcome::Converted;
    result.pdfPath = target;
    return result;
}

void DocumentConverter::endProcesses() {
    if (!m_job || m_job->guard <= 0) {
        return;
    }
    // The guard kills and reaps every process of the conversion before it ends; waiting for it therefore waits for
    // all of them, so no conversion outlives its end. One that does not end in time is killed itself (its launcher
    // goes with it).
    ::kill(m_job->guard, SIGTERM);
    const QDeadlineTimer deadline(5000);
    char buffer[64];
    for (;;) {
        pollfd end{m_job->statusFd, POLLIN, 0};
        const int ready = ::poll(&end, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            ::kill(m_job->guard, SIGKILL);
            break;
        }
        const ssize_t got = ::read(m_job->statusFd, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    reapGuard();
}

void DocumentConverter::reapGuard() {
    int status = 0;
    while (::waitpid(m_job->guard, &status, 0) < 0 && errno == EINTR) {
    }
    m_job->guard = 0;
    ::close(m_job->statusFd);
    m_job->statusFd = -1;
    // Possibly inside its own signal: it goes once that is over.
    m_job->notifier->setEnabled(false);
    m_job->notifier->deleteLater();
    m_job->notifier = nullptr;
}

void DocumentConverter::finish(Outcome outcome, const QString& detail) {
    endProcesses();
    std::unique_ptr<Job> job = std::move(m_job);
    m_clock.cancel(job->timeLimitTask);
    m_clock.cancel(job->outputCheckTask);
    if (!job->jobFolder.isEmpty()) {
        QDir(job->jobFolder).removeRecursively();
    }
    Result result;
    result.outcome = outcome;
    result.detail = detail;
    if (outcome == Outcome::Converted) {
        result.pdfPath = job->target;
    }
    if (job->done) {
        QMetaObject::invokeMethod(
            this, [done = std::move(job->done), result] { done(result); }, Qt::QueuedConnection);
    }
}

}  // namespace device
