// The HTTP client's own transport against a scripted server on loopback, for what the emulator never does: close a
// kept-alive connection under a request, answer out of the protocol, compress by hand, redirect. The server runs on
// the test's thread, in the same event loop as the client.
#include "platform/net/HttpClient.h"
#include "platform/net/HttpTransport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

struct Received {
    QByteArray method;
    QByteArray target;
    QByteArray head;
    QByteArray body;
    int connection = 0;    // which connection, counted from 0
    int onConnection = 0;  // which request on it, counted from 0

    QByteArray header(const QByteArray& name) const {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
                return line.mid(colon + 1).trimmed();
            }
        }
        return {};
    }
};

// Answers each request with what `answer` writes to the socket; an empty answer holds the request (see held).
class ScriptedServer {
public:
    using Answer = std::function<void(const Received&, QTcpSocket&)>;

    // `server`: a QSslServer for https.
    explicit ScriptedServer(Answer answer, std::unique_ptr<QTcpServer> server = std::make_unique<QTcpServer>())
        : m_server(std::move(server)), m_answer(std::move(answer)) {
        EXPECT_TRUE(m_server->listen(QHostAddress::LocalHost));
        // A TLS server has a connection pending once its handshake is over, after it told newConnection.
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, [this] { accept(); });
        QObject::connect(m_server.get(), &QTcpServer::newConnection, [this] { accept(); });
    }

    QString base() const {
        return QStringLiteral("%1://127.0.0.1:%2/")
            .arg(qobject_cast<QSslServer*>(m_server.get()) ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(m_server->serverPort());
    }
    int connections() const { return m_connections; }

    std::vector<Received> received;

private:
    void accept() {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            const int index = m_connections++;
            auto buffer = std::make_shared<QByteArray>();
            auto count = std::make_shared<int>(0);
            const auto readRequests = [this, socket, index, buffer, count] {
                *buffer += socket->readAll();
                while (true) {
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) {
                        return;
                    }
                    Received request;
                    request.head = buffer->left(end);
                    const qsizetype length = request.header("Content-Length").toLongLong();
                    if (buffer->size() < end + 4 + length) {
                        return;
                    }
                    request.body = buffer->mid(end + 4, length);
                    buffer->remove(0, end + 4 + length);
                    const QList<QByteArray> line = request.head.left(request.head.indexOf('\r')).split(' ');
                    request.method = line.value(0);
                    request.target = line.value(1);
                    request.connection = index;
                    request.onConnection = (*count)++;
                    received.push_back(request);
                    if (socket->state() == QAbstractSocket::ConnectedState) {
                        m_answer(request, *socket);
                    }
                }
            };
            QObject::connect(socket, &QTcpSocket::readyRead, socket, readRequests);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // A TLS connection is handed over after its handshake, maybe with a request already in.
            if (socket->bytesAvailable() > 0) {
                readRequests();
            }
        }
    }

    std::unique_ptr<QTcpServer> m_server;
    Answer m_answer;
    int m_connections = 0;
};

QByteArray answer(const QByteArray& body, const QByteArray& extraHeaders = {}, int status = 200) {
    return "HTTP/1.1 " + QByteArray::number(status) +
           " X\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
           extraHeaders + "\r\n" + body;
}

QByteArray compressed(const QByteArray& bytes, int windowBits) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out(int(deflateBound(&stream, uLong(bytes.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

net::Result run(net::HttpClient& client, net::Request request) {
    bool done = false;
    net::Result result;
    client.send(std::move(request), [&](const net::Result& answer) {
        result = answer;
        done = true;
    });
    EXPECT_TRUE(testsupport::spinUntil([&] { return done; }));
    return result;
}

net::Request get(const QString& path) {
    net::Request request;
    request.path = path;
    return request;
}

TEST(HttpTransportTest, KeptAliveConnectionsAreReused) {
    ScriptedServer server([](const Received&, QTcpSocket& socket) { socket.write(answer("{}")); });
    net::HttpClient client{QUrl(server.base())};
    for (int i = 0; i < 10; ++i) {
        const net::Result result = run(client, get(QStringLiteral("a")));
        ASSERT_TRUE(result.ok()) << result.error->logText().toStdString();
    }
    EXPECT_EQ(server.connections(), 1);
    ASSERT_EQ(server.received.size(), 10u);
    EXPECT_EQ(server.received.back().onConnection, 9);
    EXPECT_EQ(server.received.back().header("Host"), QStringLiteral("127.0.0.1:%1").arg(QUrl(server.base()).port()));
}

// Like a browser, no more than six connections per origin; the requests beyond them wait and go out on those six.
TEST(HttpTransportTest, AnOriginGetsSixConnectionsAndFurtherRequestsWait) {
    std::vector<QTcpSocket*> held;
    ScriptedServer server([&](const Received&, QTcpSocket& socket) { held.push_back(&socket); });
    net::HttpClient client{QUrl(server.base())};
    int done = 0;
    int ok = 0;
    for (int i = 0; i < 10; ++i) {
        client.send(get(QStringLiteral("a")), [&](const net::Result& result) {
            ++done;
            ok += result.ok() ? 1 : 0;
        });
    }
    ASSERT_TRUE(testsupport::spinUntil([&] { return held.size() == 6; }));
    EXPECT_EQ(server.connections(), 6);
    // Answered one at a time: each answer lets one waiting request out.
    while (!held.empty()) {
        QTcpSocket* socket = held.back();
        held.pop_back();
        socket->write(answer("{}"));
        const int before = done;
        ASSERT_TRUE(testsupport::spinUntil([&] { return done > before; }));
    }
    ASSERT_TRUE(testsupport::spinUntil([&] { return done == 10; }));
    EXPECT_EQ(ok, 10);
    EXPECT_EQ(server.connections(), 6);
}

// A kept-alive connection the server closes as the next request goes out: the request never reached it, so it is
// asked once more on a new connection. An answer that had begun is never asked again.
TEST(HttpTransportTest, AKeptAliveConnectionClosedUnderARequestIsRetriedOnceOnANewOne) {
    struct Case {
        const char* name;
        QByteArray onReused;  // what the server sends before closing a reused connection
        bool ok;
        int requests;  // that reach the server in all
    };
    const Case cases[] = {
        {"closed before the answer began", "", true, 3},
        {"closed after the answer began", "HTTP/1.1 200 OK\r\nContent-Le", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](const Received& request, QTcpSocket& socket) {
            if (request.onConnection == 0) {
                socket.write(answer("{}"));
                return;
            }
            socket.write(c.onReused);
            socket.disconnectFromHost();
        });
        net::HttpClient client{QUrl(server.base())};
        ASSERT_TRUE(run(client, get(QStringLiteral("first"))).ok());
        const net::Result second = run(client, get(QStringLiteral("second")));
        EXPECT_EQ(second.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(second.error->code, int(QNetworkReply::RemoteHostClosedError));
        }
        EXPECT_EQ(int(server.received.size()), c.requests);
        EXPECT_EQ(server.connections(), c.requests == 3 ? 2 : 1);
    }
}

// A new connection closed before any answer is a failure at once: there is nothing to retry.
TEST(HttpTransportTest, ANewConnectionClosedWithoutAnswerFails) {
    ScriptedServer server([](const Received&, QTcpSocket& socket) { socket.disconnectFromHost(); });
    net::HttpClient client{QUrl(server.base())};
    const net::Result result = run(client, get(QStringLiteral("a")));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, int(QNetworkReply::RemoteHostClosedError));
    EXPECT_EQ(server.received.size(), 1u);
}

TEST(HttpTransportTest, AnswersOutsideTheProtocolFailAndAreNotReused) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool close;  // the server closes after the bytes
        int code;
    };
    const Case cases[] = {
        {"no status line", "SSH-2.0-x\r\n\r\n", false, int(QNetworkReply::ProtocolFailure)},
        {"headers over their bound",
         "HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(70 * 1024, 'x') + "\r\nContent-Length: 0\r\n\r\n", false,
         int(QNetworkReply::ProtocolFailure)},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n", false,
         int(QNetworkReply::ProtocolFailure)},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", false,
         int(QNetworkReply::ProtocolFailure)},
        {"broken gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 6\r\n\r\nnotgz!", false,
         int(QNetworkReply::ProtocolFailure)},
        {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":", true,
         int(QNetworkReply::RemoteHostClosedError)},
        {"chunked body cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n{\"a\":", true,
         int(QNetworkReply::RemoteHostClosedError)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](const Received& request, QTcpSocket& socket) {
            if (request.target == "/good") {
                socket.write(answer("{}"));
                return;
            }
            socket.write(c.bytes);
            if (c.close) {
                socket.disconnectFromHost();
            }
        });
        net::HttpClient client{QUrl(server.base())};
        const net::Result result = run(client, get(QStringLiteral("bad")));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, c.code) << result.error->logText().toStdString();
        EXPECT_TRUE(net::isTransportFailure(*result.error));
        // The connection is never used again: the next request opens a new one.
        EXPECT_TRUE(run(client, get(QStringLiteral("good"))).ok());
        EXPECT_EQ(server.connections(), 2);
    }
}

// Unless the caller chose the codings, the client asks for compressed answers and hands over the decoded bytes,
// measured against the caps after decoding.
TEST(HttpTransportTest, CompressedAnswersAreDecodedUnlessTheCallerChoseTheCoding) {
    QByteArray list = "[";
    for (int i = 0; i < 5000; ++i) {
        list += "{\"id\":" + QByteArray::number(i) + ",\"title\":\"A document\"},";
    }
    list += "{}]";
    struct Case {
        const char* name;
        QByteArray coding;
        int windowBits;
        bool callerChose;
        qint64 cap;  // 0: the default
        int code;    // 0: success
    };
    const Case cases[] = {
        {"gzip", "gzip", 15 + 16, false, 0, 0},
        {"deflate as zlib", "deflate", 15, false, 0, 0},
        {"deflate bare", "deflate", -15, false, 0, 0},
        {"gzip the caller asked for", "gzip", 15 + 16, true, 0, 0},
        {"gzip decoded over the cap", "gzip", 15 + 16, false, 100000, net::kReplyTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray coded = compressed(list, c.windowBits);
        ASSERT_LT(coded.size(), 100000);
        ScriptedServer server([&](const Received&, QTcpSocket& socket) {
            // Sent in chunks, as a server compressing on the fly does.
            QByteArray bytes = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: " + c.coding +
                               "\r\nTransfer-Encoding: chunked\r\n\r\n";
            for (qsizetype at = 0; at < coded.size(); at += 1000) {
                const QByteArray piece = coded.mid(at, 1000);
                bytes += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            }
            socket.write(bytes + "0\r\n\r\n");
        });
        net::HttpClient client{QUrl(server.base())};
        net::Request request = get(QStringLiteral("list"));
        if (c.callerChose) {
            request.headers = {{"Accept-Encoding", c.coding}};
        }
        if (c.cap > 0) {
            request.options.maxBodyBytes = c.cap;
        }
        const net::Result result = run(client, request);
        ASSERT_EQ(server.received.size(), 1u);
        EXPECT_EQ(server.received.front().header("Accept-Encoding"), c.callerChose ? c.coding : "gzip, deflate");
        if (c.code != 0) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error->code, c.code);
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error->logText().toStdString();
        EXPECT_EQ(result.response.body, c.callerChose ? coded : list);
        EXPECT_EQ(result.response.header("Content-Encoding"), c.coding);
    }
}

// A download of a compressed answer is held to its cap by what it decodes to: a small gzip answer that would become a
// file far over the cap is stopped while it arrives, and leaves nothing.
TEST(HttpTransportTest, ACompressedDownloadIsCappedByWhatItDecodesTo) {
    const QByteArray plain(4 * 1024 * 1024, 'z');
    for (const int windowBits : {15 + 16, 15}) {
        SCOPED_TRACE(windowBits);
        const QByteArray coded = compressed(plain, windowBits);
        ASSERT_LT(coded.size(), 16 * 1024);
        ScriptedServer server([&](const Received&, QTcpSocket& socket) {
            socket.write("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Encoding: " +
                         QByteArray(windowBits > 15 ? "gzip" : "deflate") +
                         "\r\nContent-Length: " + QByteArray::number(coded.size()) + "\r\n\r\n" + coded);
        });
        net::HttpClient client{QUrl(server.base())};
        QTemporaryDir target;
        net::DownloadRequest download;
        download.request.path = QStringLiteral("document.pdf");
        download.destination = target.filePath(QStringLiteral("document.pdf"));
        download.maxBytes = 100 * 1024;
        bool done = false;
        net::Result result;
        client.download(download, [&](const net::Result& answer) {
            result = answer;
            done = true;
        });
        ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, net::kReplyTooLarge) << result.error->logText().toStdString();
        EXPECT_TRUE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// An answer in a coding the client did not ask for, and so cannot decode (brotli, a coding applied twice), is refused
// rather than handed over as if its bytes were the document; no coding, or "identity", is the plain answer.
TEST(HttpTransportTest, AnswersInACodingTheClientDidNotAskForAreRefused) {
    struct Case {
        const char* name;
        QByteArray coding;
        bool ok;
    };
    const Case cases[] = {
        {"brotli", "br", false},         {"gzip twice", "gzip, gzip", false},
        {"compress", "compress", false}, {"identity", "identity", true},
        {"no coding", "", true},
    };
    const QByteArray body = "{\"a\":1}";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](const Received&, QTcpSocket& socket) {
            socket.write(answer(body, c.coding.isEmpty() ? QByteArray() : "Content-Encoding: " + c.coding + "\r\n"));
        });
        net::HttpClient client{QUrl(server.base())};
        QTemporaryDir target;
        for (const bool asDownload : {false, true}) {
            SCOPED_TRACE(asDownload ? "download" : "send");
            net::Result result;
            if (asDownload) {
                net::DownloadRequest download;
                download.request.path = QStringLiteral("list");
                download.destination = target.filePath(QStringLiteral("list.json"));
                bool done = false;
                client.download(download, [&](const net::Result& answer) {
                    result = answer;
                    done = true;
                });
                ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
            } else {
                result = run(client, get(QStringLiteral("list")));
            }
            if (c.ok) {
                ASSERT_TRUE(result.ok()) << result.error->logText().toStdString();
                continue;
            }
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error->code, net::kContentCodingNotAccepted) << result.error->logText().toStdString();
            EXPECT_TRUE(result.response.body.isEmpty());
        }
        EXPECT_EQ(QFile::exists(target.filePath(QStringLiteral("list.json"))), c.ok);
    }
}

// Redirects are followed on the same origin only; 301, 302 and 303 turn a POST into a GET, 307 and 308 keep it.
TEST(HttpTransportTest, RedirectsStayOnTheOriginAndChangeTheMethodAsHttpSays) {
    struct Case {
        const char* name;
        int status;
        QByteArray location;  // "loop": to itself
        QByteArray finalMethod;
        bool finalBody;
        int code;  // 0: success
    };
    const Case cases[] = {
        {"302 turns POST into GET", 302, "/target", "GET", false, 0},
        {"303 turns POST into GET", 303, "/target", "GET", false, 0},
        {"307 keeps POST and body", 307, "/target", "POST", true, 0},
        {"308 keeps POST and body", 308, "target", "POST", true, 0},
        {"another origin is refused", 302, "http://127.0.0.2:1/target", "", false,
         int(QNetworkReply::InsecureRedirectError)},
        {"without end", 307, "loop", "", false, int(QNetworkReply::TooManyRedirectsError)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](const Received& request, QTcpSocket& socket) {
            if (request.target == "/target") {
                socket.write(answer("{\"at\":\"target\"}"));
                return;
            }
            const QByteArray location = c.location == "loop" ? request.target : c.location;
            socket.write(answer("moved", "Location: " + location + "\r\n", c.status));
        });
        net::HttpClient client{QUrl(server.base())};
        net::Request request = get(QStringLiteral("start"));
        request.method = net::Method::Post;
        request.body = net::Body::fromBytes("{\"x\":1}", "application/json");
        const net::Result result = run(client, request);
        if (c.code != 0) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error->code, c.code);
            // Without end: the first request and as many redirects as are followed reached the server.
            EXPECT_EQ(int(server.received.size()), c.location == "loop" ? 1 + net::HttpTransport::kMaxRedirects : 1);
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error->logText().toStdString();
        EXPECT_EQ(result.response.body, "{\"at\":\"target\"}");
        EXPECT_EQ(result.response.url.path(), QStringLiteral("/target"));
        ASSERT_EQ(server.received.size(), 2u);
        EXPECT_EQ(server.received.back().method, c.finalMethod);
        EXPECT_EQ(server.received.back().body, c.finalBody ? QByteArray("{\"x\":1}") : QByteArray());
        // The redirect's body was read away: both went over one connection.
        EXPECT_EQ(server.connections(), 1);
    }
}

// A server with a certificate made for the test: the client trusts it through its extra CA certificates, and
// refuses it without them (verification of the peer and its host name stays on).
TEST(HttpTransportTest, HttpsTrustsTheExtraCaCertificatesAndNothingElse) {
    if (!QSslSocket::supportsSsl()) {
        GTEST_SKIP() << "no TLS backend";
    }
    QTemporaryDir dir;
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    const QString certificatePath = dir.filePath(QStringLiteral("certificate.pem"));
    QProcess openssl;
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
         QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certificatePath,
         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
         QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForFinished(120000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        GTEST_SKIP() << "openssl could not make a certificate";
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificatePath);
    ASSERT_EQ(certificates.size(), 1);
    QFile keyFile(keyPath);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QSslKey key(keyFile.readAll(), QSsl::Rsa);
    ASSERT_FALSE(key.isNull());

    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "not trusted");
        auto tls = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificates.front());
        configuration.setPrivateKey(key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls->setSslConfiguration(configuration);
        ScriptedServer server([](const Received&, QTcpSocket& socket) { socket.write(answer("{}")); }, std::move(tls));
        net::HttpClient client{QUrl(server.base())};
        if (trusted) {
            ASSERT_TRUE(client.setExtraCaCertificates(certificatePath));
        }
        const net::Result result = run(client, get(QStringLiteral("a")));
        if (trusted) {
            ASSERT_TRUE(result.ok()) << result.error->logText().toStdString();
            EXPECT_EQ(result.response.body, "{}");
            EXPECT_EQ(server.received.size(), 1u);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error->code, int(QNetworkReply::SslHandshakeFailedError))
                << result.error->logText().toStdString();
            EXPECT_TRUE(server.received.empty());
        }
    }
}

// A completion may end the client that ran it (a screen closing on its last answer): the connection that delivered
// the answer is still in its call then, and goes once that returned, closed.
TEST(HttpTransportTest, AClientEndedByItsOwnCompletionClosesItsConnection) {
    int closed = 0;
    ScriptedServer server([&](const Received&, QTcpSocket& socket) {
        QObject::connect(&socket, &QTcpSocket::disconnected, [&] { ++closed; });
        socket.write(answer("{}"));
    });
    auto client = std::make_unique<net::HttpClient>(QUrl(server.base()));
    int completions = 0;
    bool ok = false;
    client->send(get(QStringLiteral("a")), [&](const net::Result& result) {
        ++completions;
        ok = result.ok();
        client.reset();
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return completions > 0 && closed > 0; }));
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(ok);
}

}  // namespace
