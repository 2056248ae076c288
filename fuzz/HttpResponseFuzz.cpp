#include "platform/net/HttpResponseParser.h"
#include "platform/net/HttpTransport.h"

#include "fuzz/FuzzTarget.h"

#include <cstdlib>

namespace {

// The transport's verdict on an answer's content coding, as it reads the header of each head: only no coding,
// "identity", gzip and deflate are decoded; anything else (a list of codings among them) is refused by the client.
void judgeCodings(const net::HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        if (name.compare("Content-Encoding", Qt::CaseInsensitive) != 0) {
            continue;
        }
        const QByteArray coding = value.trimmed().toLower();
        const bool known =
            coding.isEmpty() || coding == "identity" || coding == "gzip" || coding == "x-gzip" || coding == "deflate";
        if (net::decodesContentCoding(value) != known) {
            std::abort();
        }
    }
}

}  // namespace

// The bytes a server sends, read as the HTTP client's transport reads them: answer after answer on one connection,
// in pieces as the socket hands them over, until the connection ends, with the verdict on each answer's coding. The
// first byte of the input chooses whether the request was a HEAD, whether body bytes are taken past the parser as the
// transport takes them off its socket, and how large the pieces are; the rest is what the server sent.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool headRequest = (data[0] & 0x80) != 0;
    const bool skipping = (data[0] & 0x40) != 0;
    const qsizetype piece = qsizetype(data[0] & 0x3f) * 4 + 1;
    const QByteArray bytes = fuzz::bytes(data + 1, size - 1);
    net::HttpResponseParser parser;
    parser.start(headRequest);
    qint64 body = 0;
    qsizetype from = 0;
    bool over = false;
    while (!over) {
        QByteArrayView input(bytes.constData() + from, std::min(piece, bytes.size() - from));
        from += input.size();
        while (!over) {
            const qint64 ahead = skipping ? std::min<qint64>(parser.bodyBytesAhead(), input.size()) : 0;
            if (ahead > 0) {
                parser.skipBody(ahead);
                input = input.sliced(qsizetype(ahead));
            }
            QByteArrayView chunk;
            switch (parser.next(input, &chunk)) {
                case net::HttpResponseParser::Event::NeedMore:
                    if (!input.isEmpty()) {
                        std::abort();  // every byte is used before more are asked for
                    }
                    break;
                case net::HttpResponseParser::Event::Head:
                    judgeCodings(parser.headers());
                    body = 0;
                    continue;
                case net::HttpResponseParser::Event::Data:
                    if (chunk.isEmpty()) {
                        std::abort();
                    }
                    body += chunk.size();
                    if (parser.contentLength() >= 0 && body > parser.contentLength()) {
                        std::abort();  // never more than announced
                    }
                    continue;
                case net::HttpResponseParser::Event::Done:
                    // The next answer on the same connection, as a kept-alive connection reads it.
                    if (!parser.keepAlive()) {
                        over = true;
                        break;
                    }
                    parser.start(headRequest);
                    continue;
                case net::HttpResponseParser::Event::Failed:
                    over = true;
                    break;
            }
            break;
        }
        if (from >= bytes.size() && !over) {
            parser.finish();
            over = true;
        }
    }
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    const QByteArray chunked =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n"
        "5;ext=1\r\n{\"a\":\r\n3\r\n17}\r\n0\r\nX-Trailer: 1\r\n\r\n";
    const QByteArray length = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nContent-Type: application/json\r\n\r\n{\"a\":1}";
    return {
        '\x10' + length,
        '\x03' + chunked,
        '\x7f' + length + chunked + length,
        '\x01' + QByteArray("HTTP/1.1 100 Continue\r\n\r\n") + length,
        '\x90' + QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n") + length,
        '\x20' + QByteArray("HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1 304 Not Modified\r\n\r\n") + length,
        '\x40' + QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the end"),
        '\x05' + QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\ncut"),
        '\x11' + QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding:  GZip \r\nContent-Encoding: br\r\n"
                            "Content-Encoding: gzip, identity\r\nContent-Length: 2\r\n\r\nxx"),
        '\x08' + QByteArray("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"),
    };
}
