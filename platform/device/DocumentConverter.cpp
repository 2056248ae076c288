#include "platform/device/DocumentConverter.h"

#include "platform/core/Container.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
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

}  // namespace

struct DocumentConverter::Job {
    QProcess* process = nullptr;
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
        killProcessGroup();
        m_clock.cancel(m_job->timeLimitTask);
        m_clock.cancel(m_job->outputCheckTask);
        QDir(m_job->jobFolder).removeRecursively();
    }
}

QString DocumentConverter::profileFolder() const {
    return QDir(m_workFolder).filePath(QStringLiteral("profile"));
}

qint64 DocumentConverter::processId() const {
    return m_job && m_job->process ? m_job->process->processId() : 0;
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

    auto* process = new QProcess;
    m_job->process = process;
    process->setProgram(m_program);
    process->setArguments({
        QStringLiteral("-env:UserInstallation=%1").arg(QUrl::fromLocalFile(profileFolder()).toString()),
        QStringLiteral("--headless"),
        QStringLiteral("--invisible"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nolockcheck"),
        QStringLiteral("--nodefault"),
        QStringLiteral("--nologo"),
        QStringLiteral("--convert-to"),
        QStringLiteral("pdf"),
        QStringLiteral("--outdir"),
        m_job->outputFolder,
        inputPath,
    });
    process->setWorkingDirectory(m_job->jobFolder);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    // Its own process group, so that ending it ends the helpers it starts as well. It is told to end when the thread
    // that starts it ends, the main thread (the only one that uses a converter): a dead app leaves no converter
    // running without its time limit. The signal is a termination, not a kill: the program started is a launcher
    // that ends the converter it runs when terminated, while a killed launcher leaves that running. An app that died
    // before the child could ask for the signal is not waited for either.
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent] {
        ::setpgid(0, 0);
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) {
            ::_exit(127);
        }
    });
    connect(process, &QProcess::finished, this, [this, process] {
        if (m_job && m_job->process == process) {
            processEnded();
        }
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) {
            return;
        }
        // Reported from inside start(): the process object is let go once that call is over.
        QMetaObject::invokeMethod(
            this,
            [this, process] {
                if (m_job && m_job->process == process) {
                    finish(Outcome::Unavailable, QStringLiteral("the converter did not start"));
                }
            },
            Qt::QueuedConnection);
    });
    m_job->timeLimitTask = m_clock.callAfter(m_limits.timeLimit, [this, process] {
        if (m_job && m_job->process == process) {
            finish(Outcome::TimedOut, QStringLiteral("the conversion took longer than its limit"));
        }
    });
    checkOutputSize();
    process->start();
    return true;
}

void DocumentConverter::checkOutputSize() {
    if (!m_job) {
        return;
    }
    if (folderBytes(m_job->outputFolder) > m_limits.maxOutputBytes) {
        finish(Outcome::TooLarge, QStringLiteral("the output exceeds its limit"));
        return;
    }
    QProcess* process = m_job->process;
    m_job->outputCheckTask = m_clock.callAfter(kOutputCheckInterval, [this, process] {
        if (m_job && m_job->process == process) {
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

void DocumentConverter::killProcessGroup() {
    QProcess* process = m_job ? m_job->process : nullptr;
    if (!process) {
        return;
    }
    m_job->process = nullptr;
    process->disconnect(this);
    const qint64 pid = process->processId();
    if (pid > 0) {
        ::kill(-pid_t(pid), SIGKILL);
    }
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        // A killed process ends at once; waiting reaps it, so no conversion outlives its end.
        process->waitForFinished(5000);
    }
    // Possibly inside one of its own signals: it goes once that is over.
    process->deleteLater();
}

void DocumentConverter::finish(Outcome outcome, const QString& detail) {
    killProcessGroup();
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
