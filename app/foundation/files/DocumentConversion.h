#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace device {
class DocumentConverter;
}

// Office and text documents are shown as PDFs converted from the stored file. This is the one place that decides
// which documents those are, where a converted copy lives and when it is made.
//
// A converted copy lies beside the stored file, in the document's own folder, named after the stored file and the
// version it was made from (its size and modification time): "<stored name>.converted-<version>.pdf". A new version
// of the stored file therefore never finds the copy of an old one; a successful conversion removes the copies of
// older versions, and the removal of a stored file removes its copies (removeConvertedCopies).
//
// Conversions run one at a time (the converter is heavy): downloads queue background conversions, so that a
// document opens as fast as a PDF; opening a document that has no copy yet converts it at once, ahead of the queue
// (a background conversion of another document that is running goes back to the queue). A logout and the end of
// the app end the running conversion and forget the queue. The background conversions queued are also noted in a
// list in the container until they end (not when they are merely cancelled), so that the next start does again
// what a killed or ended run left undone. Main thread only.
class DocumentConversion final : public QObject {
    Q_OBJECT

public:
    enum class State { Converted, Unavailable, Failed, Cancelled };
    struct Result {
        State state = State::Failed;
        QString pdfPath;
    };
    using Done = std::function<void(const Result& result)>;
    using Ticket = quint64;

    static DocumentConversion& sharedInstance();

    DocumentConversion();
    ~DocumentConversion() override;

    // The extension a document of `mimeType` stored as `fileName` is converted as ("docx", "rtf", …), by the name's
    // extension and else by the content type; empty for a document that is not converted (PDFs, pictures, media,
    // web pages among them).
    static QString convertibleExtension(const QString& mimeType, const QString& fileName);

    // The converted copy that belongs to the stored file at `storedPath` as it is now (whether or not it exists);
    // empty when the stored file is missing.
    static QString convertedCopyPath(const QString& storedPath);
    // That copy when it exists and is not empty, else an empty text.
    static QString existingConvertedCopy(const QString& storedPath);
    // Removes every converted copy of the stored file at `storedPath` (any version) but `keep`.
    static void removeConvertedCopies(const QString& storedPath, const QString& keep = {});

    // Removes what a conversion the last run did not live to finish left in the temporary folder (at start-up).
    static void removeLeftovers();
    // Queues again the background conversions that an earlier run queued and did not finish (it was killed, or
    // ended meanwhile), for the stored files that are still there and have no copy yet (at start-up).
    void resumeCutConversions();

    // Whether a converter is installed.
    bool isAvailable() const;
    device::DocumentConverter& converter() { return *m_converter; }

    // Queues a conversion of the stored file unless its copy exists or is already on its way.
    void convertInBackground(const QString& storedPath, const QString& extension);
    // Whether downloads queue conversions (on by default). Test worlds that download office documents without
    // showing them turn it off, so that no converter runs beside their tests.
    void setBackgroundEnabled(bool enabled) { m_backgroundEnabled = enabled; }
    bool isBackgroundEnabled() const { return m_backgroundEnabled; }
    // Converts the stored file now; `done` runs once on the main thread (never inside this call), also when a copy
    // exists already. The ticket cancels it.
    Ticket convert(const QString& storedPath, const QString& extension, Done done);
    // The opener no longer waits: a conversion that only it wanted ends.
    void cancel(Ticket ticket);
    // Ends the running conversion and forgets the queue; waiting openers get Cancelled.
    void cancelAll();

    bool isIdle() const { return !m_running && m_queue.empty(); }
    // Queued and running conversions.
    std::size_t pendingCount() const { return m_queue.size() + (m_running ? 1 : 0); }

signals:
    // A conversion ended (any way) and nothing else is queued.
    void becameIdle();

private:
    struct Job {
        QString storedPath;
        QString extension;
        QString target;
        std::vector<std::pair<Ticket, Done>> waiters;
        bool background = false;
    };

    void pump();
    void finished(const std::shared_ptr<Job>& job, int outcome);
    static void answer(const std::shared_ptr<Job>& job, const Result& result);
    std::shared_ptr<Job> findQueued(const QString& target) const;
    // The list of the background conversions not yet done: stored path (relative to the container) and extension.
    static QString pendingListPath();
    static std::vector<std::pair<QString, QString>> readPending();
    static void writePending(const std::vector<std::pair<QString, QString>>& pending);
    static void notePending(const QString& storedPath, const QString& extension);
    static void forgetPending(const QString& storedPath);

    std::unique_ptr<device::DocumentConverter> m_converter;
    std::deque<std::shared_ptr<Job>> m_queue;
    std::shared_ptr<Job> m_running;
    // A running job put back into the queue by an open: its Cancelled outcome is not an answer.
    std::shared_ptr<Job> m_preempted;
    Ticket m_nextTicket = 1;
    bool m_backgroundEnabled = true;
};
