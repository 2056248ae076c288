/*
 * Turns stored office and text documents into PDF copies for the viewer, one at a time through a
 * single device::DocumentConverter. A copy sits beside its document under a name that carries the
 * document's size and modification time, so a changed document gets a new name and older copies
 * are removed once a new one is made. Requests become Jobs in a queue: background jobs are also
 * noted in a pending list in the Library folder, which resumeCutConversions reads on a later
 * start, while convert() puts the job a user waits for first and restarts the running one after
 * it. finished() turns the converter's outcome into a Result, answers every waiter of the job and
 * starts the next; the end of the session or of the app cancels all.
 */
#include "app/foundation/files/DocumentConversion.h"

#include "app/foundation/account/UserSession.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/files/QVProtectedFileManager.h"
#include "platform/core/Clock.h"
#include "platform/core/Container.h"
#include "platform/core/NotificationCenter.h"
#include "platform/device/DocumentConverter.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

namespace {

// Marks a converted copy in a file name: the document's name, this marker, the version and ".pdf",
// with ".part" names for copies still being written.
constexpr char kCopyMarker[] = ".converted-";

using Outcome = device::DocumentConverter::Outcome;

// Content types of the kinds that are converted, for stored names without a telling extension.
const QHash<QString, QString>& extensionsByType() {
    // Keyed by lower-case types without parameters, as convertibleExtension looks them up.
    static const QHash<QString, QString> types{
        {QStringLiteral("application/msword"), QStringLiteral("doc")},
        {QStringLiteral("application/vnd.ms-excel"), QStringLiteral("xls")},
        {QStringLiteral("application/vnd.ms-powerpoint"), QStringLiteral("ppt")},
        {QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
         QStringLiteral("docx")},
        {QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"), QStringLiteral("xlsx")},
        {QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation"),
         QStringLiteral("pptx")},
        {QStringLiteral("application/vnd.oasis.opendocument.text"), QStringLiteral("odt")},
        {QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"), QStringLiteral("ods")},
        {QStringLiteral("application/vnd.oasis.opendocument.presentation"), QStringLiteral("odp")},
        {QStringLiteral("application/rtf"), QStringLiteral("rtf")},
        {QStringLiteral("text/rtf"), QStringLiteral("rtf")},
        {QStringLiteral("text/plain"), QStringLiteral("txt")},
        {QStringLiteral("text/csv"), QStringLiteral("csv")},
    };
    return types;
}

// The converter's scratch folder inside the protected temporary directory; pump() points the
// converter at it again before each job.
QString temporaryWorkFolder() {
    return QVProtectedFileManager::sharedInstance().pathForDirectory(QVProtectedFileManager::kTemporaryDirectory,
                                                                     QStringLiteral("conversion"));
}

}  // namespace

DocumentConversion& DocumentConversion::sharedInstance() {
    // Made once and kept to the end of the process; the end of the app ends its conversion (see the constructor).
    static DocumentConversion* instance = [] {
        auto* made = new DocumentConversion;
        // Also when the app ends without its event loop (the tests): no converter outlives the process.
        qAddPostRoutine([] { sharedInstance().cancelAll(); });
        return made;
    }();
    return *instance;
}

DocumentConversion::DocumentConversion()
    : m_converter(std::make_unique<device::DocumentConverter>(temporaryWorkFolder(), dispatch::Clock::system())) {
    // Either the end of the user session or the app's aboutToQuit cancels everything queued or
    // running.
    core::NotificationCenter::defaultCenter().addObserver(this, UserSession::endNotification(),
                                                          [this](const core::Notification&) { cancelAll(); });
    // Without an application object there is no aboutToQuit to connect; the post routine set up in
    // sharedInstance still covers the end of the process.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &DocumentConversion::cancelAll);
    }
}

// Only the notification observer needs removing; Qt drops the aboutToQuit connection with the
// object.
DocumentConversion::~DocumentConversion() {
    core::NotificationCenter::defaultCenter().removeObservers(this);
}

QString DocumentConversion::convertibleExtension(const QString& mimeType, const QString& fileName) {
    // A name such as "Report.DOCX" gives "docx", which is returned when the converter takes that
    // extension.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (device::DocumentConverter::isConvertibleExtension(suffix)) {
        return suffix;
    }
    // A name with an extension of another kind is that kind, whatever the content type says.
    if (!suffix.isEmpty()) {
        return {};
    }
    // Only a name without an extension falls back on the content type, cut at its parameters:
    // "text/plain; charset=utf-8" gives "text/plain" and so "txt"; an unknown type gives an empty
    // string.
    return extensionsByType().value(mimeType.section(u';', 0, 0).trimmed().toLower());
}

QString DocumentConversion::convertedCopyPath(const QString& storedPath) {
    const QFileInfo stored(storedPath);
    // An empty result makes convert() answer Failed and convertInBackground do nothing.
    if (storedPath.isEmpty() || !stored.isFile()) {
        return {};
    }
    // Size and modification time in base 36, so any change to the document gives another name: a
    // 1000-byte "a.doc" gets a copy named "a.doc.converted-rs-" followed by its time and ".pdf".
    const QString version = QStringLiteral("%1-%2").arg(QString::number(stored.size(), 36),
                                                        QString::number(stored.lastModified().toMSecsSinceEpoch(), 36));
    return stored.dir().filePath(stored.fileName() + QLatin1String(kCopyMarker) + version + QStringLiteral(".pdf"));
}

QString DocumentConversion::existingConvertedCopy(const QString& storedPath) {
    const QString copy = convertedCopyPath(storedPath);
    const QFileInfo info(copy);
    // An empty file at the copy's place counts as no copy.
    return !copy.isEmpty() && info.isFile() && info.size() > 0 ? copy : QString();
}

void DocumentConversion::removeConvertedCopies(const QString& storedPath, const QString& keep) {
    if (storedPath.isEmpty()) {
        return;
    }
    const QFileInfo stored(storedPath);
    // The pattern matches every copy of this document whatever its version, ".part" files
    // included; only `keep` is spared.
    const QString prefix = stored.fileName() + QLatin1String(kCopyMarker);
    const QDir folder = stored.dir();
    const QStringList copies = folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    for (const QString& name : copies) {
        const QString path = folder.filePath(name);
        // A failed removal is logged and the remaining copies are still tried.
        if (path != keep && !QFile::remove(path)) {
            LOG_WARN(QStringLiteral("A converted copy could not be removed: %1").arg(path));
        }
    }
}

void DocumentConversion::removeLeftovers() {
    device::DocumentConverter::removeLeftovers(temporaryWorkFolder());
    // A copy is written under a temporary name beside its place and then renamed: a run killed in between left it.
    for (const auto& [relative, extension] : readPending()) {
        // Only the folders of documents still on the pending list are searched; a path that no
        // longer resolves into the container is skipped.
        const QString storedPath = Path::getContainedPath(relative);
        if (storedPath.isEmpty()) {
            continue;
        }
        const QFileInfo stored(storedPath);
        const QStringList partial = stored.dir().entryList(
            {stored.fileName() + QLatin1String(kCopyMarker) + QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
        for (const QString& name : partial) {
            QFile::remove(stored.dir().filePath(name));
        }
    }
}

QString DocumentConversion::pendingListPath() {
    const QString library = core::Container::libraryPath();
    // Without a library folder there is no list: reading gives nothing and writing is skipped.
    return library.isEmpty() ? QString() : QDir(library).filePath(QStringLiteral("PendingConversions.txt"));
}

std::vector<std::pair<QString, QString>> DocumentConversion::readPending() {
    std::vector<std::pair<QString, QString>> pending;
    const QString path = pendingListPath();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return pending;
    }
    // One line per document: its extension, a tab, its stored path relative to the container.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype tab = line.indexOf('\t');
        // A line needs an extension before its tab and a path after it: "doc" followed by a bare
        // tab, a line starting with a tab, and the empty piece after the final newline are all
        // skipped.
        if (tab <= 0 || tab + 1 >= line.size()) {
            continue;
        }
        const QString extension = QString::fromUtf8(line.left(tab));
        // An entry whose extension the converter does not take is dropped on reading, and so from
        // the file at its next write.
        if (device::DocumentConverter::isConvertibleExtension(extension)) {
            pending.emplace_back(QString::fromUtf8(line.mid(tab + 1)), extension);
        }
    }
    return pending;
}

void DocumentConversion::writePending(const std::vector<std::pair<QString, QString>>& pending) {
    const QString path = pendingListPath();
    if (path.isEmpty()) {
        return;
    }
    if (pending.empty()) {
        QFile::remove(path);
        return;
    }
    QByteArray text;
    for (const auto& [relative, extension] : pending) {
        text += extension.toUtf8() + '\t' + relative.toUtf8() + '\n';
    }
    // QSaveFile writes beside the list and replaces it only on commit, so a write cut short leaves
    // the previous list whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        LOG_WARN(QStringLiteral("The list of the conversions to do could not be written"));
    }
}

void DocumentConversion::notePending(const QString& storedPath, const QString& extension) {
    const QString relative = Path::getRelativePath(storedPath);
    std::vector<std::pair<QString, QString>> pending = readPending();
    // Each document is noted once, keyed by its path relative to the container.
    for (const auto& entry : pending) {
        if (entry.first == relative) {
            return;
        }
    }
    // A newline would split the entry across lines of the list, so such a path is not noted; its
    // job still runs but cannot be resumed by a later start.
    if (relative.contains(u'\n')) {
        return;
    }
    pending.emplace_back(relative, extension);
    writePending(pending);
}

void DocumentConversion::forgetPending(const QString& storedPath) {
    const QString relative = Path::getRelativePath(storedPath);
    std::vector<std::pair<QString, QString>> pending = readPending();
    // Every entry of the path goes; the file is rewritten only when one did.
    const auto removed = std::erase_if(pending, [&](const auto& entry) { return entry.first == relative; });
    if (removed > 0) {
        writePending(pending);
    }
}

void DocumentConversion::resumeCutConversions() {
    const std::vector<std::pair<QString, QString>> pending = readPending();
    std::vector<std::pair<QString, QString>> kept;
    for (const auto& [relative, extension] : pending) {
        const QString storedPath = Path::getContainedPath(relative);
        // A document removed meanwhile, or converted after all, has nothing left to do.
        if (storedPath.isEmpty() || !QFileInfo(storedPath).isFile() || !existingConvertedCopy(storedPath).isEmpty()) {
            continue;
        }
        kept.emplace_back(relative, extension);
    }
    // The list is rewritten only when entries were dropped.
    if (kept.size() != pending.size()) {
        writePending(kept);
    }
    if (!kept.empty()) {
        LOG_INFO(QStringLiteral("Resuming %1 document conversion(s) an earlier run did not finish").arg(kept.size()));
    }
    for (const auto& [relative, extension] : kept) {
        // convertInBackground notes each document again, which notePending ignores since the entry
        // is already there.
        convertInBackground(Path::getContainedPath(relative), extension);
    }
}

bool DocumentConversion::isAvailable() const {
    return m_converter->isAvailable();
}

std::shared_ptr<DocumentConversion::Job> DocumentConversion::findQueued(const QString& target) const {
    for (const std::shared_ptr<Job>& job : m_queue) {
        if (job->target == target) {
            return job;
        }
    }
    return nullptr;
}

void DocumentConversion::convertInBackground(const QString& storedPath, const QString& extension) {
    const QString target = convertedCopyPath(storedPath);
    // Nothing is queued while m_backgroundEnabled is false, when the document has no copy path or
    // extension, or when its current copy already exists.
    if (!m_backgroundEnabled || target.isEmpty() || extension.isEmpty() ||
        !existingConvertedCopy(storedPath).isEmpty()) {
        return;
    }
    // A document already running or queued is not queued twice.
    if ((m_running && m_running->target == target) || findQueued(target)) {
        return;
    }
    auto job = std::make_shared<Job>();
    job->storedPath = storedPath;
    job->extension = extension;
    job->target = target;
    job->background = true;
    // Noted before it is queued, so a run killed during the conversion leaves the entry for
    // resumeCutConversions.
    notePending(storedPath, extension);
    m_queue.push_back(job);
    pump();
}

DocumentConversion::Ticket DocumentConversion::convert(const QString& storedPath, const QString& extension, Done done) {
    // Every call takes a ticket, even one that is answered at once.
    const Ticket ticket = m_nextTicket++;
    const QString existing = existingConvertedCopy(storedPath);
    const QString target = convertedCopyPath(storedPath);
    // An existing copy answers Converted with its path and a missing copy path answers Failed, in
    // both cases on a later pass of the event loop, so `done` runs only after convert() has
    // returned its ticket.
    if (!existing.isEmpty() || target.isEmpty()) {
        const Result result{existing.isEmpty() ? State::Failed : State::Converted, existing};
        QMetaObject::invokeMethod(
            this, [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
        return ticket;
    }
    // A request for the document being converted joins the running job's waiters.
    if (m_running && m_running->target == target) {
        m_running->waiters.emplace_back(ticket, std::move(done));
        return ticket;
    }
    std::shared_ptr<Job> job = findQueued(target);
    // A queued job for the same document, background or not, is moved to the front with the
    // waiters it already had.
    if (job) {
        m_queue.erase(std::find(m_queue.begin(), m_queue.end(), job));
    } else {
        job = std::make_shared<Job>();
        job->storedPath = storedPath;
        job->extension = extension;
        job->target = target;
    }
    job->waiters.emplace_back(ticket, std::move(done));
    m_queue.push_front(job);
    if (m_running) {
        // The document the user waits for goes first; the running one starts again after it.
        m_preempted = m_running;
        // The interrupted job goes right behind the new one; m_preempted tells finished() not to
        // answer it when its cancellation arrives.
        m_queue.insert(m_queue.begin() + 1, m_running);
        m_converter->cancel();
        return ticket;
    }
    pump();
    return ticket;
}

void DocumentConversion::cancel(Ticket ticket) {
    // Removes the waiter holding `ticket` and tells whether the job had it; a ticket already
    // answered is in no job and changes nothing.
    const auto dropWaiter = [ticket](Job& job) {
        const auto before = job.waiters.size();
        std::erase_if(job.waiters, [ticket](const auto& waiter) { return waiter.first == ticket; });
        return job.waiters.size() != before;
    };
    if (m_running && dropWaiter(*m_running)) {
        // Other waiters on the same document keep it running; only the last one to leave stops the
        // converter, and the Cancelled outcome then answers no one.
        if (m_running->waiters.empty()) {
            LOG_INFO(QStringLiteral("The conversion of a document was cancelled"));
            m_converter->cancel();
        }
        return;
    }
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (dropWaiter(**it)) {
            // A queued job that lost its last waiter is dropped unless it is background work,
            // which still runs.
            if ((*it)->waiters.empty() && !(*it)->background) {
                m_queue.erase(it);
            }
            return;
        }
    }
}

void DocumentConversion::cancelAll() {
    std::deque<std::shared_ptr<Job>> queued;
    // The queue is swapped out before any waiter is answered, so a `done` that queues new work
    // adds to an empty queue instead of the one being walked. Queued jobs keep their pending
    // entries, so a later start resumes them.
    queued.swap(m_queue);
    for (const std::shared_ptr<Job>& job : queued) {
        answer(job, {State::Cancelled, {}});
    }
    // The running job is answered through finished() once the converter reports its cancellation.
    if (m_running) {
        m_converter->cancel();
    }
}

void DocumentConversion::pump() {
    // One conversion at a time: nothing starts while a job is held in m_running or the converter
    // reports itself running.
    if (m_running || m_converter->isRunning()) {
        return;
    }
    while (!m_queue.empty()) {
        std::shared_ptr<Job> job = m_queue.front();
        m_queue.pop_front();
        // A background job whose copy appeared meanwhile (or whose stored file went) has nothing left to do.
        if (job->waiters.empty() && convertedCopyPath(job->storedPath) != job->target) {
            continue;
        }
        m_running = job;
        m_converter->setWorkFolder(temporaryWorkFolder());
        LOG_INFO(QStringLiteral("Converting a document (%1) for the viewer").arg(job->extension));
        // The callback holds the job by shared_ptr, so finished() can compare it with m_running
        // and m_preempted.
        m_converter->convert(
            job->storedPath, job->extension, job->target, [this, job](const device::DocumentConverter::Result& result) {
                if (!result.detail.isEmpty() && result.outcome != Outcome::Converted) {
                    LOG_WARN(QStringLiteral("The conversion of a document ended: %1").arg(result.detail));
                }
                finished(job, int(result.outcome));
            });
        return;
    }
    // Reached only when the queue is empty and no job was started.
    emit becameIdle();
}

void DocumentConversion::finished(const std::shared_ptr<Job>& job, int outcome) {
    // m_running is cleared only if it still holds this job.
    if (m_running == job) {
        m_running.reset();
    }
    if (m_preempted == job) {
        // Back in the queue; it answers when it runs again.
        m_preempted.reset();
        pump();
        return;
    }
    // A cancelled job keeps its pending entry, so a later start resumes it.
    if (Outcome(outcome) != Outcome::Cancelled) {
        // Done, one way or another: a next start has nothing to do again for it.
        forgetPending(job->storedPath);
    }
    Result result;
    switch (Outcome(outcome)) {
        case Outcome::Converted:
            result.state = State::Converted;
            result.pdfPath = job->target;
            break;
        case Outcome::Unavailable:
            result.state = State::Unavailable;
            break;
        case Outcome::Cancelled:
            result.state = State::Cancelled;
            break;
        case Outcome::Failed:
        // TooLarge and TimedOut reach the waiters as plain Failed; their detail is only logged in
        // pump().
        case Outcome::TooLarge:
        case Outcome::TimedOut:
            result.state = State::Failed;
            break;
    }
    if (result.state == State::Converted) {
        if (!QFileInfo(job->storedPath).isFile()) {
            // The document was removed while it was converted: its copy goes too.
            QFile::remove(job->target);
            result = {State::Failed, {}};
        } else {
            // The new copy stays, and copies of earlier versions of the document are removed.
            removeConvertedCopies(job->storedPath, job->target);
        }
    }
    answer(job, result);
    // The next job starts only after every waiter of this one has been answered.
    pump();
}

void DocumentConversion::answer(const std::shared_ptr<Job>& job, const Result& result) {
    std::vector<std::pair<Ticket, Done>> waiters;
    // The waiters are swapped out first, so a job is answered once and a `done` that cancels its
    // own ticket finds nothing to remove.
    waiters.swap(job->waiters);
    for (auto& [ticket, done] : waiters) {
        // A waiter without a callback is skipped.
        if (done) {
            done(result);
        }
    }
}
