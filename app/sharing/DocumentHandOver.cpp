/*
 * Hands a stored document's file to other desktop programs. openInDefaultApplication checks the
 * file's kind by name and by content, then passes it to the system opener; saveCopy asks for a
 * target through a replaceable chooser and lets copyFile write it on a two-thread pool;
 * presentMenu offers both actions in an action sheet. Share copies live in a private temporary
 * folder: makeShareCopy clears earlier ones, then tries a hard link, then a block clone, and
 * finally a byte copy on a worker, checking the size each time. Removal first renames copies into
 * a hidden subfolder, then frees their bytes on the same pool. Worker results return to the main
 * thread through queued calls guarded by a QPointer, and the chooser and removal observer are
 * shared slots behind mutexes.
 */
#include "app/sharing/DocumentHandOver.h"

#include "app/foundation/alerts/AlertView.h"
#include "app/sharing/SharingTexts.h"
#include "platform/core/Container.h"
#include "platform/device/MailComposeController.h"
#include "platform/device/SystemOpener.h"
#include "platform/log/Log.h"
#include "platform/ui/AlertController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutex>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUuid>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>

using sharingtext::text;

namespace {

// Copies are read and written 1 MiB at a time, so a large document is never held whole in memory.
constexpr qint64 kCopyChunk = 1024 * 1024;
const QString kDomain = QStringLiteral("DocumentHandOver");

// Kinds the desktop shows in a viewer, player or office program. Subtypes count (text/csv is plain text).
bool isAllowedKind(const QMimeType& type) {
    static const std::array<const char*, 21> kinds = {
        "application/pdf",
        "text/plain",
        "application/rtf",
        "application/msword",
        "application/vnd.ms-excel",
        "application/vnd.ms-powerpoint",
        "image/png",
        "image/jpeg",
        "image/gif",
        "image/tiff",
        "image/bmp",
        "image/webp",
        "audio/mpeg",
        "audio/mp4",
        "audio/x-wav",
        "audio/wav",
        "video/mp4",
        "video/quicktime",
        "video/x-m4v",
        "video/mpeg",
        "audio/ogg",
    };
    for (const char* kind : kinds) {
        if (type.inherits(QString::fromLatin1(kind))) {
            return true;
        }
    }
    // The Office Open XML and OpenDocument families are matched by name prefix, without regard to
    // inheritance, as each family has many types.
    const QString name = type.name();
    return name.startsWith(QLatin1String("application/vnd.openxmlformats-officedocument.")) ||
           name.startsWith(QLatin1String("application/vnd.oasis.opendocument."));
}

// Kinds the desktop would run, or show with scripts of their own, whatever the name says.
bool isRunnableKind(const QMimeType& type) {
    static const std::array<const char*, 12> kinds = {
        "application/x-executable",
        "application/x-sharedlib",
        "application/x-shellscript",
        "application/x-desktop",
        "application/x-ms-dos-executable",
        "application/x-msdownload",
        "text/html",
        "application/javascript",
        "image/svg+xml",
        "application/x-perl",
        "text/x-python",
        "application/x-java-archive",
    };
    for (const char* kind : kinds) {
        if (type.inherits(QString::fromLatin1(kind))) {
            return true;
        }
    }
    return false;
}

// Containers whose content alone does not tell the document kind (office files are zip or compound files).
bool isGenericContainer(const QMimeType& type) {
    // These names are compared exactly, not through inheritance: they are what content sniffing
    // gives for office files, and accepting them lets the file name decide the kind.
    const QString name = type.name();
    return name == QLatin1String("application/zip") || name == QLatin1String("application/x-ole-storage") ||
           name == QLatin1String("application/octet-stream");
}

// Holds the chooser set for tests; it is read and written only under its mutex, and an empty
// function means the file dialog.
struct ChooserSlot {
    QMutex mutex;
    DocumentHandOver::TargetChooser chooser;
};

ChooserSlot& chooserSlot() {
    static ChooserSlot slot;
    return slot;
}

QThreadPool& copyPool() {
    // The pool is made on first use and kept for the program's life; at most two copies or purges
    // run at once, and further tasks wait in its queue.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

// One button that closes it: an alert made with an empty cancel title would show an empty button beside it.
void showAlert(const QString& title, const QString& message, const QString& button = text("OK", "Ok")) {
    // The alert has no extra buttons and an empty completion block, so closing it only dismisses
    // it.
    std::make_shared<AlertView>(title, message, button, QStringList{}, AlertView::Block{})->show();
}

void chooseWithDialog(QWidget* parent, const QString& suggestedName, std::function<void(const QString&)> chosen) {
    // The dialog starts in the documents folder, or in the home folder when the platform gives
    // none, with the suggested name filled in.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) {
        folder = QDir::homePath();
    }
    auto* dialog =
        new QFileDialog(parent, text("SAVE_COPY_TITLE", "Save a copy"), QDir(folder).filePath(suggestedName));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The dialog deletes itself once closed, and both connections, which have it as their context,
    // go with it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // This flag is shared by both handlers: after a file was selected, a later rejection does not
    // call `chosen` a second time with an empty text.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen, answered](const QString& file) {
        *answered = true;
        chosen(file);
    });
    QObject::connect(dialog, &QDialog::rejected, dialog, [chosen, answered] {
        if (!*answered) {
            *answered = true;
            chosen(QString());
        }
    });
    // open() shows the dialog without a nested event loop.
    dialog->open();
}

}  // namespace

bool DocumentHandOver::isDocumentType(const QString& path) {
    const QFileInfo info(path);
    // Missing, non-regular or unreadable files are not documents; matching by content needs to
    // read the first bytes.
    if (!info.isFile() || !info.isReadable()) {
        return false;
    }
    const QMimeDatabase types;
    // These are two independent guesses, one from the extension alone and one from the file's
    // first bytes alone.
    const QMimeType byName = types.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    const QMimeType byContent = types.mimeTypeForFile(info, QMimeDatabase::MatchContent);
    // Neither guess may be runnable, the name must give an allowed kind, and the content must be
    // allowed too or a generic container. Example: report.pdf whose bytes are a shell script is
    // refused; report.docx whose content reads as application/zip passes.
    return isAllowedKind(byName) && !isRunnableKind(byName) && !isRunnableKind(byContent) &&
           (isAllowedKind(byContent) || isGenericContainer(byContent));
}

DocumentHandOver::Outcome DocumentHandOver::openInDefaultApplication(const QString& path) {
    const QFileInfo info(path);
    // An empty path or a folder takes the missing branch before the kind is checked.
    if (path.isEmpty() || !info.isFile()) {
        showAlert(text("ERROR", "Error"), text("DOCUMENT_NOT_STORED", "The document is not stored on this device."));
        return Outcome::Missing;
    }
    if (!isDocumentType(path)) {
        // Only the suffix is logged, not the path.
        LOG_WARN(QStringLiteral("Refused to hand a file of kind \"%1\" to the desktop").arg(info.suffix()));
        showAlert(text("OPEN_IN_REFUSED_TITLE", "Cannot open"),
                  text("OPEN_IN_REFUSED",
                       "Only documents can be opened in another program. This file is of a kind "
                       "that would be run rather than shown."));
        return Outcome::NotADocument;
    }
    // The absolute path resolves a relative one against the current folder before it leaves the
    // program.
    if (!device::SystemOpener::openFile(info.absoluteFilePath())) {
        showAlert(text("INFO", "Info"), text("NO_APP_INSTALLED", "No program on this computer can open this file."),
                  QStringLiteral("Ok"));
        return Outcome::NotOpened;
    }
    return Outcome::Opened;
}

void DocumentHandOver::saveCopy(const QString& path, const QString& suggestedName, QWidget* parent, QObject* context,
                                CopyDone done) {
    // This check comes first, so no chooser appears for a file that is gone; if the file vanishes
    // later, the worker reports code 1.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        showAlert(text("ERROR", "Error"), text("DOCUMENT_NOT_STORED", "The document is not stored on this device."));
        return;
    }
    TargetChooser chooser;
    {
        // The chooser is copied out under the lock and called outside it, so a chooser that calls
        // setTargetChooser does not deadlock on the non-recursive mutex.
        QMutexLocker lock(&chooserSlot().mutex);
        chooser = chooserSlot().chooser;
    }
    if (!chooser) {
        chooser = chooseWithDialog;
    }
    // The suggested name gets the same cleaning as a mail attachment before the chooser sees it.
    const QString name = device::MailComposeController::sanitizedAttachmentName(suggestedName);
    // The QPointer turns null once `context` is destroyed, so a late answer from the chooser is
    // dropped and `done` is not called.
    QPointer<QObject> guard(context);
    chooser(parent, name, [path, guard, done](const QString& target) {
        if (!guard) {
            return;
        }
        // On cancel nothing is copied and no alert is shown; `done` learns of it from the empty
        // target.
        if (target.isEmpty()) {
            if (done) {
                done(std::nullopt, QString());
            }
            return;
        }
        // The same guard is passed on, so `done` is also dropped if `context` goes away while the
        // worker copies.
        copyFile(path, target, guard, [target, done](const std::optional<Error>& error) {
            if (error) {
                LOG_ERROR(error->logText());
                showAlert(text("ERROR", "Error"),
                          text("SAVE_COPY_FAILED",
                               "The copy could not be saved. Please check the folder and the free space there."));
            }
            if (done) {
                done(error, target);
            }
        });
    });
}

void DocumentHandOver::presentMenu(const QString& path, const QString& suggestedName, QWidget* anchor,
                                   const QRect& rect, std::function<void()> finished) {
    // With an empty title and message, only the three buttons show.
    auto sheet = ui::AlertController::create(QString(), QString(), ui::AlertStyle::ActionSheet);
    // The buttons are told apart by the indices addButton returns, which the completion captures
    // by value.
    const int open = sheet->addButton(text("OPEN_IN_DEFAULT_APP", "Open in default program"));
    const int save = sheet->addButton(text("SAVE_COPY", "Save a copy…"));
    sheet->addButton(text("CANCEL", "Cancel"), ui::AlertButtonStyle::Cancel);
    sheet->setAnchor(anchor, rect);
    // The anchor may be destroyed while the sheet is open; saving needs it alive, both for its
    // window as the dialog's parent and as the copy's context.
    QPointer<QWidget> guard(anchor);
    sheet->setCompletion([=](int button, const QStringList&) {
        if (button == open) {
            openInDefaultApplication(path);
        } else if (button == save && guard) {
            // `finished` runs whether the copy succeeded, failed or was cancelled; the error and
            // the target are ignored.
            saveCopy(path, suggestedName, guard->window(), guard,
                     [finished](const std::optional<Error>&, const QString&) {
                         if (finished) {
                             finished();
                         }
                     });
        } else if (finished) {
            // This branch is reached for the cancel button and for save once the anchor is gone;
            // the open button never gets here.
            finished();
        }
    });
    sheet->show();
}

void DocumentHandOver::copyFile(const QString& source, const QString& target, QObject* context,
                                std::function<void(const std::optional<Error>&)> done) {
    QPointer<QObject> guard(context);
    // The task captures its own copies of both paths and of the guard, and takes `done` by move.
    copyPool().start([source, target, guard, done = std::move(done)]() mutable {
        std::optional<Error> error;
        QFile in(source);
        // A partial copy is written under a temporary name and only takes the target's name once it is whole.
        QSaveFile out(target);
        // Codes 1 to 4 name the step that failed: opening the source, opening the target, reading,
        // committing.
        if (!in.open(QIODevice::ReadOnly)) {
            error = Error{kDomain, 1, QStringLiteral("%1: %2").arg(QFileInfo(source).fileName(), in.errorString())};
        } else if (!out.open(QIODevice::WriteOnly)) {
            error = Error{kDomain, 2, QStringLiteral("%1: %2").arg(target, out.errorString())};
        } else {
            QByteArray chunk;
            // An empty read ends the loop both at the end of the file and on a read error;
            // in.error() tells the two apart below.
            while (!(chunk = in.read(kCopyChunk)).isEmpty()) {
                // A short write stops the loop; QSaveFile remembers the write error, so commit
                // then fails and code 4 is reported.
                if (out.write(chunk) != chunk.size()) {
                    break;
                }
            }
            if (in.error() != QFileDevice::NoError) {
                // A read error discards the temporary file, so nothing appears under the target's
                // name.
                out.cancelWriting();
                error = Error{kDomain, 3, QStringLiteral("%1: %2").arg(QFileInfo(source).fileName(), in.errorString())};
            } else if (!out.commit()) {
                error = Error{kDomain, 4, QStringLiteral("%1: %2").arg(target, out.errorString())};
            }
        }
        // The context is looked at only on the GUI thread, where it lives and may go away.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard = std::move(guard), done, error] {
                // A null guard means the context went away during the copy; the outcome, whether
                // an error or not, is then dropped without notice.
                if (guard && done) {
                    done(error);
                }
            },
            Qt::QueuedConnection);
    });
}

// ---- Share copy ----

namespace {

// This flag is read and written without a lock; being atomic, a change made on another thread is
// seen whole.
std::atomic<bool> g_shareLinksDisabled{false};
// Counts the hand-overs (main thread only): a copy whose hand-over ended goes only when no later one made its own.
std::uint64_t g_handOverCount = 0;

// Holds the test observer; the mutex guards it against the removal workers that read it.
struct RemovalObserverSlot {
    QMutex mutex;
    std::function<void(const QString&)> observer;
};

RemovalObserverSlot& removalObserverSlot() {
    static RemovalObserverSlot slot;
    return slot;
}

// Removed copies are first moved into this folder inside the private one: a rename is instant at any size, while
// freeing the blocks of a large copy is not and is left to a worker.
QString removalFolder() {
    // The folder sits inside the share folder, so a rename into it stays on the same file system.
    return QDir(DocumentHandOver::shareCopyFolder()).filePath(QStringLiteral(".removing"));
}

// Empties the removal folder on a worker. Only files of our own lie there: no walk below the folder itself.
void purgeRemovalFolder(const QString& folderPath) {
    // The purge runs on the copy pool, so waitForCopies waits for purges as well.
    copyPool().start([folderPath] {
        const QDir folder(folderPath);
        // Only regular files are listed, hidden and system ones included.
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            const QString path = folder.filePath(name);
            // A file that vanished meanwhile counts as removed and still reaches the observer; one
            // that stays is logged without its path.
            if (!QFile::remove(path) && QFileInfo::exists(path)) {
                LOG_WARN(QStringLiteral("A share copy could not be removed"));
                continue;
            }
            // The observer is copied under the lock and called outside it, on this worker thread.
            std::function<void(const QString&)> observer;
            {
                QMutexLocker lock(&removalObserverSlot().mutex);
                observer = removalObserverSlot().observer;
            }
            if (observer) {
                observer(path);
            }
        }
    });
}

// Takes the copy at `path` out of the share folder at once. Where it cannot be moved aside it is removed here.
void moveToRemovalFolder(const QString& path, const QString& removal, bool removalReady) {
    if (removalReady) {
        // A fresh UUID name means that moved-aside copies with the same title never clash in the
        // removal folder.
        const QString aside = QDir(removal).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        // rename(2) is used rather than QFile::rename, which refuses an existing target and may
        // fall back to copying; ENOENT means the copy was already gone, which counts as done.
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0 ||
            errno == ENOENT) {
            return;
        }
    }
    // This is reached when the removal folder could not be made or the rename failed for another
    // reason; the copy is then deleted on this thread.
    if (!QFile::remove(path) && QFileInfo::exists(path)) {
        LOG_WARN(QStringLiteral("A share copy could not be removed"));
    }
}

bool makeRemovalFolder(const QString& removal) {
    // mkpath also succeeds for an existing folder; the owner-only mode is set again on every call,
    // and if either step fails, callers delete copies directly.
    return QDir().mkpath(removal) && ::chmod(QFile::encodeName(removal).constData(), S_IRUSR | S_IWUSR | S_IXUSR) == 0;
}

// These characters are removed from titles and extensions; the trailing zero ends the loop in
// shareCopyName.
constexpr char16_t kProgramSpecialCharacters[] = u"/\\?%*|\"<>: ";

bool sameFile(const QString& a, const QString& b) {
    // The same device and inode mean one file under two names, which proves the new link really
    // reaches the source.
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// A clone of the source's blocks into a new file at `target`: copy-on-write volumes make it at once whatever the
// size. False (and no file left) where the volume cannot.
bool cloneFile(const QString& source, const QString& target) {
    // O_CLOEXEC keeps both descriptors out of any program started while they are open.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    const QByteArray targetName = QFile::encodeName(target);
    // O_EXCL refuses an existing target, and mode 0600 makes the clone private from the moment it
    // is created.
    const int out = ::open(targetName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool cloned = false;
    if (out >= 0) {
        // FICLONE shares the source's blocks; it fails across volumes or on file systems without
        // reflinks, and the empty target is then unlinked.
        cloned = ::ioctl(out, FICLONE, in) == 0;
        ::close(out);
        if (!cloned) {
            ::unlink(targetName.constData());
        }
    }
    ::close(in);
    return cloned;
}

std::optional<Error> checkedCopy(const QString& source, const QString& copy, DocumentHandOver::CopyKind kind) {
    // Only the size is compared, not the bytes; a copy that is missing or of another size is
    // removed and reported as code 5.
    const QFileInfo made(copy);
    if (!made.isFile() || made.size() != QFileInfo(source).size()) {
        DocumentHandOver::removeShareCopy(copy);
        return Error{kDomain, 5, QStringLiteral("The share copy %1 is incomplete").arg(made.fileName())};
    }
    // A link is the stored file itself: its mode is the stored file's and stays so. The private folder keeps
    // others out of it; a file of its own is made private as well.
    if (kind != DocumentHandOver::CopyKind::Link) {
        // A clone or a byte copy becomes readable and writable by the owner only.
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return std::nullopt;
}

}  // namespace

QString DocumentHandOver::shareCopyName(const QString& title, const QString& extension) {
    // Each special character is removed wherever it occurs, not replaced; for example "Q3: plan"
    // becomes "Q3plan".
    const auto withoutSpecials = [](QString text) {
        for (const char16_t* c = kProgramSpecialCharacters; *c != 0; ++c) {
            text.remove(QChar(*c));
        }
        return text;
    };
    // Control characters, a leading "-" or "." and the length limit of a file name: as for a mail attachment.
    // Nothing left of the title gives the cleaner's own stand-in name.
    const QString stem = device::MailComposeController::sanitizedAttachmentName(withoutSpecials(title));
    const QString suffix = withoutSpecials(extension);
    // The joined name is cleaned again as a whole; an empty extension gives the stem alone with no
    // trailing dot. For example, title "a/b" with extension "pdf" becomes "ab" and "pdf" before
    // this final cleaning.
    return device::MailComposeController::sanitizedAttachmentName(suffix.isEmpty() ? stem
                                                                                   : stem + QLatin1Char('.') + suffix);
}

QString DocumentHandOver::shareCopyFolder() {
    // The path is derived again from the container's temporary path on every call.
    return QDir(core::Container::tmpPath()).filePath(QStringLiteral("share"));
}

void DocumentHandOver::removeShareCopies() {
    const QDir folder(shareCopyFolder());
    // With no folder there are no copies and nothing to purge.
    if (!folder.exists()) {
        return;
    }
    const QString removal = removalFolder();
    // The removal folder is made or checked again on every call; when it cannot be, copies are
    // deleted here instead of being moved aside.
    const bool removalReady = makeRemovalFolder(removal);
    // Only files of its own lie there: no walk below the folder itself.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // Each file leaves the share folder before this returns, so a new copy can take the same
        // name at once.
        moveToRemovalFolder(folder.filePath(name), removal, removalReady);
    }
    // Also what an earlier run left there when it ended before its worker was done.
    if (removalReady) {
        purgeRemovalFolder(removal);
    }
}

void DocumentHandOver::removeShareCopy(const QString& copy) {
    const QFileInfo info(copy);
    // Only a copy whose folder is the share folder is touched; cleanPath makes "share/./x" and
    // "share/x" compare equal.
    if (copy.isEmpty() || QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(shareCopyFolder())) {
        return;
    }
    const QString removal = removalFolder();
    const bool removalReady = makeRemovalFolder(removal);
    moveToRemovalFolder(info.absoluteFilePath(), removal, removalReady);
    // A purge is started on every call, since the folder may also hold copies that earlier calls
    // moved aside.
    if (removalReady) {
        purgeRemovalFolder(removal);
    }
}

void DocumentHandOver::presentShareSheet(const QString& source, const QString& title, QWidget* anchor,
                                         const QRect& rect) {
    // The anchor may go away during a worker copy, so the guard is checked once the copy exists.
    QPointer<QWidget> guard(anchor);
    makeShareCopy(source, title, anchor,
                  [guard, rect](const std::optional<Error>& error, const QString& copy, CopyKind) {
                      if (error) {
                          showShareCopyFailed(*error);
                          return;
                      }
                      // This records the count when the copy was handed out; makeShareCopy raises
                      // it first. Example: a copy is made at count 3, and a second share raises
                      // the count to 4 and clears this copy itself, so this one's finish removes
                      // nothing and cannot delete the newer copy, which may have the same name.
                      const std::uint64_t handOver = g_handOverCount;
                      const auto handedOver = [copy, handOver] {
                          if (g_handOverCount == handOver) {
                              removeShareCopy(copy);
                          }
                      };
                      // With the anchor gone there is no menu, so the copy is removed at once.
                      if (!guard) {
                          handedOver();
                          return;
                      }
                      // The menu gets the copy, not the source, and the copy's own file name is
                      // the suggested name.
                      presentMenu(copy, QFileInfo(copy).fileName(), guard, rect, handedOver);
                  });
}

void DocumentHandOver::setShareCopyLinksDisabled(bool disabled) {
    // The change affects only later calls of makeShareCopy.
    g_shareLinksDisabled = disabled;
}

void DocumentHandOver::makeShareCopy(const QString& source, const QString& title, QObject* context,
                                     ShareCopyDone done) {
    // `done` is taken by reference, as fail is used only before makeShareCopy returns; it logs the
    // error and reports it with an empty copy and kind Copy.
    const auto fail = [&done](int code, const QString& why) {
        const Error error{kDomain, code, why};
        LOG_ERROR(error.logText());
        if (done) {
            done(error, QString(), CopyKind::Copy);
        }
    };
    if (source.isEmpty() || !QFileInfo(source).isFile()) {
        fail(6, QStringLiteral("The document is not stored on this device"));
        return;
    }
    // A hand-over that fails after this point still counts, and ends the pending removal of an
    // earlier copy.
    ++g_handOverCount;
    // Clearing first frees the name: link(2) and the clone's O_EXCL both fail on an existing file.
    removeShareCopies();
    const QString folder = shareCopyFolder();
    // The owner-only mode is set even on an existing folder, and the hand-over stops if that
    // fails.
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), S_IRUSR | S_IWUSR | S_IXUSR) != 0) {
        fail(7, QStringLiteral("The folder of share copies could not be made private"));
        return;
    }
    const QString copy = QDir(folder).filePath(shareCopyName(title, QFileInfo(source).suffix()));
    if (!g_shareLinksDisabled) {
        // A hard link writes no bytes but works only within one volume; when it fails, the clone
        // is tried.
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(copy).constData()) == 0) {
            // A link whose inode differs from the source's is reported as code 5.
            std::optional<Error> error = sameFile(source, copy)
                                             ? checkedCopy(source, copy, CopyKind::Link)
                                             : std::optional(Error{kDomain, 5, QStringLiteral("The link is wrong")});
            if (done) {
                // On error the copy path passed on is empty, so the caller never gets a path it
                // should not use.
                done(error, error ? QString() : copy, CopyKind::Link);
            }
            return;
        }
        // A clone has its own inode, so checkedCopy may change its mode without touching the
        // stored file.
        if (cloneFile(source, copy)) {
            const std::optional<Error> error = checkedCopy(source, copy, CopyKind::Clone);
            if (done) {
                done(error, error ? QString() : copy, CopyKind::Clone);
            }
            return;
        }
    }
    // Neither a link nor a clone: the bytes are copied, by a worker, as a large document would stall the screen.
    copyFile(source, copy, context, [source, copy, done](const std::optional<Error>& copyError) {
        // A copy error skips the size check; otherwise the finished file is checked and made
        // private, as for a clone.
        std::optional<Error> error = copyError ? copyError : checkedCopy(source, copy, CopyKind::Copy);
        if (error) {
            LOG_ERROR(error->logText());
        }
        if (done) {
            done(error, error ? QString() : copy, CopyKind::Copy);
        }
    });
}

void DocumentHandOver::showShareCopyFailed(const Error& error) {
    LOG_ERROR(error.logText());
    showAlert(text("ERROR", "Error"),
              text("SHARE_COPY_FAILED",
                   "A copy of this document could not be made. Please check that there is enough free space on the "
                   "device."));
}

void DocumentHandOver::setTargetChooser(TargetChooser chooser) {
    QMutexLocker lock(&chooserSlot().mutex);
    // The chooser is moved in under the lock; a saveCopy already running keeps the chooser it
    // copied.
    chooserSlot().chooser = std::move(chooser);
}

void DocumentHandOver::waitForCopies() {
    // This blocks the calling thread until the shared pool is idle.
    copyPool().waitForDone();
}

void DocumentHandOver::setRemovalObserver(std::function<void(const QString& path)> observer) {
    QMutexLocker lock(&removalObserverSlot().mutex);
    // A worker that already copied the observer out still calls the previous one.
    removalObserverSlot().observer = std::move(observer);
}
