#include "platform/net/HttpClient.h"

#include "platform/log/Log.h"

#include <QFile>
#include <QJsonParseError>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslCertificate>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <future>
#include <mutex>

namespace net {

namespace {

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

// Qt reports an HTTP error status as a reply error too (203 for 404, 401 for 500 ...); those are
// judged by the status and the caller's accepted statuses, not as transport failures.
bool isTransportError(QNetworkReply::NetworkError error) {
    const int code = int(error);
    const bool contentStatus = code >= 201 && code <= 299;
    const bool serverStatus = code >= 401 && code <= 499;
    return error != QNetworkReply::NoError && !contentStatus && !serverStatus;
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

}  // namespace

QByteArray maskedAuthorization(const QByteArray& value) {
    const qsizetype space = value.indexOf(' ');
    return space > 0 ? value.left(space) + " ****" : QByteArray("****");
}

struct HttpClient::Pending {
    quint64 id = 0;
    Request request;
    Completion completion;
    std::unique_ptr<DownloadRequest> download;
    std::unique_ptr<QSaveFile> file;
    QPointer<QNetworkReply> reply;
    QElapsedTimer elapsed;
    RequestRecord record;
    QByteArray unacceptedBody;
    std::optional<Error> fileError;
    bool timedOut = false;
    bool cancelled = false;
};

HttpClient::HttpClient(QUrl baseUrl, QObject* parent)
    : QObject(parent),
      m_manager(new QNetworkAccessManager(this)),
      m_baseUrl(std::move(baseUrl)),
      m_sslConfiguration(QSslConfiguration::defaultConfiguration()) {}

HttpClient::~HttpClient() {
    // Every completion runs exactly once, also for exchanges the client's end cuts short.
    const auto pending = m_pending;
    m_pending.clear();
    for (const auto& entry : pending) {
        if (entry->reply) {
            QObject::disconnect(entry->reply, nullptr, this, nullptr);
            entry->reply->abort();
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

QUrl HttpClient::resolve(const QString& path) const {
    const QUrl url(path);
    return url.isRelative() ? m_baseUrl.resolved(url) : url;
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
    QMetaObject::invokeMethod(
        this, [this, id, carried] { start(id, std::move(carried->first), std::move(carried->second), nullptr); },
        Qt::QueuedConnection);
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
        QMetaObject::invokeMethod(this, run, Qt::QueuedConnection);
    }
    return id;
}

void HttpClient::cancel(quint64 id) {
    if (QThread::currentThread() == thread()) {
        cancelOnGuiThread(id);
    } else {
        // Queued behind a start() posted earlier from the same thread, so it finds the exchange.
        QMetaObject::invokeMethod(
            this, [this, id] { cancelOnGuiThread(id); }, Qt::QueuedConnection);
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

    QUrl url = resolve(request.path);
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

    QNetworkRequest networkRequest(url);
    networkRequest.setSslConfiguration(m_sslConfiguration);
    // The Authorization header is set by hand, so Qt would carry it along any redirect; only the
    // same origin may receive it.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    HeaderList headers = request.headers;
    if (request.basicAuth) {
        const QByteArray pair = (request.basicAuth->user + QLatin1Char(':') + request.basicAuth->password).toUtf8();
        headers.append({"Authorization", "Basic " + pair.toBase64()});
    }
    const auto [bodyBytes, contentType] = encodedBody(request.body);
    if (!contentType.isEmpty()) {
        headers.append({"Content-Type", contentType});
    }
    for (const auto& [name, value] : headers) {
        networkRequest.setRawHeader(name, value);
    }

    const QByteArray verb = methodName(request.method);
    pending->record = RequestRecord{id, verb, url, maskedHeaders(headers), bodyBytes};
    pending->request = std::move(request);
    pending->elapsed.start();
    for (HttpObserver* observer : observers()) {
        observer->requestStarted(pending->record);
    }

    QNetworkReply* reply = nullptr;
    switch (pending->request.method) {
        case Method::Get:
            reply = m_manager->get(networkRequest);
            break;
        case Method::Head:
            reply = m_manager->head(networkRequest);
            break;
        default:
            reply = m_manager->sendCustomRequest(networkRequest, verb, bodyBytes);
            break;
    }
    pending->reply = reply;
    m_pending.insert(id, pending);

    connect(reply, &QNetworkReply::finished, this, [this, id] { onFinished(id); });
    if (pending->download) {
        connect(reply, &QNetworkReply::readyRead, this, [this, id] { onReadyRead(id); });
        if (pending->download->progress) {
            connect(
                reply, &QNetworkReply::downloadProgress, this,
                [progress = pending->download->progress](qint64 received, qint64 total) { progress(received, total); });
        }
    }
    if (pending->request.uploadProgress) {
        connect(reply, &QNetworkReply::uploadProgress, this,
                [progress = pending->request.uploadProgress](qint64 sent, qint64 total) {
                    // Qt ends with a (0, 0) report once the upload is over; to a progress bar
                    // that would read as starting again.
                    if (total > 0) {
                        progress(sent, total);
                    }
                });
    }
    const auto timeout = pending->request.options.timeout;
    if (timeout.count() > 0) {
        // A whole-exchange limit rather than Qt's transfer timeout, which restarts with every byte
        // and so never ends a slow trickle.
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, id] { onTimeout(id); });
        timer->start(timeout);
    }
}

void HttpClient::onReadyRead(quint64 id) {
    const auto found = m_pending.find(id);
    if (found == m_pending.end() || !(*found)->reply) {
        return;
    }
    Pending& pending = **found;
    QNetworkReply& reply = *pending.reply;
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!pending.request.options.acceptsStatus(status)) {
        pending.unacceptedBody += reply.readAll();
        return;
    }
    if (!pending.file) {
        pending.file = std::make_unique<QSaveFile>(pending.download->destination);
        const bool opened = pending.file->open(QIODevice::WriteOnly) &&
                            pending.file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!opened) {
            pending.fileError = netError(
                kFileError,
                QStringLiteral("Cannot write %1: %2").arg(pending.download->destination, pending.file->errorString()));
            pending.file.reset();
            reply.abort();
            return;
        }
    }
    const QByteArray chunk = reply.readAll();
    if (pending.file->write(chunk) != chunk.size()) {
        pending.fileError = netError(
            kFileError,
            QStringLiteral("Cannot write %1: %2").arg(pending.download->destination, pending.file->errorString()));
        reply.abort();
    }
}

void HttpClient::onTimeout(quint64 id) {
    const auto found = m_pending.find(id);
    if (found != m_pending.end() && (*found)->reply) {
        (*found)->timedOut = true;
        (*found)->reply->abort();
    }
}

void HttpClient::cancelOnGuiThread(quint64 id) {
    const auto found = m_pending.find(id);
    if (found != m_pending.end() && (*found)->reply) {
        (*found)->cancelled = true;
        (*found)->reply->abort();
    }
}

void HttpClient::onFinished(quint64 id) {
    const auto found = m_pending.constFind(id);
    if (found == m_pending.cend()) {
        return;
    }
    if ((*found)->download && !(*found)->fileError && !(*found)->cancelled && !(*found)->timedOut) {
        onReadyRead(id);  // bytes that arrived with the end of the answer
    }
    const auto pending = m_pending.take(id);
    QNetworkReply* reply = pending->reply;
    if (!reply) {
        return;
    }
    Result result = resultOf(*pending, *reply);
    reply->deleteLater();
    complete(*pending, std::move(result));
}

Result HttpClient::resultOf(Pending& pending, QNetworkReply& reply) {
    Result result;
    Response& response = result.response;
    response.url = reply.url();
    response.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& [name, value] : reply.rawHeaderPairs()) {
        response.headers.append({name, value});
    }
    response.body = pending.download ? pending.unacceptedBody : reply.readAll();
    const RequestOptions& options = pending.request.options;

    if (pending.cancelled) {
        result.error = netError(kCancelled, QStringLiteral("The request was cancelled"));
        return result;
    }
    if (pending.timedOut) {
        result.error = netError(kTimedOut, QStringLiteral("The server did not answer in time"));
        return result;
    }
    if (pending.fileError) {
        result.error = pending.fileError;
        return result;
    }
    if (isTransportError(reply.error())) {
        result.error = netError(int(reply.error()), reply.errorString(), response.status, response.body);
        return result;
    }
    // A connection that drops after the headers may look like a clean end to Qt; an answer shorter
    // than it announced is a transport failure, never a success with a short (or empty) body.
    bool lengthKnown = false;
    const qint64 announced = response.header("Content-Length").toLongLong(&lengthKnown);
    const qint64 received = pending.download && pending.file ? pending.file->size() : response.body.size();
    if (lengthKnown && pending.request.method != Method::Head && received < announced &&
        response.header("Content-Encoding").isEmpty()) {
        result.error =
            netError(int(QNetworkReply::RemoteHostClosedError),
                     QStringLiteral("The connection ended after %1 of %2 bytes").arg(received).arg(announced),
                     response.status, response.body);
        return result;
    }
    if (!options.acceptsStatus(response.status)) {
        result.error =
            netError(kStatusNotAccepted, QStringLiteral("The server answered with status %1").arg(response.status),
                     response.status, response.body);
        return result;
    }
    const bool nothingArrived = pending.download ? !pending.file : response.body.isEmpty();
    if (nothingArrived) {
        response.emptyBody = true;
        return result;
    }
    const QByteArray contentType = response.header("Content-Type");
    if (!options.acceptsContentType(contentType)) {
        result.error = netError(kContentTypeNotAccepted,
                                QStringLiteral("Unexpected content type \"%1\"").arg(QString::fromLatin1(contentType)),
                                response.status, response.body);
        return result;
    }
    if (pending.download) {
        if (!pending.file->commit()) {
            result.error = netError(
                kFileError,
                QStringLiteral("Cannot write %1: %2").arg(pending.download->destination, pending.file->errorString()));
        }
        return result;
    }
    if (options.expectJson) {
        QJsonParseError parseError;
        response.json = QJsonDocument::fromJson(response.body, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            result.error =
                netError(kInvalidJson, QStringLiteral("The answer is not JSON: %1").arg(parseError.errorString()),
                         response.status, response.body);
        }
    }
    return result;
}

void HttpClient::complete(Pending& pending, Result result) {
    ResponseRecord record{result.response.status, result.response.headers, result.response.body,
                          std::chrono::milliseconds(pending.elapsed.isValid() ? pending.elapsed.elapsed() : 0),
                          result.error};
    for (HttpObserver* observer : observers()) {
        observer->requestFinished(pending.record, record);
    }
    if (result.error) {
        const QUrl::FormattingOptions hidden = pending.request.pathHasSecrets
                                                   ? QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemovePath
                                                   : QUrl::RemoveQuery | QUrl::RemoveUserInfo;
        LOG_DEBUG(QStringLiteral("%1 %2 failed: %3")
                      .arg(QString::fromLatin1(pending.record.method), pending.record.url.toDisplayString(hidden),
                           result.error->logText()));
    }
    if (pending.completion) {
        auto completion = std::move(pending.completion);
        completion(result);
    }
}

}  // namespace net
