#pragma once

#include "platform/core/Clock.h"
#include "platform/net/HttpTypes.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QSaveFile;

namespace net {

class HttpExchange;
class HttpTransport;

// The app's HTTP client. It lives on the GUI thread and speaks HTTP/1.1 there itself (HttpTransport): its
// connections, their answers and every completion are handled on that one thread, with no hop to another. send() and
// download() may be called from any thread: off the GUI thread the call is posted there, and the completion runs on the
// GUI thread either way. A worker that needs the answer in line uses sendAndWait(); the GUI thread never waits (no
// nested event loop), so sendAndWait() refuses to run there.
//
// A download's idle limit runs on the clock the client is given (a manual one in tests); what the clock calls is handed
// over to the client's thread when it comes on another.
class HttpClient final : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(QUrl baseUrl, QObject* parent = nullptr, dispatch::Clock& clock = dispatch::Clock::system());
    ~HttpClient() override;

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Set before requests start; read on the GUI thread.
    void setBaseUrl(const QUrl& baseUrl);
    QUrl baseUrl() const;
    // `path` resolved against the base address like a link in a page. With Origin::Base an address that ends up
    // on another scheme, host or port answers an empty QUrl.
    QUrl resolve(const QString& path, Origin origin = Origin::Base) const;

    // Adds the PEM certificates of `path` to the system's trust store for this client's requests.
    // Verification of certificates and host names stays on; there is no way to turn it off.
    bool setExtraCaCertificates(const QString& path, Error* error = nullptr);
    QSslConfiguration sslConfiguration() const;

    // Answers an id for cancel(). The completion runs exactly once, on the GUI thread.
    quint64 send(Request request, Completion completion);
    // Blocks a worker until the answer is in; on the GUI thread it fails at once with kWrongThread.
    Result sendAndWait(Request request);
    // Streams the answer into a temporary file beside `destination` (owner-only permissions) and
    // moves it into place, flushed to disk, when the whole answer arrived and was accepted. The file is
    // written on the client's own writer threads, so the GUI thread never waits for the disk. Its size and the
    // disk's free space are held to the request's bounds while it arrives, and it fails only when the answer stalls
    // for the request's idle limit, never for the time it takes as a whole.
    quint64 download(DownloadRequest request, Completion completion);
    // Any thread. A cancelled exchange completes with kCancelled; an unknown or finished id is ignored (a
    // download whose answer is in and whose file is being moved into place counts as finished).
    void cancel(quint64 id);

    // Work done for downloads so far, counted for tests: pieces of answers read out of the replies, writes of them
    // to files, and piece buffers allocated (they are reused once written).
    struct DownloadCounts {
        std::uint64_t pieces = 0;
        std::uint64_t writes = 0;
        std::uint64_t buffers = 0;
    };
    DownloadCounts downloadCounts() const;

    // Observers are called on the GUI thread; the client does not own them.
    void addObserver(HttpObserver* observer);
    void removeObserver(HttpObserver* observer);
    // Observers of every client of the process, also those made later (the traffic log follows all of
    // them). Any thread; the calls still arrive on the GUI thread.
    static void addSharedObserver(HttpObserver* observer);
    static void removeSharedObserver(HttpObserver* observer);

Q_SIGNALS:
    // Emitted by a writer thread when reports wait; queued to the client's thread.
    void writerReported(QPrivateSignal);
    // Emitted by another thread when work for the client's thread waits; queued to it.
    void workHandedOver(QPrivateSignal);

private:
    struct Pending;
    struct DownloadFile;
    class FileWriter;
    class PiecePool;

    void start(quint64 id, Request request, Completion completion, std::unique_ptr<DownloadRequest> download);
    // The cap on the answer's body in force now: by its status, and for downloads and sends by the request; 0 for none.
    static qint64 capOf(const Pending& pending, const HttpExchange& reply);
    // Aborts the exchange when `size` bytes or the announced length pass the cap; answers whether it is stopped.
    bool stopIfTooLarge(Pending& pending, HttpExchange& reply, qint64 size);
    // The client's verdicts on an answer's head: a coding it cannot decode, a download announcing more than the disk
    // has room for. Aborts the exchange with the verdict as its error; answers whether it is stopped.
    bool stopIfRefusedHead(Pending& pending, HttpExchange& reply);
    // A download's idle limit: checked when it may have run out, and put off again while bytes keep coming.
    void scheduleIdleCheck(Pending& pending, dispatch::Clock::Duration delay);
    void onIdleCheck(quint64 id);
    void noteActivity(Pending& pending);
    void onMetaData(quint64 id);
    // `draining` reads what is left at the end of the answer even while the writer is behind.
    void onReadyRead(quint64 id, bool draining = false);
    void onFileFailed(quint64 id);
    void onFileClosed(quint64 id);
    // Writer threads: queues a report for the GUI thread.
    enum class WriterReport { Resume, Failed, Closed };
    void report(quint64 id, WriterReport kind);
    void takeWriterReports();
    // Another thread's send, download or cancel, run in order on the client's thread.
    void handOver(std::function<void()> work);
    void takeHandedOverWork();
    void onFinished(quint64 id);
    void onTimeout(quint64 id);
    void finishRefused(quint64 id);
    void cancelOnGuiThread(quint64 id);
    void complete(Pending& pending, Result result);
    // This client's observers followed by the shared ones, copied so an observer may detach itself.
    std::vector<HttpObserver*> observers() const;
    Result resultOf(Pending& pending, HttpExchange& reply);
    // The whole-exchange time limits: one Qt timer each, without an object per request.
    void timerEvent(QTimerEvent* event) override;
    void stopTimer(Pending& pending);

    dispatch::Clock& m_clock;
    HttpTransport* m_transport = nullptr;
    QHash<int, quint64> m_timers;
    QUrl m_baseUrl;
    QSslConfiguration m_sslConfiguration;
    std::vector<HttpObserver*> m_observers;
    QHash<quint64, std::shared_ptr<Pending>> m_pending;
    std::atomic<quint64> m_nextId{1};
    // Made with the first download; its threads end before the client does.
    std::unique_ptr<FileWriter> m_writer;
    std::shared_ptr<PiecePool> m_pieces;
    std::atomic<std::uint64_t> m_pieceCount{0};
    std::atomic<std::uint64_t> m_writeCount{0};
    // The writer threads' reports, handed over under the lock (what they wrote before is visible after it).
    std::mutex m_reportsMutex;
    std::vector<std::pair<quint64, WriterReport>> m_reports;
    // Work from other threads, handed over the same way: Qt's queued event carries nothing, so that what the work
    // holds (the request, the completion) passes only through this lock.
    std::mutex m_handedOverMutex;
    std::vector<std::function<void()>> m_handedOver;
};

// Masks the value of an Authorization header, keeping its scheme so a log still tells Basic from
// Bearer: "Basic dXNlcjpwdw==" becomes "Basic ****".
QByteArray maskedAuthorization(const QByteArray& value);

}  // namespace net
