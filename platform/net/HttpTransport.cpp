#include "platform/net/HttpTransport.h"

#include "platform/net/HttpResponseParser.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QSslSocket>
#include <QTcpSocket>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace net {

namespace {

// What one read takes off a socket, and the most decoded in one step: a bound on the memory a step of a compressed
// answer may fill, whatever its ratio.
constexpr qint64 kReadStep = 64 * 1024;
// What a socket may hold that the exchange has not taken yet; past it the socket stops reading, and TCP holds the
// server back. The socket reads what the system has into blocks of up to this size: kept under the C library's
// threshold for serving a block from a mapping of its own (128 KiB by default), whose pages would be faulted in anew
// for every block.
constexpr qint64 kSocketBuffer = 64 * 1024;
// The body of a redirect answer is read away so that the connection serves again; a longer one closes it instead.
constexpr qint64 kMaxRedirectBody = 64 * 1024;

qint64 monotonicMs() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

bool isHttps(const QUrl& url) {
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

int portOf(const QUrl& url) {
    return url.port(isHttps(url) ? 443 : 80);
}

// Scheme, host and port: connections are shared by origin, and redirects stay on it.
QString originKey(const QUrl& url) {
    return url.scheme().toLower() + QLatin1String("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(portOf(url));
}

bool onSameOrigin(const QUrl& a, const QUrl& b) {
    return !a.host().isEmpty() && originKey(a) == originKey(b);
}

bool hasHeader(const HeaderList& headers, QByteArrayView name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// A header the caller set must not break the request's framing: no line breaks, and no framing headers of its own.
bool isSafeHeader(const QPair<QByteArray, QByteArray>& header) {
    if (header.first.isEmpty() || header.first.contains('\r') || header.first.contains('\n') ||
        header.first.contains(':') || header.second.contains('\r') || header.second.contains('\n')) {
        return false;
    }
    for (const char* framing : {"Host", "Content-Length", "Transfer-Encoding", "Connection"}) {
        if (header.first.compare(framing, Qt::CaseInsensitive) == 0) {
            return false;
        }
    }
    return true;
}

QNetworkReply::NetworkError networkError(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return QNetworkReply::ConnectionRefusedError;
        case QAbstractSocket::RemoteHostClosedError:
            return QNetworkReply::RemoteHostClosedError;
        case QAbstractSocket::HostNotFoundError:
            return QNetworkReply::HostNotFoundError;
        case QAbstractSocket::SocketTimeoutError:
            return QNetworkReply::TimeoutError;
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            return QNetworkReply::SslHandshakeFailedError;
        case QAbstractSocket::ProxyAuthenticationRequiredError:
            return QNetworkReply::ProxyAuthenticationRequiredError;
        case QAbstractSocket::ProxyConnectionRefusedError:
            return QNetworkReply::ProxyConnectionRefusedError;
        case QAbstractSocket::ProxyConnectionClosedError:
            return QNetworkReply::ProxyConnectionClosedError;
        case QAbstractSocket::ProxyConnectionTimeoutError:
            return QNetworkReply::ProxyTimeoutError;
        case QAbstractSocket::ProxyNotFoundError:
            return QNetworkReply::ProxyNotFoundError;
        case QAbstractSocket::ProxyProtocolError:
            return QNetworkReply::UnknownProxyError;
        case QAbstractSocket::NetworkError:
            return QNetworkReply::TemporaryNetworkFailureError;
        default:
            return QNetworkReply::UnknownNetworkError;
    }
}

QByteArray normalisedCoding(QByteArrayView coding) {
    return coding.trimmed().toByteArray().toLower();
}

}  // namespace

bool decodesContentCoding(QByteArrayView coding) {
    const QByteArray normalised = normalisedCoding(coding);
    return normalised.isEmpty() || normalised == "identity" || normalised == "gzip" || normalised == "x-gzip" ||
           normalised == "deflate";
}

// Decodes a gzip or deflate body with zlib, a bounded step at a time. The input it is fed stays the caller's until
// it is used up.
class HttpExchange::Inflater {
public:
    explicit Inflater(bool gzip) : m_gzip(gzip) {}
    ~Inflater() {
        if (m_initialised) {
            inflateEnd(&m_stream);
        }
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    void feed(QByteArrayView input) { m_input = input; }
    bool hasInput() const { return !m_ended && !m_input.isEmpty(); }
    // Whether the stream is whole: it ended, or it never began (an empty body).
    bool whole() const { return m_ended || !m_initialised; }

    // Decodes into the end of `out`, at most `room` bytes; false when the stream is broken.
    bool decode(QByteArray& out, qsizetype room) {
        if (!m_initialised) {
            // 32 over the window bits takes a gzip or a zlib stream. "deflate" is meant to be zlib, but some servers
            // send the bare stream: a zlib stream starts with a header byte naming the method (8) and a window size.
            int windowBits = 15 + 32;
            if (!m_gzip) {
                const auto first = uchar(m_input.front());
                windowBits = (first & 0x0f) == 8 && (first >> 4) <= 7 ? 15 : -15;
            }
            if (inflateInit2(&m_stream, windowBits) != Z_OK) {
                return false;
            }
            m_initialised = true;
        }
        const qsizetype before = out.size();
        out.resize(before + room);
        const auto offered = uInt(std::min<qsizetype>(m_input.size(), 1 << 30));
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(m_input.data()));
        m_stream.avail_in = offered;
        m_stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        m_stream.avail_out = uInt(room);
        const int result = inflate(&m_stream, Z_NO_FLUSH);
        const qsizetype used = qsizetype(offered - m_stream.avail_in);
        const qsizetype made = room - qsizetype(m_stream.avail_out);
        m_input = m_input.sliced(used);
        out.resize(before + made);
        if (result == Z_STREAM_END) {
            m_ended = true;  // anything after the stream is ignored
            return true;
        }
        return (result == Z_OK || result == Z_BUF_ERROR) && (used > 0 || made > 0);
    }

private:
    bool m_gzip;
    bool m_initialised = false;
    bool m_ended = false;
    z_stream m_stream{};
    QByteArrayView m_input;
};

// One connection to an origin and the exchange it carries, one at a time.
class HttpTransport::Connection final : public QObject {
public:
    Connection(HttpTransport* transport, QString key, const QUrl& url, const QSslConfiguration& ssl)
        : QObject(transport), m_transport(transport), m_key(std::move(key)) {
        if (isHttps(url)) {
            auto* socket = new QSslSocket(this);
            socket->setSslConfiguration(ssl);
            socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
            connect(socket, &QSslSocket::encrypted, this, &Connection::onReady);
            m_socket = socket;
        } else {
            m_socket = new QTcpSocket(this);
            connect(m_socket, &QTcpSocket::connected, this, &Connection::onReady);
        }
        m_socket->setReadBufferSize(kSocketBuffer);
        connect(m_socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        connect(m_socket, &QTcpSocket::bytesWritten, this, &Connection::onBytesWritten);
        connect(m_socket, &QTcpSocket::errorOccurred, this, &Connection::onError);
        connect(m_socket, &QTcpSocket::disconnected, this, &Connection::onEnd);
        // Connected from the event loop, so that no failure reaches the exchange before its caller has set it up.
        QMetaObject::invokeMethod(
            this,
            [this, host = url.host(), port = portOf(url), https = isHttps(url)] {
                if (m_closed) {
                    return;
                }
                if (https) {
                    static_cast<QSslSocket*>(m_socket)->connectToHostEncrypted(host, quint16(port));
                } else {
                    m_socket->connectToHost(host, quint16(port));
                }
            },
            Qt::QueuedConnection);
    }

    ~Connection() override { shut(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const QString& key() const { return m_key; }
    bool idle() const { return !m_closed && m_ready && !m_exchange; }
    qint64 idleSince() const { return m_idleSince; }
    bool busy() const { return m_depth > 0; }

    void assign(std::shared_ptr<HttpExchange> exchange) {
        m_exchange = std::move(exchange);
        m_exchange->m_connection = this;
        m_parser.start(m_exchange->m_request.method == "HEAD");
        m_bodyDone = false;
        m_parserWantsInput = false;
        m_redirectTarget.reset();
        m_discarded = 0;
        if (m_ready) {
            sendRequest();
        }
    }

    // Detaches the exchange (it is over) and closes the socket; the object goes later.
    void shut() {
        if (m_closed) {
            return;
        }
        m_closed = true;
        if (m_exchange) {
            m_exchange->m_connection = nullptr;
            m_exchange.reset();
        }
        m_socket->disconnect(this);
        m_socket->abort();
    }

    void markIdle() { m_idleSince = monotonicMs(); }
    // The transport goes away.
    void orphan() {
        m_transport = nullptr;
        if (m_exchange) {
            m_exchange->m_transport = nullptr;
        }
        shut();
    }
    void readFreedRoom() {
        if (m_pumpPosted || m_closed) {
            return;
        }
        m_pumpPosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_pumpPosted = false;
                pump();
            },
            Qt::QueuedConnection);
    }

private:
    struct Depth {
        explicit Depth(int& depth) : m_depth(depth) { ++m_depth; }
        ~Depth() { --m_depth; }
        int& m_depth;
    };

    void onReady() {
        m_ready = true;
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (m_exchange) {
            sendRequest();
        }
    }

    void sendRequest() {
        HttpExchange& exchange = *m_exchange;
        const TransportRequest& request = exchange.m_request;
        const QUrl& url = request.url;
        QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty()) {
            target = "/";
        }
        if (url.hasQuery()) {
            target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        }
        QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
        if (host.contains(':')) {
            host = '[' + host + ']';
        }
        if (url.port() != -1 && url.port() != (isHttps(url) ? 443 : 80)) {
            host += ':' + QByteArray::number(url.port());
        }
        QByteArray head;
        head.reserve(256 + target.size());
        head += request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
        for (const auto& header : request.headers) {
            if (isSafeHeader(header)) {
                head += header.first + ": " + header.second + "\r\n";
            }
        }
        if (exchange.m_decode) {
            head += "Accept-Encoding: gzip, deflate\r\n";
        }
        if (!hasHeader(request.headers, "User-Agent")) {
            head += "User-Agent: Mozilla/5.0\r\n";
        }
        const bool sendsLength = !request.body.isEmpty() || request.method == "POST" || request.method == "PUT";
        if (sendsLength) {
            head += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
        }
        head += "\r\n";
        exchange.m_headBytes = head.size();
        exchange.m_written = 0;
        exchange.m_uploaded = 0;
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            // Closed before the exchange came: taken like a close seen afterwards.
            QMetaObject::invokeMethod(this, &Connection::onEnd, Qt::QueuedConnection);
            return;
        }
        // Written at once rather than on the socket's next write notification: a round of the event loop less per
        // request. A failure while writing is taken from the event loop, so that none reaches the exchange while its
        // caller is still starting it.
        m_writing = true;
        if (request.body.isEmpty()) {
            m_socket->write(head);
        } else if (request.body.size() < 64 * 1024) {
            m_socket->write(head + request.body);
        } else {
            m_socket->write(head);
            m_socket->write(request.body);
        }
        m_socket->flush();
        m_writing = false;
    }

    void onBytesWritten(qint64 bytes) {
        if (!m_exchange) {
            return;
        }
        const std::shared_ptr<HttpExchange> exchange = m_exchange;
        exchange->m_written += bytes;
        if (m_writing) {
            // Reported from the event loop: the caller may still be setting the exchange up.
            QMetaObject::invokeMethod(
                this, [this] { onBytesWritten(0); }, Qt::QueuedConnection);
            return;
        }
        const qint64 total = exchange->m_request.body.size();
        const qint64 sent = std::clamp<qint64>(exchange->m_written - exchange->m_headBytes, 0, total);
        if (total > 0 && sent > exchange->m_uploaded) {
            exchange->m_uploaded = sent;
            if (exchange->onUploadProgress) {
                const Depth depth(m_depth);
                exchange->onUploadProgress(sent, total);
            }
        }
    }

    void onReadyRead() {
        if (m_exchange) {
            pump();
        } else if (!m_closed && m_transport) {
            m_transport->close(this);  // bytes nobody asked for: the connection is out of step
        }
    }

    void onError(QAbstractSocket::SocketError error) {
        if (m_writing) {
            QMetaObject::invokeMethod(
                this, [this, error] { onError(error); }, Qt::QueuedConnection);
            return;
        }
        if (error == QAbstractSocket::RemoteHostClosedError) {
            onEnd();
            return;
        }
        if (m_closed || !m_transport) {
            return;
        }
        if (!m_exchange) {
            m_transport->close(this);
            return;
        }
        const std::shared_ptr<HttpExchange> exchange = m_exchange;
        const Depth depth(m_depth);
        m_transport->connectionFailed(this, exchange, networkError(error), !m_parser.started());
    }

    void onEnd() {
        if (m_writing) {
            QMetaObject::invokeMethod(this, &Connection::onEnd, Qt::QueuedConnection);
            return;
        }
        if (m_ended || m_closed || !m_transport) {
            return;
        }
        m_ended = true;
        if (m_exchange) {
            pump();  // what the socket still holds comes first
        } else {
            m_transport->close(this);
        }
    }

    // Takes the body's status and headers, or the target of a redirect to follow; false when the exchange ended.
    bool takeHead(const std::shared_ptr<HttpExchange>& exchange) {
        const int status = m_parser.status();
        const HeaderList& headers = m_parser.headers();
        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
            QByteArray location;
            for (const auto& [name, value] : headers) {
                if (name.compare("Location", Qt::CaseInsensitive) == 0) {
                    location = value;
                }
            }
            if (!location.isEmpty()) {
                const QUrl target = exchange->m_request.url.resolved(QUrl::fromEncoded(location));
                if (exchange->m_redirects >= kMaxRedirects) {
                    m_transport->fail(this, exchange, QNetworkReply::TooManyRedirectsError);
                    return false;
                }
                // Another origin must not receive what was meant for this one (the Authorization header above all).
                if (!target.isValid() || !onSameOrigin(target, exchange->m_request.url)) {
                    m_transport->fail(this, exchange, QNetworkReply::InsecureRedirectError);
                    return false;
                }
                m_redirectTarget = target;
                m_redirectStatus = status;
                return true;
            }
        }
        exchange->m_status = status;
        exchange->m_headers = headers;
        exchange->m_announced = m_parser.contentLength();
        if (exchange->m_decode) {
            QByteArray coding;
            for (const auto& [name, value] : headers) {
                if (name.compare("Content-Encoding", Qt::CaseInsensitive) == 0) {
                    coding = normalisedCoding(value);
                }
            }
            if (coding == "gzip" || coding == "x-gzip" || coding == "deflate") {
                exchange->m_inflater = std::make_unique<HttpExchange::Inflater>(coding != "deflate");
                // The announced length counts the coded bytes, not the ones the caller gets.
                exchange->m_headers.removeIf([](const QPair<QByteArray, QByteArray>& header) {
                    return header.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
                });
                exchange->m_announced = -1;
            }
        }
        if (exchange->onHead) {
            exchange->onHead();
        }
        return !m_closed && m_exchange == exchange;
    }

    void announce(const std::shared_ptr<HttpExchange>& exchange) {
        if (exchange->onDownloadProgress) {
            exchange->onDownloadProgress(exchange->m_received, exchange->m_announced);
        }
        if (!m_closed && m_exchange == exchange && exchange->onReadyRead) {
            exchange->onReadyRead();
        }
    }

    // Reads what arrived into the exchange, as far as its buffer has room, and tells it.
    void pump() {
        if (m_closed || !m_transport) {
            return;
        }
        const Depth depth(m_depth);
        bool fresh = false;  // bytes in the exchange's buffer it was not told about
        while (!m_closed && m_exchange) {
            const std::shared_ptr<HttpExchange> exchange = m_exchange;
            const qint64 limit = exchange->m_readBufferSize;
            const qint64 room = limit > 0 ? std::min(kReadStep, limit - exchange->bytesAvailable()) : kReadStep;
            const bool decoding = exchange->m_inflater && exchange->m_inflater->hasInput();
            if (room <= 0 && (decoding || m_rawPos < m_raw.size() || m_socket->bytesAvailable() > 0 || m_ended)) {
                if (fresh) {
                    fresh = false;
                    announce(exchange);
                    continue;
                }
                exchange->m_stalled = true;
                return;
            }
            exchange->m_stalled = false;
            if (decoding) {
                const qsizetype before = exchange->m_out.size();
                if (!exchange->m_inflater->decode(exchange->m_out, room)) {
                    m_transport->fail(this, exchange, QNetworkReply::ProtocolFailure);
                    return;
                }
                exchange->m_received += exchange->m_out.size() - before;
                fresh = fresh || exchange->m_out.size() > before;
                continue;
            }
            if (m_bodyDone) {
                if (fresh) {
                    fresh = false;
                    announce(exchange);
                    continue;
                }
                if (exchange->m_inflater && !exchange->m_inflater->whole()) {
                    m_transport->fail(this, exchange, QNetworkReply::ProtocolFailure);
                    return;
                }
                complete(exchange);
                return;
            }
            // The parser may have an event without more input (the end of a body whose last byte came last time).
            if (m_rawPos < m_raw.size() || !m_parserWantsInput) {
                QByteArrayView input(m_raw.constData() + m_rawPos, m_raw.size() - m_rawPos);
                QByteArrayView data;
                const HttpResponseParser::Event event = m_parser.next(input, &data);
                m_rawPos = m_raw.size() - input.size();
                m_parserWantsInput = event == HttpResponseParser::Event::NeedMore;
                switch (event) {
                    case HttpResponseParser::Event::NeedMore:
                        break;
                    case HttpResponseParser::Event::Head:
                        if (!takeHead(exchange)) {
                            return;
                        }
                        break;
                    case HttpResponseParser::Event::Data:
                        take(*exchange, data, fresh);
                        break;
                    case HttpResponseParser::Event::Done:
                        m_bodyDone = true;
                        break;
                    case HttpResponseParser::Event::Failed:
                        parseFailed(exchange);
                        return;
                }
                continue;
            }
            const qint64 waiting = m_socket->bytesAvailable();
            const qint64 ahead = m_parser.bodyBytesAhead();
            if (waiting > 0 && ahead > 0 && !exchange->m_inflater && !m_redirectTarget) {
                // Body bytes go straight from the socket to the exchange's buffer.
                HttpExchange& target = *exchange;
                if (target.m_outPos > 0) {
                    target.m_out.remove(0, target.m_outPos);
                    target.m_outPos = 0;
                }
                const qsizetype before = target.m_out.size();
                // Reserved for what is announced, up to the whole buffer, so that filling it never moves it to a larger
                // block; a small answer gets a small one.
                const qint64 capacity = limit > 0 ? std::min<qint64>(limit, before + ahead) : 0;
                if (target.m_out.capacity() < capacity) {
                    target.m_out.reserve(qsizetype(capacity));
                }
                const qint64 wanted = std::min({room, ahead, waiting});
                target.m_out.resize(before + qsizetype(wanted));
                const qint64 got = std::max<qint64>(m_socket->read(target.m_out.data() + before, wanted), 0);
                target.m_out.resize(before + qsizetype(got));
                if (got == 0) {
                    return;  // nothing came after all: the socket's next signal brings more, or its end
                }
                m_parser.skipBody(got);
                m_parserWantsInput = false;
                target.m_received += got;
                fresh = true;
                continue;
            }
            if (waiting > 0) {
                m_raw.resize(kReadStep);
                m_raw.resize(std::max<qint64>(m_socket->read(m_raw.data(), kReadStep), 0));
                m_rawPos = 0;
                if (m_raw.isEmpty()) {
                    return;
                }
                continue;
            }
            if (m_ended) {
                if (m_parser.finish() == HttpResponseParser::Event::Done) {
                    m_bodyDone = true;
                    continue;
                }
                parseFailed(exchange);
                return;
            }
            if (fresh) {
                fresh = false;
                announce(exchange);
                continue;
            }
            return;
        }
    }

    void take(HttpExchange& exchange, QByteArrayView data, bool& fresh) {
        if (m_redirectTarget) {
            m_discarded += data.size();
            if (m_discarded > kMaxRedirectBody) {
                m_parser.start(false);  // never reused: read no more of it
                m_bodyDone = true;
                m_keepNoMore = true;
            }
            return;
        }
        if (exchange.m_inflater) {
            exchange.m_inflater->feed(data);
            return;
        }
        if (exchange.m_outPos > 0 && exchange.m_outPos == exchange.m_out.size()) {
            exchange.m_out.resize(0);
            exchange.m_outPos = 0;
        }
        exchange.m_out.append(data.data(), data.size());
        exchange.m_received += data.size();
        fresh = true;
    }

    void parseFailed(const std::shared_ptr<HttpExchange>& exchange) {
        if (m_parser.failure() == HttpResponseParser::Failure::Closed) {
            m_transport->connectionFailed(this, exchange, QNetworkReply::RemoteHostClosedError, !m_parser.started());
        } else {
            m_transport->fail(this, exchange, QNetworkReply::ProtocolFailure);
        }
    }

    void complete(const std::shared_ptr<HttpExchange>& exchange) {
        const bool reusable = m_parser.keepAlive() && !m_keepNoMore && m_rawPos == m_raw.size() && !m_ended &&
                              m_socket->bytesAvailable() == 0 && m_socket->state() == QAbstractSocket::ConnectedState;
        m_exchange.reset();
        exchange->m_connection = nullptr;
        ++m_served;
        HttpTransport* transport = m_transport;
        const std::optional<QUrl> redirect = std::move(m_redirectTarget);
        m_redirectTarget.reset();
        transport->release(this, reusable);
        if (redirect) {
            transport->followRedirect(exchange, *redirect, m_redirectStatus);
        } else {
            exchange->finish(QNetworkReply::NoError);
        }
    }

public:
    int served() const { return m_served; }

private:
    HttpTransport* m_transport;
    QString m_key;
    QTcpSocket* m_socket = nullptr;
    bool m_ready = false;
    bool m_closed = false;
    bool m_ended = false;
    bool m_pumpPosted = false;
    bool m_keepNoMore = false;
    bool m_writing = false;
    int m_depth = 0;
    int m_served = 0;
    qint64 m_idleSince = 0;
    std::shared_ptr<HttpExchange> m_exchange;
    HttpResponseParser m_parser;
    bool m_bodyDone = false;
    bool m_parserWantsInput = false;
    std::optional<QUrl> m_redirectTarget;
    int m_redirectStatus = 0;
    qint64 m_discarded = 0;
    // What was read off the socket; the parser's input from m_rawPos on.
    QByteArray m_raw;
    qsizetype m_rawPos = 0;
};

QByteArray HttpExchange::header(QByteArrayView name) const {
    for (const auto& [key, value] : m_headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

qint64 HttpExchange::read(char* into, qint64 max) {
    const qint64 size = std::min(max, bytesAvailable());
    if (size <= 0) {
        return 0;
    }
    std::memcpy(into, m_out.constData() + m_outPos, std::size_t(size));
    m_outPos += qsizetype(size);
    if (m_outPos == m_out.size()) {
        m_out.resize(0);
        m_outPos = 0;
    }
    readFreedRoom();
    return size;
}

QByteArray HttpExchange::readAll() {
    QByteArray all;
    if (m_outPos == 0) {
        all = std::move(m_out);
        m_out = QByteArray();
    } else {
        all = m_out.mid(m_outPos);
        m_out.resize(0);
    }
    m_outPos = 0;
    readFreedRoom();
    return all;
}

void HttpExchange::readFreedRoom() {
    if (m_stalled && m_connection) {
        m_stalled = false;
        static_cast<HttpTransport::Connection*>(m_connection)->readFreedRoom();
    }
}

void HttpExchange::abort() {
    if (m_finished) {
        return;
    }
    const std::shared_ptr<HttpExchange> self = shared_from_this();
    if (m_transport) {
        m_transport->abort(*this);
    }
    finish(QNetworkReply::OperationCanceledError);
}

void HttpExchange::finish(QNetworkReply::NetworkError error) {
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_error = error;
    m_connection = nullptr;
    m_stalled = false;
    onHead = nullptr;
    onUploadProgress = nullptr;
    onDownloadProgress = nullptr;
    onReadyRead = nullptr;
    const std::function<void()> finished = std::move(onFinished);
    onFinished = nullptr;
    if (finished) {
        finished();
    }
}

HttpTransport::HttpTransport(QObject* parent) : QObject(parent) {
    m_idleTimer.setInterval(int(kIdleMs / 3));
    connect(&m_idleTimer, &QTimer::timeout, this, &HttpTransport::closeIdle);
}

HttpTransport::~HttpTransport() {
    for (auto& origin : m_origins) {
        for (const auto& exchange : origin.queue) {
            exchange->m_transport = nullptr;
        }
    }
    m_origins.clear();
    // Every child of the transport is a connection, the closed ones included, which would otherwise wait for the event
    // loop to go. Each is closed now, so that the server sees it end.
    const QObjectList children = this->children();
    for (QObject* child : children) {
        auto* connection = static_cast<Connection*>(child);
        connection->orphan();
        if (connection->busy()) {
            // Its exchange's callback ended the transport: it goes once that call returned.
            connection->setParent(nullptr);
            connection->deleteLater();
        } else {
            delete connection;
        }
    }
}

int HttpTransport::openConnections() const {
    int count = 0;
    for (const auto& origin : m_origins) {
        count += int(origin.connections.size());
    }
    return count;
}

std::shared_ptr<HttpExchange> HttpTransport::start(TransportRequest request, bool decode) {
    auto exchange = std::make_shared<HttpExchange>();
    exchange->m_transport = this;
    exchange->m_request = std::move(request);
    exchange->m_decode = decode;
    const QUrl& url = exchange->m_request.url;
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        // Finished from the event loop, like every other outcome, once the caller has set the exchange up.
        QMetaObject::invokeMethod(
            this,
            [weak = std::weak_ptr(exchange)] {
                if (const auto kept = weak.lock()) {
                    kept->finish(QNetworkReply::ProtocolUnknownError);
                }
            },
            Qt::QueuedConnection);
        return exchange;
    }
    enqueue(exchange, false);
    return exchange;
}

void HttpTransport::enqueue(const std::shared_ptr<HttpExchange>& exchange, bool freshConnection) {
    const QString key = originKey(exchange->m_request.url);
    Origin& origin = m_origins[key];
    if (freshConnection && int(origin.connections.size()) < kConnectionsPerOrigin) {
        openConnection(key, exchange->m_request.url)->assign(exchange);
        return;
    }
    for (Connection* connection : origin.connections) {
        if (connection->idle()) {
            connection->assign(exchange);
            return;
        }
    }
    if (int(origin.connections.size()) < kConnectionsPerOrigin) {
        openConnection(key, exchange->m_request.url)->assign(exchange);
        return;
    }
    origin.queue.push_back(exchange);
}

HttpTransport::Connection* HttpTransport::openConnection(const QString& key, const QUrl& url) {
    auto* connection = new Connection(this, key, url, m_sslConfiguration);
    m_origins[key].connections.push_back(connection);
    ++m_opened;
    return connection;
}

void HttpTransport::release(Connection* connection, bool reusable) {
    if (!reusable) {
        close(connection);
        return;
    }
    const auto found = m_origins.find(connection->key());
    if (found == m_origins.end()) {
        return;
    }
    if (!found->queue.empty()) {
        const std::shared_ptr<HttpExchange> next = std::move(found->queue.front());
        found->queue.pop_front();
        connection->assign(next);
        return;
    }
    connection->markIdle();
    if (!m_idleTimer.isActive()) {
        m_idleTimer.start();
    }
}

void HttpTransport::close(Connection* connection) {
    connection->shut();
    const QString key = connection->key();
    connection->deleteLater();
    const auto found = m_origins.find(key);
    if (found == m_origins.end()) {
        return;
    }
    std::erase(found->connections, connection);
    // A waiting exchange takes the place that came free.
    if (!found->queue.empty()) {
        const std::shared_ptr<HttpExchange> next = std::move(found->queue.front());
        found->queue.pop_front();
        openConnection(key, next->m_request.url)->assign(next);
    } else if (found->connections.empty()) {
        m_origins.erase(found);
    }
}

void HttpTransport::fail(Connection* connection, const std::shared_ptr<HttpExchange>& exchange,
                         QNetworkReply::NetworkError error) {
    close(connection);
    exchange->finish(error);
}

void HttpTransport::connectionFailed(Connection* connection, const std::shared_ptr<HttpExchange>& exchange,
                                     QNetworkReply::NetworkError error, bool retryable) {
    // A kept-alive connection the server closed while the request went out: the server never read it, so it is
    // asked once more on a new connection. Only then: an answer that had begun may have done its work.
    const bool retry = retryable && connection->served() > 0 && !exchange->m_retried;
    close(connection);
    if (retry) {
        exchange->m_retried = true;
        enqueue(exchange, true);
        return;
    }
    exchange->finish(error);
}

void HttpTransport::followRedirect(const std::shared_ptr<HttpExchange>& exchange, const QUrl& target, int status) {
    TransportRequest& request = exchange->m_request;
    ++exchange->m_redirects;
    // 301, 302 and 303 turn a POST (303 anything but HEAD) into a GET without body; 307 and 308 keep both.
    if (((status == 301 || status == 302) && request.method == "POST") ||
        (status == 303 && request.method != "HEAD" && request.method != "GET")) {
        request.method = "GET";
        request.body.clear();
        request.headers.removeIf([](const QPair<QByteArray, QByteArray>& header) {
            return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
        });
    }
    request.url = target;
    exchange->m_retried = false;
    enqueue(exchange, false);
}

void HttpTransport::abort(HttpExchange& exchange) {
    if (exchange.m_connection) {
        close(static_cast<Connection*>(exchange.m_connection));
        return;
    }
    const auto found = m_origins.find(originKey(exchange.m_request.url));
    if (found != m_origins.end()) {
        std::erase_if(found->queue, [&](const auto& waiting) { return waiting.get() == &exchange; });
    }
}

void HttpTransport::closeIdle() {
    const qint64 now = monotonicMs();
    std::vector<Connection*> expired;
    bool anyIdle = false;
    for (const auto& origin : m_origins) {
        for (Connection* connection : origin.connections) {
            if (connection->idle()) {
                if (now - connection->idleSince() >= kIdleMs) {
                    expired.push_back(connection);
                } else {
                    anyIdle = true;
                }
            }
        }
    }
    for (Connection* connection : expired) {
        close(connection);
    }
    if (!anyIdle) {
        m_idleTimer.stop();
    }
}

}  // namespace net
