#pragma once

#include "platform/core/Error.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Hands a document's own stored file to the rest of the desktop, for the screens that offer "Open in": the
// desktop's default program for the file's kind, or a byte-identical copy saved where the user chooses.
//
// Only documents leave this way. A file whose kind the desktop would run rather than show (a program, a script, a
// launcher entry, a web page with its scripts) is refused and the user is told why; the system opener refuses
// executables and launcher entries on its own as well. The program is started with an argument list, never through
// a shell. Main thread only; the copy is written by a worker.
class DocumentHandOver {
public:
    enum class Outcome { Opened, NotADocument, Missing, NotOpened };

    // Asks the user where the copy goes, starting with `suggestedName`; `chosen` gets the path, or an empty text
    // when the user cancelled. The default shows the desktop's file dialog without blocking.
    using TargetChooser =
        std::function<void(QWidget* parent, const QString& suggestedName, std::function<void(const QString&)> chosen)>;
    using CopyDone = std::function<void(const std::optional<Error>& error, const QString& target)>;

    DocumentHandOver() = delete;

    // Whether the file at `path` is of a document kind: its name and its first bytes both say PDF, an office
    // document, plain text, an image or a sound or film. Anything else (and a file that cannot be read) is not.
    static bool isDocumentType(const QString& path);

    // Opens the stored file at `path` (absolute) in the desktop's program for its kind. A file that is missing or
    // no document, or that no program took, is reported to the user with an alert; the outcome says which.
    static Outcome openInDefaultApplication(const QString& path);

    // Asks where to save a copy of the stored file at `path`, then writes it off the GUI thread (a partial copy never
    // takes the target's name) and tells the user when it failed. `done` (may be empty) runs on the main thread
    // while `context` lives, once the copy is written or failed, or with an empty target and no error when the user
    // cancelled.
    static void saveCopy(const QString& path, const QString& suggestedName, QWidget* parent, QObject* context,
                         CopyDone done = {});

    // The "Open in" menu for the stored file at `path`: open in the default program, or save a copy. An action
    // sheet anchored at `rect` of `anchor`. `finished` (may be empty) runs once nobody needs the file at `path` any
    // more: after the saved copy is written or failed, or the menu or the file dialog was cancelled. Not after "open
    // in the default program": nothing says when that program is done with the file.
    static void presentMenu(const QString& path, const QString& suggestedName, QWidget* anchor, const QRect& rect,
                            std::function<void()> finished = {});

    // The share sheet of a document: makes the share copy of the stored file at `source` named after `title`, then
    // presents the menu above for the copy, at `rect` of `anchor`, suggesting the copy's name for a saved copy. The
    // copy goes as soon as its hand-over is done; one opened in another program stays until the next hand-over.
    static void presentShareSheet(const QString& source, const QString& title, QWidget* anchor, const QRect& rect);

    // Copies `source` to `target` on a worker; `done` runs on the main thread while `context` lives.
    static void copyFile(const QString& source, const QString& target, QObject* context,
                         std::function<void(const std::optional<Error>&)> done);

    // ---- The share copy: what is handed to another program in place of the stored file ----

    // How the share copy was made: a second name of the stored file, a clone of its blocks, or a byte copy.
    enum class CopyKind { Link, Clone, Copy };
    using ShareCopyDone = std::function<void(const std::optional<Error>& error, const QString& copy, CopyKind kind)>;

    // The copy's name: `title` and `extension` as "title.extension" without path separators, the characters programs
    // read specially (? % * | " < > : and spaces), control characters and a leading "-" or ".", at most 255 bytes.
    static QString shareCopyName(const QString& title, const QString& extension);
    // The private folder of share copies (owner only) under the container's temporary folder.
    static QString shareCopyFolder();

    // Makes the share copy of the stored file at `source` named after `title`. Copies left by an earlier hand-over
    // are removed first. A link or a block clone costs the same for any size and is made at once: `done` runs before
    // this returns. Otherwise the bytes are copied on a worker and `done` runs later on the main thread while
    // `context` lives. Either way the copy is checked against the source (same size) before `done` gets it; the
    // folder is readable by the owner only, the copy too.
    static void makeShareCopy(const QString& source, const QString& title, QObject* context, ShareCopyDone done);
    // Tells the user that a copy for a hand-over could not be made, in the interface language; the error's own text
    // (a path, the system's words) goes to the log only.
    static void showShareCopyFailed(const Error& error);
    // Removes every share copy; the next hand-over does, and start-up does for the copies of the last run. The copies
    // leave the folder at once; their bytes are freed by a worker, as that takes long for a large copy.
    static void removeShareCopies();
    // Removes the one share copy at `copy` (nothing for a path outside the share folder), as removeShareCopies does.
    static void removeShareCopy(const QString& copy);
    // Tests and benchmarks: no link and no clone, as on a volume that has neither.
    static void setShareCopyLinksDisabled(bool disabled);

    // Tests answer the file dialog; an empty chooser brings the dialog back.
    static void setTargetChooser(TargetChooser chooser);
    // Tests: returns once every copy and removal started so far is done (their answers still come through the event
    // loop).
    static void waitForCopies();
    // Tests: sees every file a worker removes, on that worker.
    static void setRemovalObserver(std::function<void(const QString& path)> observer);
};
