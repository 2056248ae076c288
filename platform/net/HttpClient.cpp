#include "platform/net/HttpClient.h"

#include "platform/log/Log.h"
#include "platform/net/HttpTransport.h"

#include <QFile>
#include <QJsonParseError>
#include <QMetaObject>
#include <QSaveFile>
#include <QSslCertificate>
#include <QThread>
#include <QTimerEvent>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace net {

namespace {

// How much of an answer may wait in the exchange to be read: for the file write, or to be measured against its cap.
// Past it the transport stops reading the connection. Kept under the C library's threshold for serving a block from a
// mapping of its own (128 KiB by default): such blocks are mapped and unmapped one by one, and every page of them
// faulted in anew.
constexpr qint64 kReadBufferSize = 96 * 1024;
// How much of one download may wait for its writer thread. Beyond it the client stops reading the answer, the
// reply's buffer fills, and the connection waits for the disk instead of the memory growing.
constexpr qint64 kWriterBacklog = 1024 * 1024;
// The size of the pieces handed to the writer: each piece is one task and one write for it, so large pieces keep that
// work per byte small. A piece fills over several of the reply's blocks.
constexpr qint64 kWritePiece = 256 * 1024;
// Pieces kept for reuse once written: enough for the backlogs of the downloads that run side by side, so that
// pieces are not allocated and freed (and their pages faulted in again) for every piece of every answer.
constexpr std::size_t kKeptPieces = 24;
// Writer threads per client. Each download stays on one of them, so its chunks are written in order; a few of
// them let one file's flush to disk overlap another's writes.
constexpr int kWriterThreads = 4;
// How much a download writes between two looks at the disk's free space. Reading it costs a system call or two; a
// look per piece would cost that for every quarter mebibyte of every file.
constexpr qint64 kSpaceCheckStep = 1024 * 1024;

// Names and file names end up inside a quoted header parameter; a quote or line break there would
// let a caller's text forge another header or part.
QByteArray quotedParameter(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bytes.replace('"', "%22").replace('\r', "").replace('\n', "");
    return bytes;
}

QByteArray formBytes(const QList<FormField>& fields) {
    QByteArray bytes;
    for (const FormField& field : fields) {
        if (!bytes.isEmpty()) {
            bytes += '&';
        }
        bytes += QUrl::toPercentEncoding(field.name) + '=' + QUrl::toPercentEncoding(field.value);
    }
    return bytes;
}

QByteArray multipartBytes(const QList<MultipartPart>& parts, const QByteArray& boundary) {
    QByteArray bytes;
    for (const MultipartPart& part : parts) {
        bytes += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + quotedParameter(part.name) + '"';
        if (!part.filename.isEmpty()) {
            bytes += "; filename=\"" + quotedParameter(part.filename) + '"';
        }
        bytes += "\r\n";
        if (!part.contentType.isEmpty()) {
            bytes += "Content-Type: " + quotedParameter(part.contentType) + "\r\n";
        }
        bytes += "\r\n" + part.bytes + "\r\n";
    }
    bytes += "--" + boundary + "--\r\n";
    return bytes;
}

// The wire form of a body and its content type.
QPair<QByteArray, QByteArray> encodedBody(const Body& body) {
    switch (body.kind) {
        case Body::Kind::None:
            return {};
        case Body::Kind::Json:
            return {body.json.toJson(QJsonDocument::Compact), "application/json"};
        case Body::Kind::Form:
            return {formBytes(body.form), "application/x-www-form-urlencoded"};
        case Body::Kind::Multipart: {
            const QByteArray boundary = "folioro-" + QUuid::createUuid().toByteArray(QUuid::Id128);
            return {multipartBytes(body.parts, boundary), "multipart/form-data; boundary=" + boundary};
        }
        case Body::Kind::Raw:
            return {body.raw, body.rawContentType};
    }
    return {};
}

// Our own words for a failure to reach the server. Qt's messages name the whole address, query and credentials
// in the path included, and errors travel to logs and to callers.
QString transportFailureText(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("The server refused the connection");
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("The server closed the connection");
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("The server's host name was not found");
        case QNetworkReply::TimeoutError:
            return QStringLiteral("The connection timed out");
        case QNetworkReply::OperationCanceledError:
            return QStringLiteral("The connection was cancelled");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("The secure connection could not be established");
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return QStringLiteral("The network is not available");
        case QNetworkReply::TooManyRedirectsError:
            return QStringLiteral("The server redirected the request too often");
        case QNetworkReply::InsecureRedirectError:
            return QStringLiteral("The server redirected the request to an insecure address");
        case QNetworkReply::ProtocolUnknownError:
            return QStringLiteral("The address has a scheme the client does not speak");
        case QNetworkReply::ProtocolFailure:
            return QStringLiteral("The answer broke the HTTP protocol");
        default:
            break;
    }
    const int code = int(error);
    if (code >= 101 && code <= 199) {
        return QStringLiteral("The proxy failed");
    }
    return QStringLiteral("The request failed");
}

// The address as errors and the client's log show it: never the query (tokens), the user info or the fragment,
// and no path at all when the path carries credentials.
QString safeAddress(const QUrl& url, bool pathHasSecrets) {
    QUrl::FormattingOptions hidden = QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment;
    if (pathHasSecrets) {
        hidden |= QUrl::RemovePath;
    }
    return url.toString(hidden | QUrl::FullyEncoded);
}

int effectivePort(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : (scheme == QLatin1String("http") ? 80 : -1));
}

// Scheme, host and port, as a browser tells origins apart.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    return !a.host().isEmpty() && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

HeaderList maskedHeaders(const HeaderList& headers) {
    HeaderList masked = headers;
    for (auto& [name, value] : masked) {
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0) {
            value = maskedAuthorization(value);
        }
    }
    return masked;
}

Error netError(int code, const QString& description, int status = 0, const QByteArray& body = {}) {
    return Error(QStringLiteral("net"), code, description, status, body);
}

QString cannotWrite(const QString& destination, const QString& reason) {
    return QStringLiteral("Cannot write %1: %2").arg(destination, reason);
}

// Whether a write that failed with `error` (an errno value) failed for want of room: the disk is full, or the user's
// share of it is used up. Either way the download cannot go on, and the user is to hear that space is short, not
// that the server failed.
bool meansNoRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// Writes all `size` bytes at `data` to `fd`; 0 once they are written, else the errno of the write that failed. A
// short write is followed by another, as the disk may have taken only part of the piece before it filled up: that
// second write is the one that tells why.
int writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(size));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        data += written;
        size -= written;
    }
    return 0;
}

}  // namespace

QByteArray maskedAuthorization(const QByteArray& value) {
    const qsizetype space = value.indexOf(' ');
    return space > 0 ? value.left(space) + " ****" : QByteArray("****");
}

// Buffers of kWritePiece bytes, taken on the client's thread and given back by the writer threads once written.
class HttpClient::PiecePool {
public:
    // Shared only so that a task holding one can be copied; a piece is used by one thread at a time.
    using Piece = std::shared_ptr<char[]>;

    Piece take() {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_kept.empty()) {
                Piece piece = std::move(m_kept.back());
                m_kept.pop_back();
                return piece;
            }
        }
        ++m_made;
        return Piece(new char[std::size_t(kWritePiece)]);
    }

    void give(Piece piece) {
        const std::lock_guard lock(m_mutex);
        if (m_kept.size() < kKeptPieces) {
            m_kept.push_back(std::move(piece));
        }
    }

    // Pieces allocated so far (any thread).
    std::uint64_t made() const { return m_made.load(); }

private:
    std::mutex m_mutex;
    std::vector<Piece> m_kept;
    std::atomic<std::uint64_t> m_made{0};
};

// Runs tasks on a few threads, each thread its tasks in the order they were posted. When it goes away each thread
// still runs the tasks already posted to it, so that files it opened are closed by the thread that opened them.
class HttpClient::FileWriter {
public:
    FileWriter() {
        for (auto& lane : m_lanes) {
            lane = std::make_unique<Lane>();
        }
    }

    ~FileWriter() {
        for (auto& lane : m_lanes) {
            {
                const std::lock_guard lock(lane->mutex);
                lane->stopping = true;
            }
            lane->wake.notify_one();
        }
        for (auto& lane : m_lanes) {
            if (lane->thread.joinable()) {
                lane->thread.join();
            }
        }
    }

    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void post(quint64 key, std::function<void()> task) {
        Lane& lane = *m_lanes[key % m_lanes.size()];
        {
            const std::lock_guard lock(lane.mutex);
            lane.tasks.push_back(std::move(task));
            if (!lane.thread.joinable()) {
                lane.thread = std::thread([&lane] { run(lane); });
            }
        }
        lane.wake.notify_one();
    }

private:
    struct Lane {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
        std::thread thread;
    };

    static void run(Lane& lane) {
        std::unique_lock lock(lane.mutex);
        while (true) {
            lane.wake.wait(lock, [&] { return lane.stopping || !lane.tasks.empty(); });
            if (lane.tasks.empty()) {
                return;
            }
            std::function<void()> task = std::move(lane.tasks.front());
            lane.tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;  // what the task holds is released on this thread too
            lock.lock();
        }
    }

    std::array<std::unique_ptr<Lane>, kWriterThreads> m_lanes;
};

// One download's file. `file` and `failed` belong to the writer thread; the GUI thread hands over chunks and reads
// the outcome once the writer has reported it.
struct HttpClient::DownloadFile {
    enum class Outcome { Open, Committed, Failed, Discarded };

    QString destination;
    // Set before the first piece goes to the writer: the disk's free space, the bytes to leave free, and the length
    // the answer announced (-1 when unknown, as for a decoded one).
    std::function<std::optional<qint64>()> freeSpace;
    qint64 keepFree = 0;
    qint64 announced = -1;
    std::unique_ptr<QSaveFile> file;
    bool failed = false;
    // Writer thread: bytes written to the file so far, and when the free space was last looked at (-1: never).
    qint64 written = 0;
    qint64 spaceCheckedAt = -1;
    // Bytes handed to the writer and not yet written.
    std::atomic<qint64> queued{0};
    // Set by the GUI thread when it stopped reading because of the backlog; the writer answers it once.
    std::atomic<bool> resumeWanted{false};
    // The transfer is over without success (or the client goes away): nothing more is written or moved into place.
    std::atomic<bool> discard{false};
    std::atomic<Outcome> outcome{Outcome::Open};
    // Set before `outcome` becomes Failed.
    QString failure;
    int failureCode = kFileError;
    // GUI thread: bytes read out of the reply (handed to the writer, or in the piece being filled).
    qint64 sent = 0;
    // GUI thread: the piece being filled and the bytes in it.
    std::shared_ptr<char[]> filling;
    qint64 filled = 0;

    // Writer thread: the file could not take what was written; `error` is the system's error number.
    void failWrite(int error) {
        failed = true;
        if (meansNoRoom(error)) {
            failureCode = kNotEnoughSpace;
            failure =
                QStringLiteral("Not enough free space on disk for %1: %2").arg(destination, qt_error_string(error));
        } else {
            failure = cannotWrite(destination, qt_error_string(error));
        }
    }
};

struct HttpClient::Pending {
    quint64 id = 0;
    Request request;
    Completion completion;
    std::unique_ptr<DownloadRequest> download;
    std::shared_ptr<DownloadFile> file;
    // The whole answer is in and was accepted; the file is to be moved into place.
    bool commitWanted = false;
    // The answer is in and the file's writer is closing it; completes when the writer reports back.
    std::optional<Result> closingResult;
    // The exchange while it runs.
    std::shared_ptr<HttpExchange> reply;
    // The whole-exchange time limit's timer, 0 when none runs.
    int timerId = 0;
    // A download's idle limit: its pending check on the clock (0: none), and when a byte last came.
    dispatch::Clock::TaskId idleCheck = 0;
    dispatch::Clock::TimePoint lastActivity;
    QElapsedTimer elapsed;
    RequestRecord record;
    QByteArray unacceptedBody;
    // What arrived so far of an answer read into memory.
    QByteArray body;
    std::optional<Error> fileError;
    // The cap the answer passed; the reply is being aborted and nothing of it is kept.
    std::optional<qint64> tooLargeFor;
    // The client refused the answer's head (see stopIfRefusedHead); the reply is being aborted.
    std::optional<Error> refusedHead;
    // The transport decodes the answer's coding (the caller left the codings to it).
    bool decoding = false;
    // Set when the request was refused before anything was sent.
    std::optional<Error> refusal;
    bool timedOut = false;
    bool cancelled = false;
};

HttpClient::HttpClient(QUrl baseUrl, QObject* parent, dispatch::Clock& clock)
    : QObject(parent),
      m_clock(clock),
      m_transport(new HttpTransport(this)),
      m_baseUrl(std::move(baseUrl)),
      m_sslConfiguration(QSslConfiguration::defaultConfiguration()) {
    m_transport->setSslConfiguration(m_sslConfiguration);
    // Queued: the writer threads only hand over their reports and ask for them to be taken on this thread.
    connect(this, &HttpClient::writerReported, this, &HttpClient::takeWriterReports, Qt::QueuedConnection);
    connect(this, &HttpClient::workHandedOver, this, &HttpClient::takeHandedOverWork, Qt::QueuedConnection);
}

HttpClient::~HttpClient() {
    // Every completion runs exactly once, also for exchanges the client's end cuts short.
    const auto pending = m_pending;
    m_pending.clear();
    for (const auto& entry : pending) {
        stopTimer(*entry);
        if (entry->reply) {
            const std::shared_ptr<HttpExchange> reply = std::move(entry->reply);
            reply->onFinished = nullptr;
            reply->abort();
        }
        if (entry->file) {
            entry->file->discard = true;
            if (!entry->closingResult) {
                m_writer->post(entry->id, [file = entry->file] { file->file.reset(); });
            }
        }
    }
    // The writer threads close their files first (nothing more is written), so no temporary file stays behind; a
    // file already moved into place stays a success.
    m_writer.reset();
    for (const auto& entry : pending) {
        if (entry->closingResult && entry->file->outcome == DownloadFile::Outcome::Committed) {
            complete(*entry, std::move(*entry->closingResult));
            continue;
        }
        entry->cancelled = true;
        Result result;
        result.error = netError(kCancelled, QStringLiteral("The HTTP client went away"));
        complete(*entry, std::move(result));
    }
}

void HttpClient::setBaseUrl(const QUrl& baseUrl) {
    m_baseUrl = baseUrl;
}

QUrl HttpClient::baseUrl() const {
    return m_baseUrl;
}

QUrl HttpClient::resolve(const QString& path, Origin origin) const {
    const QUrl url(path);
    // Resolved first, so that a scheme-relative "//host/x" is judged by where it really leads.
    const QUrl resolved = url.isRelative() ? m_baseUrl.resolved(url) : url;
    if (origin == Origin::Any || sameOrigin(resolved, m_baseUrl)) {
        return resolved;
    }
    return {};
}

bool HttpClient::setExtraCaCertificates(const QString& path, Error* error) {
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certificates.isEmpty()) {
        if (error) {
            *error = netError(kFileError, QStringLiteral("No PEM certificate in %1").arg(path));
        }
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_sslConfiguration = configuration;
    m_transport->setSslConfiguration(configuration);
    return true;
}

QSslConfiguration HttpClient::sslConfiguration() const {
    return m_sslConfiguration;
}

quint64 HttpClient::send(Request request, Completion completion) {
    const quint64 id = m_nextId++;
    if (QThread::currentThread() == thread()) {
        start(id, std::move(request), std::move(completion), nullptr);
        return id;
    }
    auto carried = std::make_shared<std::pair<Request, Completion>>(std::move(request), std::move(completion));
    handOver([this, id, carried] { start(id, std::move(carried->first), std::move(carried->second), nullptr); });
    return id;
}

Result HttpClient::sendAndWait(Request request) {
    if (QThread::currentThread() == thread()) {
        Result result;
        result.error = netError(kWrongThread, QStringLiteral("sendAndWait() would block the thread that answers"));
        return result;
    }
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    send(std::move(request), [promise](const Result& result) { promise->set_value(result); });
    try {
        return future.get();
    } catch (const std::future_error&) {
        // The client went away before the posted request started.
        Result result;
        result.error = netError(kCancelled, QStringLiteral("The HTTP client went away"));
        return result;
    }
}

quint64 HttpClient::download(DownloadRequest request, Completion completion) {
    const quint64 id = m_nextId++;
    auto carried = std::make_shared<std::pair<DownloadRequest, Completion>>(std::move(request), std::move(completion));
    auto run = [this, id, carried] {
        auto downloadRequest = std::make_unique<DownloadRequest>(std::move(carried->first));
        Request plain = downloadRequest->request;
        start(id, std::move(plain), std::move(carried->second), std::move(downloadRequest));
    };
    if (QThread::currentThread() == thread()) {
        run();
    } else {
        handOver(std::move(run));
    }
    return id;
}

void HttpClient::cancel(quint64 id) {
    if (QThread::currentThread() == thread()) {
        cancelOnGuiThread(id);
    } else {
        // Handed over behind a start() handed over earlier from the same thread, so it finds the exchange.
        handOver([this, id] { cancelOnGuiThread(id); });
    }
}

void HttpClient::addObserver(HttpObserver* observer) {
    m_observers.push_back(observer);
}

void HttpClient::removeObserver(HttpObserver* observer) {
    std::erase(m_observers, observer);
}

namespace {

std::mutex& sharedObserverMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<HttpObserver*>& sharedObserverList() {
    static std::vector<HttpObserver*> observers;
    return observers;
}

}  // namespace

void HttpClient::addSharedObserver(HttpObserver* observer) {
    const std::lock_guard lock(sharedObserverMutex());
    auto& list = sharedObserverList();
    if (std::find(list.begin(), list.end(), observer) == list.end()) {
        list.push_back(observer);
    }
}

void HttpClient::removeSharedObserver(HttpObserver* observer) {
    const std::lock_guard lock(sharedObserverMutex());
    std::erase(sharedObserverList(), observer);
}

std::vector<HttpObserver*> HttpClient::observers() const {
    std::vector<HttpObserver*> all = m_observers;
    const std::lock_guard lock(sharedObserverMutex());
    for (HttpObserver* observer : sharedObserverList()) {
        if (std::find(all.begin(), all.end(), observer) == all.end()) {
            all.push_back(observer);
        }
    }
    return all;
}

void HttpClient::start(quint64 id, Request request, Completion completion, std::unique_ptr<DownloadRequest> download) {
    auto pending = std::make_shared<Pending>();
    pending->id = id;
    pending->completion = std::move(completion);
    pending->download = std::move(download);

    QUrl url = resolve(request.path, request.allowOtherOrigins ? Origin::Any : Origin::Base);
    if (url.isEmpty()) {
        // Nothing is sent. The refusal still completes later, like any answer, and through m_pending, so that a
        // client going away first still runs the completion exactly once.
        const QUrl refused = resolve(request.path, Origin::Any);
        pending->refusal =
            netError(kOtherOriginRefused, QStringLiteral("The address is not on the server's origin (%1)")
                                              .arg(refused.toString(QUrl::RemovePath | QUrl::RemoveUserInfo |
                                                                    QUrl::RemoveQuery | QUrl::RemoveFragment)));
        pending->request = std::move(request);
        m_pending.insert(id, pending);
        QMetaObject::invokeMethod(
            this, [this, id] { finishRefused(id); }, Qt::QueuedConnection);
        return;
    }
    if (!request.query.isEmpty()) {
        // Encoded by hand: QUrlQuery leaves "+" alone, which servers read as a space.
        QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
        for (const auto& [name, value] : request.query) {
            if (!query.isEmpty()) {
                query += '&';
            }
            query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        }
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    }

    HeaderList headers = request.headers;
    if (request.basicAuth) {
        const QByteArray pair = (request.basicAuth->user + QLatin1Char(':') + request.basicAuth->password).toUtf8();
        headers.append({"Authorization", "Basic " + pair.toBase64()});
    }
    auto [bodyBytes, contentType] = encodedBody(request.body);
    if (!contentType.isEmpty()) {
        headers.append({"Content-Type", contentType});
    }
    // A caller that chose the codings gets the bytes as sent; else the transport asks for compressed answers and
    // decodes them.
    const bool decode = std::none_of(headers.begin(), headers.end(), [](const auto& header) {
        return header.first.compare("Accept-Encoding", Qt::CaseInsensitive) == 0;
    });

    pending->decoding = decode;
    const QByteArray verb = methodName(request.method);
    pending->record = RequestRecord{id, verb, url, maskedHeaders(headers), bodyBytes};
    pending->request = std::move(request);
    pending->elapsed.start();
    for (HttpObserver* observer : observers()) {
        observer->requestStarted(pending->record);
    }

    // The Authorization header is set by hand, so the transport carries it along redirects: it follows those on the
    // same origin only.
    const std::shared_ptr<HttpExchange> reply =
        m_transport->start(TransportRequest{verb, url, std::move(headers), std::move(bodyBytes)}, decode);
    pending->reply = reply;
    m_pending.insert(id, pending);

    reply->onFinished = [this, id] { onFinished(id); };
    // Every answer is measured as it arrives, so that one over its cap is stopped there rather than read whole.
    reply->onHead = [this, id] { onMetaData(id); };
    reply->onReadyRead = [this, id] { onReadyRead(id); };
    // Without a limit, whatever arrives while the GUI thread is busy piles up in the exchange, unmeasured; a large
    // file would cost as much memory as its size.
    reply->setReadBufferSize(kReadBufferSize);
    if (pending->download && pending->download->progress) {
        reply->onDownloadProgress = pending->download->progress;
    }
    if (pending->request.uploadProgress) {
        reply->onUploadProgress = [progress = pending->request.uploadProgress](qint64 sent, qint64 total) {
            // A progress bar reads a (0, 0) report as starting again.
            if (total > 0) {
                progress(sent, total);
            }
        };
    }
    if (pending->download) {
        // A file takes as long as its size and the line make it take: only a stall ends it.
        const auto idle = pending->download->idleTimeout;
        if (idle.count() > 0) {
            noteActivity(*pending);
            scheduleIdleCheck(*pending, idle);
        }
        return;
    }
    const auto timeout = pending->request.options.timeout;
    if (timeout.count() > 0) {
        // A whole-exchange limit rather than a transfer timeout, which restarts with every byte and so never ends a
        // slow trickle: an answer read into memory is small, and one that keeps a caller waiting is a fault.
        pending->timerId = startTimer(timeout);
        if (pending->timerId != 0) {
            m_timers.insert(pending->timerId, id);
        }
    }
}

void HttpClient::noteActivity(Pending& pending) {
    if (pending.download && pending.download->idleTimeout.count() > 0) {
        pending.lastActivity = m_clock.now();
    }
}

void HttpClient::scheduleIdleCheck(Pending& pending, dispatch::Clock::Duration delay) {
    const quint64 id = pending.id;
    // One check per idle period at most, rather than a timer moved with every piece of the answer: a check that finds
    // bytes came meanwhile only puts itself off until the limit could next run out.
    pending.idleCheck = m_clock.callAfter(delay, [this, id] {
        if (QThread::currentThread() == thread()) {
            onIdleCheck(id);
        } else {
            handOver([this, id] { onIdleCheck(id); });
        }
    });
}

void HttpClient::onIdleCheck(quint64 id) {
    const auto found = m_pending.find(id);
    if (found == m_pending.end() || !(*found)->reply || !(*found)->download) {
        return;
    }
    Pending& pending = **found;
    pending.idleCheck = 0;
    const auto limit = pending.download->idleTimeout;
    const auto quiet = std::chrono::duration_cast<dispatch::Clock::Duration>(m_clock.now() - pending.lastActivity);
    if (quiet < limit) {
        scheduleIdleCheck(pending, limit - quiet);
        return;
    }
    onTimeout(id);
}

void HttpClient::timerEvent(QTimerEvent* event) {
    const auto found = m_timers.find(event->timerId());
    if (found == m_timers.end()) {
        QObject::timerEvent(event);
        return;
    }
    const quint64 id = *found;
    const auto pending = m_pending.constFind(id);
    if (pending != m_pending.cend()) {
        stopTimer(**pending);
    }
    onTimeout(id);
}

void HttpClient::stopTimer(Pending& pending) {
    if (pending.timerId != 0) {
        killTimer(pending.timerId);
        m_timers.remove(pending.timerId);
        pending.timerId = 0;
    }
    if (pending.idleCheck != 0) {
        m_clock.cancel(pending.idleCheck);
        pending.idleCheck = 0;
    }
}

namespace {

QString noRoomFor(const QString& destination, qint64 needed, qint64 free) {
    return QStringLiteral("Not enough free space on disk for %1: %2 bytes to come, %3 bytes free")
        .arg(destination)
        .arg(needed)
        .arg(free);
}

}  // namespace

qint64 HttpClient::capOf(const Pending& pending, const HttpExchange& reply) {
    const int status = reply.status();
    if (!pending.request.options.acceptsStatus(status)) {
        return kMaxRefusedBodyBytes;
    }
    return pending.download ? pending.download->maxBytes : pending.request.options.maxBodyBytes;
}

bool HttpClient::stopIfTooLarge(Pending& pending, HttpExchange& reply, qint64 size) {
    const qint64 cap = capOf(pending, reply);
    if (cap <= 0 || pending.tooLargeFor) {
        return pending.tooLargeFor.has_value();
    }
    // An announced length counts the bytes on the wire, never more than the decoded ones, so it may refuse at once.
    bool lengthKnown = false;
    const qint64 announced = reply.header("Content-Length").toLongLong(&lengthKnown);
    const bool announcedTooLarge = lengthKnown && pending.request.method != Method::Head && announced > cap;
    if (size <= cap && !announcedTooLarge) {
        return false;
    }
    pending.tooLargeFor = cap;
    reply.abort();  // finishes the exchange before it returns
    return true;
}

bool HttpClient::stopIfRefusedHead(Pending& pending, HttpExchange& reply) {
    const QByteArray coding = reply.header("Content-Encoding");
    if (pending.decoding && !decodesContentCoding(coding)) {
        pending.refusedHead = netError(kContentCodingNotAccepted,
                                       QStringLiteral("The answer is in a coding the client did not ask for (%1)")
                                           .arg(QString::fromLatin1(coding.left(64)).simplified()),
                                       reply.status());
        reply.abort();
        return true;
    }
    const DownloadRequest* download = pending.download.get();
    if (!download || !download->freeSpace || !pending.request.options.acceptsStatus(reply.status())) {
        return false;
    }
    // An announced length counts the bytes the file will hold (the transport drops it from an answer it decodes):
    // room for them is looked for before the first byte is written.
    bool lengthKnown = false;
    const qint64 announced = reply.header("Content-Length").toLongLong(&lengthKnown);
    if (!lengthKnown || announced <= 0 || pending.request.method == Method::Head) {
        return false;
    }
    const std::optional<qint64> free = download->freeSpace();
    if (!free || *free - download->keepFree >= announced) {
        return false;
    }
    pending.refusedHead = netError(kNotEnoughSpace, noRoomFor(download->destination, announced, *free));
    reply.abort();
    return true;
}

void HttpClient::onMetaData(quint64 id) {
    const auto found = m_pending.find(id);
    if (found != m_pending.end() && (*found)->reply) {
        const std::shared_ptr<Pending> pending = *found;
        const std::shared_ptr<HttpExchange> reply = pending->reply;
        noteActivity(*pending);
        if (!stopIfRefusedHead(*pending, *reply)) {
            stopIfTooLarge(*pending, *reply, 0);
        }
    }
}

void HttpClient::onReadyRead(quint64 id, bool draining) {
    const auto found = m_pending.find(id);
    if (found == m_pending.end() || !(*found)->reply) {
        return;
    }
    // Kept: stopping an answer over its cap completes the exchange, which may end its entry in m_pending.
    const std::shared_ptr<Pending> kept = *found;
    Pending& pending = *kept;
    const std::shared_ptr<HttpExchange> keptReply = pending.reply;
    HttpExchange& reply = *keptReply;
    if (pending.tooLargeFor || pending.refusedHead) {
        return;  // the reply is being aborted
    }
    noteActivity(pending);
    if (!pending.download) {
        if (!stopIfTooLarge(pending, reply, pending.body.size() + reply.bytesAvailable())) {
            pending.body += reply.readAll();
        }
        return;
    }
    const int status = reply.status();
    if (!pending.request.options.acceptsStatus(status)) {
        if (!stopIfTooLarge(pending, reply, pending.unacceptedBody.size() + reply.bytesAvailable())) {
            pending.unacceptedBody += reply.readAll();
        }
        return;
    }
    if (pending.fileError) {
        return;  // the reply is being aborted
    }
    if (stopIfTooLarge(pending, reply, (pending.file ? pending.file->sent : 0) + reply.bytesAvailable())) {
        return;
    }
    if (!m_writer) {
        m_pieces = std::make_shared<PiecePool>();
        m_writer = std::make_unique<FileWriter>();
    }
    const bool first = !pending.file;
    if (first) {
        pending.file = std::make_shared<DownloadFile>();
        pending.file->destination = pending.download->destination;
        pending.file->freeSpace = pending.download->freeSpace;
        pending.file->keepFree = pending.download->keepFree;
        // The transport drops the length of an answer it decodes: one that is left counts the file's bytes.
        bool lengthKnown = false;
        const qint64 announced = reply.header("Content-Length").toLongLong(&lengthKnown);
        pending.file->announced = lengthKnown ? announced : -1;
    }
    const std::shared_ptr<DownloadFile> file = pending.file;
    // Whether to stop reading because the writer is behind. It answers the flag once it caught up; checked again
    // after setting it, in case it caught up just before.
    const auto writerBehind = [&] {
        if (draining || file->queued <= kWriterBacklog) {
            return false;
        }
        file->resumeWanted = true;
        if (file->queued > kWriterBacklog) {
            return true;
        }
        file->resumeWanted = false;
        return false;
    };
    if (writerBehind()) {
        return;
    }
    // Read straight into pieces of one size, taken from the pool and given back to it once written: no buffer is
    // allocated or copied per piece, and the writer writes each piece with one call. A piece goes to the writer when
    // it is full (or opens the file, or ends the answer); until then it keeps filling over the reply's signals.
    const auto handOver = [&] {
        PiecePool::Piece piece = std::move(file->filling);
        const qint64 size = file->filled;
        file->filled = 0;
        file->queued += size;
        ++m_pieceCount;
        // Runs on a writer thread: opens the file with the first piece, so that an empty answer still makes an
        // empty file.
        m_writer->post(id, [this, id, file, size, piece = std::move(piece)] {
            if (!file->discard && !file->failed) {
                if (!file->file) {
                    file->file = std::make_unique<QSaveFile>(file->destination);
                    // Unbuffered: every piece goes to the file in one write, with no copy into a buffer of the file's.
                    if (!file->file->open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
                        !file->file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
                        file->failed = true;
                    }
                }
                if (!file->failed && size > 0 && file->freeSpace &&
                    (file->spaceCheckedAt < 0 || file->written - file->spaceCheckedAt >= kSpaceCheckStep)) {
                    // Others write to the same disk meanwhile: what was free when the answer began may be gone.
                    file->spaceCheckedAt = file->written;
                    const qint64 toCome =
                        std::max(size, file->announced > 0 ? file->announced - file->written : qint64(0));
                    const std::optional<qint64> free = file->freeSpace();
                    if (free && *free - file->keepFree < toCome) {
                        file->failed = true;
                        file->failureCode = kNotEnoughSpace;
                        file->failure = noRoomFor(file->destination, toCome, *free);
                    }
                }
                if (!file->failed && size > 0) {
                    ++m_writeCount;
                    // Written past the file object, which keeps no buffer (it is unbuffered) but would keep only its
                    // own description of a failure: the system's error number says whether the disk is full.
                    if (const int error = writeAll(int(file->file->handle()), piece.get(), size)) {
                        file->failWrite(error);
                    } else {
                        // The system starts writing the piece to the disk now, beside the download, instead of all
                        // of the file in the flush that makes it durable before it is moved into place. A failure
                        // here only leaves the work to that flush.
                        ::sync_file_range(int(file->file->handle()), file->written, size, SYNC_FILE_RANGE_WRITE);
                        file->written += size;
                    }
                }
                if (file->failed) {
                    if (file->failure.isEmpty()) {
                        file->failure = cannotWrite(file->destination, file->file->errorString());
                    }
                    file->file.reset();  // removes the temporary file
                    report(id, WriterReport::Failed);
                }
            }
            m_pieces->give(piece);
            const qint64 left = file->queued -= size;
            if (left <= kWriterBacklog && file->resumeWanted.exchange(false)) {
                report(id, WriterReport::Resume);
            }
        });
    };
    bool opening = first;
    while (opening || reply.bytesAvailable() > 0) {
        if (!file->filling) {
            file->filling = m_pieces->take();
            file->filled = 0;
        }
        const qint64 got =
            std::max<qint64>(reply.read(file->filling.get() + file->filled, kWritePiece - file->filled), 0);
        file->filled += got;
        file->sent += got;
        if (file->filled == kWritePiece || opening) {
            handOver();
            opening = false;
            if (writerBehind()) {
                break;
            }
        }
        if (got == 0) {
            break;
        }
    }
    if (draining && file->filling && file->filled > 0) {
        handOver();
    }
}

HttpClient::DownloadCounts HttpClient::downloadCounts() const {
    return {m_pieceCount.load(), m_writeCount.load(), m_pieces ? m_pieces->made() : 0};
}

void HttpClient::report(quint64 id, WriterReport kind) {
    bool first = false;
    {
        const std::lock_guard lock(m_reportsMutex);
        first = m_reports.empty();
        m_reports.emplace_back(id, kind);
    }
    if (first) {
        emit writerReported(QPrivateSignal());
    }
}

void HttpClient::handOver(std::function<void()> work) {
    bool first = false;
    {
        const std::lock_guard lock(m_handedOverMutex);
        first = m_handedOver.empty();
        m_handedOver.push_back(std::move(work));
    }
    if (first) {
        emit workHandedOver(QPrivateSignal());
    }
}

void HttpClient::takeHandedOverWork() {
    std::vector<std::function<void()>> work;
    {
        const std::lock_guard lock(m_handedOverMutex);
        work.swap(m_handedOver);
    }
    for (const auto& item : work) {
        item();
    }
}

void HttpClient::takeWriterReports() {
    std::vector<std::pair<quint64, WriterReport>> reports;
    {
        const std::lock_guard lock(m_reportsMutex);
        reports.swap(m_reports);
    }
    for (const auto& [id, kind] : reports) {
        switch (kind) {
            case WriterReport::Resume:
                onReadyRead(id);
                break;
            case WriterReport::Failed:
                onFileFailed(id);
                break;
            case WriterReport::Closed:
                onFileClosed(id);
                break;
        }
    }
}

void HttpClient::onFileFailed(quint64 id) {
    const auto found = m_pending.find(id);
    if (found == m_pending.end() || !(*found)->reply || (*found)->fileError) {
        return;  // finished already: the writer's report on closing the file carries the failure
    }
    (*found)->fileError = netError((*found)->file->failureCode, (*found)->file->failure);
    const std::shared_ptr<HttpExchange> reply = (*found)->reply;
    reply->abort();
}

void HttpClient::onFileClosed(quint64 id) {
    const auto pending = m_pending.take(id);
    if (!pending || !pending->closingResult) {
        return;
    }
    Result result = std::move(*pending->closingResult);
    // A failure to write comes before any verdict on the answer, as it would have had the writer been quicker;
    // only a cancel or a timeout, which stopped the transfer, come first.
    if (pending->file->outcome == DownloadFile::Outcome::Failed && !pending->cancelled && !pending->timedOut) {
        result.error = netError(pending->file->failureCode, pending->file->failure);
    }
    complete(*pending, std::move(result));
}

void HttpClient::onTimeout(quint64 id) {
    const auto found = m_pending.find(id);
    if (found != m_pending.end() && (*found)->reply) {
        (*found)->timedOut = true;
        const std::shared_ptr<HttpExchange> reply = (*found)->reply;
        reply->abort();
    }
}

void HttpClient::cancelOnGuiThread(quint64 id) {
    const auto found = m_pending.find(id);
    if (found != m_pending.end() && (*found)->reply) {
        (*found)->cancelled = true;
        const std::shared_ptr<HttpExchange> reply = (*found)->reply;
        reply->abort();
    }
}

void HttpClient::finishRefused(quint64 id) {
    const auto pending = m_pending.take(id);
    if (!pending) {
        return;
    }
    Result result;
    result.error = pending->refusal;
    complete(*pending, std::move(result));
}

void HttpClient::onFinished(quint64 id) {
    const auto found = m_pending.constFind(id);
    if (found == m_pending.cend()) {
        return;
    }
    if ((*found)->download && !(*found)->fileError && !(*found)->cancelled && !(*found)->timedOut &&
        !(*found)->tooLargeFor && !(*found)->refusedHead) {
        onReadyRead(id, true);  // bytes that arrived with the end of the answer
    }
    const std::shared_ptr<Pending> pending = *found;
    const std::shared_ptr<HttpExchange> reply = pending->reply;
    stopTimer(*pending);
    if (!reply) {
        m_pending.remove(id);
        return;
    }
    Result result = resultOf(*pending, *reply);
    pending->reply = nullptr;
    if (!pending->file) {
        m_pending.remove(id);
        complete(*pending, std::move(result));
        return;
    }
    // The file is closed on its writer thread, after the chunks before it: moved into place (and flushed) when
    // the answer was accepted, else removed. The exchange completes when the writer reports back.
    pending->reply = nullptr;
    const bool commit = pending->commitWanted && !result.error;
    pending->closingResult = std::move(result);
    const std::shared_ptr<DownloadFile> file = pending->file;
    if (!commit) {
        file->discard = true;
    }
    m_writer->post(id, [this, id, file] {
        DownloadFile::Outcome outcome = DownloadFile::Outcome::Discarded;
        if (file->failed) {
            outcome = DownloadFile::Outcome::Failed;
        } else if (!file->discard && file->file) {
            // Made durable here first, for the system's error number: a disk that fills while it takes the written
            // pieces (a network or a delayed-allocation one) says so only now.
            if (::fsync(int(file->file->handle())) != 0 && meansNoRoom(errno)) {
                file->failWrite(errno);
                outcome = DownloadFile::Outcome::Failed;
            } else if (file->file->commit()) {
                outcome = DownloadFile::Outcome::Committed;
            } else {
                file->failure = cannotWrite(file->destination, file->file->errorString());
                outcome = DownloadFile::Outcome::Failed;
            }
        }
        file->file.reset();
        file->outcome = outcome;
        report(id, WriterReport::Closed);
    });
}

Result HttpClient::resultOf(Pending& pending, HttpExchange& reply) {
    Result result;
    Response& response = result.response;
    response.url = reply.url();
    response.status = reply.status();
    response.headers = reply.headers();
    if (pending.download) {
        response.body = pending.unacceptedBody;
    } else if (!pending.tooLargeFor && !pending.refusedHead && reply.error() != QNetworkReply::OperationCanceledError) {
        response.body = std::move(pending.body);
        response.body += reply.readAll();
    }
    const RequestOptions& options = pending.request.options;

    // Every error of an exchange names the request by its method and safe address, never by Qt's own message.
    const QString request = QStringLiteral(" (%1 %2)")
                                .arg(QString::fromLatin1(pending.record.method),
                                     safeAddress(pending.record.url, pending.request.pathHasSecrets));
    const auto exchangeError = [&](int code, const QString& text) {
        return netError(code, text + request, response.status, response.body);
    };
    if (pending.cancelled) {
        result.error = netError(kCancelled, QStringLiteral("The request was cancelled") + request);
        return result;
    }
    if (pending.timedOut) {
        result.error =
            netError(kTimedOut, (pending.download ? QStringLiteral("Nothing of the answer arrived for %1 s")
                                                        .arg(double(pending.download->idleTimeout.count()) / 1000.0)
                                                  : QStringLiteral("The server did not answer in time")) +
                                    request);
        return result;
    }
    if (pending.refusedHead) {
        result.error = pending.refusedHead;
        result.error->description += request;
        return result;
    }
    if (pending.fileError) {
        result.error = pending.fileError;
        return result;
    }
    // Checked once more on the whole body: the last bytes may come with the end of the answer.
    if (!pending.download && !pending.tooLargeFor && capOf(pending, reply) > 0 &&
        response.body.size() > capOf(pending, reply)) {
        pending.tooLargeFor = capOf(pending, reply);
    }
    if (pending.tooLargeFor) {
        response.body.clear();
        result.error = netError(
            kReplyTooLarge, QStringLiteral("The reply is too large: over %1 bytes").arg(*pending.tooLargeFor) + request,
            response.status);
        return result;
    }
    if (reply.error() != QNetworkReply::NoError) {
        result.error = exchangeError(int(reply.error()), transportFailureText(reply.error()));
        return result;
    }
    // The transport fails an answer shorter than it announced; checked here too, for the bytes the client took: a short
    // (or empty) body is a transport failure, never a success.
    bool lengthKnown = false;
    const qint64 announced = response.header("Content-Length").toLongLong(&lengthKnown);
    const qint64 received = pending.download && pending.file ? pending.file->sent : response.body.size();
    if (lengthKnown && pending.request.method != Method::Head && received < announced &&
        response.header("Content-Encoding").isEmpty()) {
        result.error =
            exchangeError(int(QNetworkReply::RemoteHostClosedError),
                          QStringLiteral("The connection ended after %1 of %2 bytes").arg(received).arg(announced));
        return result;
    }
    if (!options.acceptsStatus(response.status)) {
        result.error = exchangeError(kStatusNotAccepted,
                                     QStringLiteral("The server answered with status %1").arg(response.status));
        return result;
    }
    const bool nothingArrived = pending.download ? !pending.file : response.body.isEmpty();
    if (nothingArrived) {
        response.emptyBody = true;
        return result;
    }
    const QByteArray contentType = response.header("Content-Type");
    if (!options.acceptsContentType(contentType)) {
        result.error =
            exchangeError(kContentTypeNotAccepted,
                          QStringLiteral("Unexpected content type \"%1\"").arg(QString::fromLatin1(contentType)));
        return result;
    }
    if (pending.download) {
        pending.commitWanted = true;  // by the file's writer thread
        return result;
    }
    if (options.expectJson) {
        QJsonParseError parseError;
        response.json = QJsonDocument::fromJson(response.body, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            result.error =
                exchangeError(kInvalidJson, QStringLiteral("The answer is not JSON: %1").arg(parseError.errorString()));
        }
    }
    return result;
}

void HttpClient::complete(Pending& pending, Result result) {
    stopTimer(pending);
    ResponseRecord record{result.response.status, result.response.headers, result.response.body,
                          std::chrono::milliseconds(pending.elapsed.isValid() ? pending.elapsed.elapsed() : 0),
                          result.error};
    // A refused request never started, so its observers have nothing to close.
    if (!pending.refusal) {
        for (HttpObserver* observer : observers()) {
            observer->requestFinished(pending.record, record);
        }
    }
    if (result.error) {
        LOG_DEBUG(QStringLiteral("Request failed: %1").arg(result.error->logText()));
    }
    if (pending.completion) {
        auto completion = std::move(pending.completion);
        completion(result);
    }
}

}  // namespace net
