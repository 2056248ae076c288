#pragma once

#include "platform/net/HttpTypes.h"

#include <QByteArray>
#include <QHash>
#include <QNetworkReply>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace net {

class HttpTransport;

// Whether the transport decodes an answer in `coding` (the Content-Encoding header's value) for a caller that left the
// codings to it: gzip and deflate, which it asks for, and no coding at all.
bool decodesContentCoding(QByteArrayView coding);

// What goes on the wire. Host, Content-Length, and (when the caller set none) Accept-Encoding and User-Agent are
// added by the transport.
struct TransportRequest {
    QByteArray method;
    QUrl url;
    HeaderList headers;
    QByteArray body;
};

// One request and its answer, as the transport carries it: through redirects to the same origin, a retry on a new
// connection when a kept-alive one was closed before the answer began, and the decoding of a compressed body. All of
// it runs on the transport's thread, and so do the callbacks.
class HttpExchange : public std::enable_shared_from_this<HttpExchange> {
public:
    // The final answer's status and headers are in.
    std::function<void()> onHead;
    // Body bytes wait to be read.
    std::function<void()> onReadyRead;
    // The exchange is over (see error()); runs once. abort() runs it before it returns.
    std::function<void()> onFinished;
    // Body bytes sent of all of them.
    std::function<void(qint64, qint64)> onUploadProgress;
    // Body bytes received (decoded) of the announced length, -1 when unknown.
    std::function<void(qint64, qint64)> onDownloadProgress;

    // After onHead:
    int status() const { return m_status; }
    const HeaderList& headers() const { return m_headers; }
    QByteArray header(QByteArrayView name) const;
    // The address answered: the request's after the redirects followed.
    const QUrl& url() const { return m_request.url; }

    QNetworkReply::NetworkError error() const { return m_error; }
    bool isFinished() const { return m_finished; }

    // How much of the body may wait to be read; beyond it the transport stops reading the connection, so that a slow
    // reader holds the server back instead of the memory growing. Zero: no limit.
    void setReadBufferSize(qint64 size) { m_readBufferSize = size; }
    qint64 bytesAvailable() const { return m_out.size() - m_outPos; }
    qint64 read(char* into, qint64 max);
    QByteArray readAll();
    // Stops the exchange: its connection is closed (nothing more of it can be read), and it finishes with
    // OperationCanceledError unless it finished already.
    void abort();

private:
    friend class HttpTransport;
    class Inflater;

    void finish(QNetworkReply::NetworkError error);
    // Reading freed room in the buffer: the connection may read on.
    void readFreedRoom();

    HttpTransport* m_transport = nullptr;
    TransportRequest m_request;
    // The body is decoded for the caller unless it chose the codings itself.
    bool m_decode = true;
    int m_redirects = 0;
    bool m_retried = false;
    bool m_finished = false;
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError;
    // The connection carrying it, while one does.
    void* m_connection = nullptr;
    int m_status = 0;
    HeaderList m_headers;
    qint64 m_announced = -1;
    qint64 m_received = 0;
    qint64 m_readBufferSize = 0;
    // Decoded body bytes not read yet: from m_outPos to the end.
    QByteArray m_out;
    qsizetype m_outPos = 0;
    std::unique_ptr<Inflater> m_inflater;
    // The connection stopped reading because the buffer was full.
    bool m_stalled = false;
    qint64 m_headBytes = 0;
    qint64 m_uploaded = 0;
    qint64 m_written = 0;
};

// HTTP/1.1 over QTcpSocket and QSslSocket, on the thread it lives on: kept-alive connections per origin (scheme, host,
// port), at most kConnectionsPerOrigin of them (further requests wait their turn), closed after kIdleMs unused.
class HttpTransport final : public QObject {
    Q_OBJECT
public:
    static constexpr int kConnectionsPerOrigin = 6;
    static constexpr int kMaxRedirects = 50;
    static constexpr qint64 kIdleMs = 30000;

    explicit HttpTransport(QObject* parent = nullptr);
    ~HttpTransport() override;

    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // For the https connections opened after it; peer and host-name verification stay on.
    void setSslConfiguration(const QSslConfiguration& configuration) { m_sslConfiguration = configuration; }

    // `decode`: the caller set no Accept-Encoding, so the transport asks for compressed answers and decodes them.
    std::shared_ptr<HttpExchange> start(TransportRequest request, bool decode);

    // Connections opened so far, and open now (counted for tests).
    quint64 connectionsOpened() const { return m_opened; }
    int openConnections() const;

private:
    class Connection;
    friend class HttpExchange;
    struct Origin {
        std::vector<Connection*> connections;
        std::deque<std::shared_ptr<HttpExchange>> queue;
    };

    void enqueue(const std::shared_ptr<HttpExchange>& exchange, bool freshConnection);
    Connection* openConnection(const QString& key, const QUrl& url);
    // The connection's exchange is over: it carries the next waiting one, waits idle, or is closed.
    void release(Connection* connection, bool reusable);
    void close(Connection* connection);
    // What happened to an exchange whose connection ended before the answer began or broke.
    void connectionFailed(Connection* connection, const std::shared_ptr<HttpExchange>& exchange,
                          QNetworkReply::NetworkError error, bool retryable);
    // Closes the connection (the rest of the answer is not read) and finishes the exchange with `error`.
    void fail(Connection* connection, const std::shared_ptr<HttpExchange>& exchange, QNetworkReply::NetworkError error);
    void followRedirect(const std::shared_ptr<HttpExchange>& exchange, const QUrl& target, int status);
    void abort(HttpExchange& exchange);
    void closeIdle();

    QSslConfiguration m_sslConfiguration;
    QHash<QString, Origin> m_origins;
    QTimer m_idleTimer;
    quint64 m_opened = 0;
};

}  // namespace net
