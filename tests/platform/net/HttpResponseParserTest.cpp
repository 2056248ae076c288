// The HTTP/1.1 answer parser, fed bytes as a connection hands them over: whole, cut at every byte boundary, and one
// byte at a time. Every way of cutting the same bytes must read the same answer.
#include "platform/net/HttpResponseParser.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Parser = net::HttpResponseParser;

// Everything one run of the parser reports. A cut run is compared field by field with the whole
// run, so any difference in events, header values or leftover bytes shows up. contentLength keeps
// -1 when no Head event arrives.
struct Outcome {
    bool head = false;
    int status = 0;
    net::HeaderList headers;
    QByteArray body;
    bool done = false;
    Parser::Failure failure = Parser::Failure::None;
    bool started = false;
    bool keepAlive = false;
    qint64 contentLength = -1;
    // Bytes after the answer, left for the next one.
    qsizetype left = 0;

    // The defaulted equality compares every field in order, so net::HeaderList and QByteArray must
    // both support ==.
    bool operator==(const Outcome&) const = default;
};

// Feeds `bytes` in pieces ending at `cuts`, then ends the connection when `close` is set. `skipping` takes the body
// bytes the parser has ahead straight out of the input, as the transport does off its socket.
Outcome parse(const QByteArray& bytes, const std::vector<qsizetype>& cuts, bool headRequest, bool close,
              bool skipping = false) {
    // start() must come before the first next(). Its flag marks the answer as one to a HEAD
    // request, which (see the HEAD case) ends after the head even when a length is announced.
    Parser parser;
    parser.start(headRequest);
    Outcome outcome;
    qsizetype from = 0;
    // The end of the input is added as the last cut, so cuts {3} on 10 bytes feed the pieces [0,3)
    // and [3,10). Cuts are expected ascending and strictly inside the bytes.
    std::vector<qsizetype> ends = cuts;
    ends.push_back(bytes.size());
    // Folds one event into the outcome. Status, headers and length are read from the parser when
    // Head arrives. Data views point into the current piece, so they are copied at once, before
    // the piece moves on.
    const auto record = [&](Parser::Event event, QByteArrayView data) {
        switch (event) {
            case Parser::Event::Head:
                // Interim answers such as 100 and 103 must not surface as heads of their own; only
                // the final answer's head may be reported.
                EXPECT_FALSE(outcome.head) << "a second head";
                outcome.head = true;
                outcome.status = parser.status();
                outcome.headers = parser.headers();
                outcome.contentLength = parser.contentLength();
                break;
            case Parser::Event::Data:
                EXPECT_TRUE(outcome.head);
                EXPECT_FALSE(data.isEmpty());
                outcome.body += data.toByteArray();
                break;
            case Parser::Event::Done:
                outcome.done = true;
                break;
            case Parser::Event::Failed:
                outcome.failure = parser.failure();
                break;
            case Parser::Event::NeedMore:
                break;
        }
    };
    // Each piece is fed until the parser asks for more, then the next piece starts where this one
    // ended.
    for (const qsizetype end : ends) {
        QByteArrayView input(bytes.constData() + from, end - from);
        from = end;
        while (true) {
            // When skipping, take at most the body bytes the parser says lie ahead, capped by what
            // this piece still holds. With Content-Length 5 and a 3-byte piece after the head, 3
            // bytes are taken here and the parser then expects 2. These bytes never come back as
            // Data, so they are appended to the body directly to keep the result equal to the
            // whole run.
            const qint64 ahead = skipping ? std::min<qint64>(parser.bodyBytesAhead(), input.size()) : 0;
            if (ahead > 0) {
                outcome.body += input.first(qsizetype(ahead)).toByteArray();
                // Tells the parser those bytes were consumed outside next(), so its count of body
                // still ahead stays in step.
                parser.skipBody(ahead);
                input = input.sliced(qsizetype(ahead));
            }
            QByteArrayView data;
            // next() advances `input` past what it consumed, which is why the view is reread on
            // each turn.
            const Parser::Event event = parser.next(input, &data);
            record(event, data);
            // NeedMore ends the piece, and the parser must only ask for it once every byte of the
            // piece has been consumed.
            if (event == Parser::Event::NeedMore) {
                EXPECT_TRUE(input.isEmpty());
                break;
            }
            // Done and Failed end the run: later pieces are never fed and finish() is not called.
            if (event == Parser::Event::Done || event == Parser::Event::Failed) {
                // What a failure leaves unread depends on where the bytes were cut: it is never read.
                outcome.left = event == Parser::Event::Done ? input.size() + (bytes.size() - from) : 0;
                // Read after the last event, since keep-alive depends on the version, on
                // Connection, and on whether chunked coding came with a length.
                outcome.started = parser.started();
                outcome.keepAlive = parser.keepAlive();
                return outcome;
            }
        }
    }
    // Stands for the peer closing the connection. finish() ends a body that runs to the end with
    // Done, and a partial answer with Failed and Closed. Without it, such a body stays not done,
    // as in the "connection still open" case.
    if (close) {
        record(parser.finish(), {});
    }
    outcome.started = parser.started();
    outcome.keepAlive = parser.keepAlive();
    return outcome;
}

// One scripted answer and what it must yield. Headers and the content length are not listed here:
// they are checked only by comparing cut runs with the whole run.
struct ParseCase {
    const char* name;
    QByteArray bytes;
    bool headRequest = false;
    bool close = false;  // the connection ends after the bytes
    // What comes out:
    int status = 0;
    QByteArray body;
    bool done = false;
    Parser::Failure failure = Parser::Failure::None;
    bool keepAlive = false;
    // Bytes that follow a finished answer; always 0 when the answer failed.
    qsizetype left = 0;
};

// Builds `count` filler header lines whose values are `size` bytes each. For example, headersOf(2,
// 3) gives "X-Filler-0: vvv\r\nX-Filler-1: vvv\r\n". 70 lines of 1000 bytes come to roughly 70,000
// bytes of headers.
QByteArray headersOf(int count, int size) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        bytes += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(size, 'v') + "\r\n";
    }
    return bytes;
}

// Fields in ParseCase order: name, bytes, HEAD flag, close, then status, body, done, failure,
// keepAlive, left. Failures before the head expect status 0 because no Head event was recorded,
// while chunk failures after the head keep 200. keepAlive in failing rows is never compared with
// the table.
const ParseCase kCases[] = {
    {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello", false, false,
     200, "hello", true, Parser::Failure::None, true, 0},
    {"content length with the next answer behind it", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1", false,
     false, 200, "ok", true, Parser::Failure::None, true, 8},
    {"empty body by length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, false, 200, "", true,
     Parser::Failure::None, true, 0},
    {"line ends without carriage returns", "HTTP/1.1 201 Created\nContent-Length: 3\n\nabc", false, false, 201, "abc",
     true, Parser::Failure::None, true, 0},
    {"status line without reason", "HTTP/1.1 200\r\nContent-Length: 1\r\n\r\nx", false, false, 200, "x", true,
     Parser::Failure::None, true, 0},
    {"chunked with extensions and trailers",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;name=value\r\nhello\r\n6 ; x\r\n world\r\n0\r\n"
     "X-Checksum: 1\r\nX-More: 2\r\n\r\n",
     false, false, 200, "hello world", true, Parser::Failure::None, true, 0},
    {"chunked in upper case hex", "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n",
     false, false, 200, "0123456789", true, Parser::Failure::None, true, 0},
    {"chunked and a length at once: the chunks count, the connection is not reused",
     "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n", false, false,
     200, "ab", true, Parser::Failure::None, false, 0},
    {"body up to the end of the connection", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the end", false,
     true, 200, "until the end", true, Parser::Failure::None, false, 0},
    {"body up to the end, connection still open", "HTTP/1.1 200 OK\r\n\r\nso far", false, false, 200, "so far", false,
     Parser::Failure::None, false, 0},
    {"answer to HEAD announces a length it does not send", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", true,
     false, 200, "", true, Parser::Failure::None, true, 0},
    {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n", false, false, 204, "", true,
     Parser::Failure::None, true, 0},
    {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\nHTTP/1.1", false, false, 304, "", true, Parser::Failure::None,
     true, 8},
    {"interim answers are skipped",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\n"
     "Content-Length: 2\r\n\r\nok",
     false, false, 200, "ok", true, Parser::Failure::None, true, 0},
    {"connection close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx", false, false, 200, "x",
     true, Parser::Failure::None, false, 0},
    {"HTTP/1.0 closes unless kept alive", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", false, false, 200, "x", true,
     Parser::Failure::None, false, 0},
    {"HTTP/1.0 kept alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\nx", false, false,
     200, "x", true, Parser::Failure::None, true, 0},
    {"headers over their bound", "HTTP/1.1 200 OK\r\n" + headersOf(70, 1000) + "Content-Length: 0\r\n\r\n", false,
     false, 0, "", false, Parser::Failure::Protocol, true, 0},
    {"too many headers", "HTTP/1.1 200 OK\r\n" + headersOf(300, 1) + "\r\n", false, false, 0, "", false,
     Parser::Failure::Protocol, true, 0},
    {"one endless header line", "HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(70000, 'x'), false, false, 0, "", false,
     Parser::Failure::Protocol, true, 0},
    {"folded header line", "HTTP/1.1 200 OK\r\nX-A: 1\r\n  continued\r\n\r\n", false, false, 0, "", false,
     Parser::Failure::Protocol, true, 0},
    {"header without name", "HTTP/1.1 200 OK\r\n: value\r\n\r\n", false, false, 0, "", false, Parser::Failure::Protocol,
     true, 0},
    {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, false, 200, "", false,
     Parser::Failure::Protocol, true, 0},
    {"chunk size missing", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n", false, false, 200, "", false,
     Parser::Failure::Protocol, true, 0},
    {"chunk size beyond any length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFF\r\n", false,
     false, 200, "", false, Parser::Failure::Protocol, true, 0},
    {"chunk longer than announced", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", false,
     false, 200, "ab", false, Parser::Failure::Protocol, true, 0},
    {"chunk size line over its bound",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;" + QByteArray(2000, 'e') + "\r\nhello\r\n", false, false,
     200, "", false, Parser::Failure::Protocol, true, 0},
    {"unknown transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", false, false, 0, "",
     false, Parser::Failure::Protocol, true, 0},
    {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, false, 0, "", false,
     Parser::Failure::Protocol, true, 0},
    {"length beyond any file", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", false, false, 0, "",
     false, Parser::Failure::Protocol, true, 0},
    {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false, false, 0,
     "", false, Parser::Failure::Protocol, true, 0},
    {"length with a sign", "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello", false, false, 0, "", false,
     Parser::Failure::Protocol, true, 0},
    {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, false, 0, "", false, Parser::Failure::Protocol, true, 0},
    {"another version", "HTTP/2 200\r\n\r\n", false, false, 0, "", false, Parser::Failure::Protocol, true, 0},
    {"status out of range", "HTTP/1.1 999 Odd\r\n\r\n", false, false, 0, "", false, Parser::Failure::Protocol, true, 0},
    {"switching protocols unasked", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n", false, false, 0, "",
     false, Parser::Failure::Protocol, true, 0},
    {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", false, true, 200, "hello", false,
     Parser::Failure::Closed, true, 0},
    {"chunked body cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", false, true, 200, "hel",
     false, Parser::Failure::Closed, true, 0},
    {"headers cut short", "HTTP/1.1 200 OK\r\nContent-Le", false, true, 0, "", false, Parser::Failure::Closed, true, 0},
};

TEST(HttpResponseParserTest, ReadsTheSameAnswerHoweverTheBytesAreCut) {
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Only the whole run, with no cuts and no skipping, is checked against the table; every
        // cut run must then equal it exactly.
        const Outcome whole = parse(c.bytes, {}, c.headRequest, c.close);
        EXPECT_EQ(whole.status, c.status);
        EXPECT_EQ(whole.body, c.body);
        EXPECT_EQ(whole.done, c.done);
        EXPECT_EQ(whole.failure, c.failure);
        // keepAlive is compared with the table only for answers that did not fail.
        if (c.failure == Parser::Failure::None) {
            EXPECT_EQ(whole.keepAlive, c.keepAlive);
        }
        EXPECT_EQ(whole.left, c.left);
        // Every case feeds at least one byte, so the parser must report that an answer began.
        EXPECT_TRUE(whole.started);
        // Cut once at every boundary (for the short answers), and one byte at a time.
        std::vector<std::vector<qsizetype>> cuttings;
        // Single cuts at every position only for answers up to 4096 bytes. A 10-byte answer gives
        // the cuts {1} to {9}, nine runs. Longer answers, such as the oversized header cases, get
        // only the bytewise run.
        if (c.bytes.size() <= 4096) {
            for (qsizetype cut = 1; cut < c.bytes.size(); ++cut) {
                cuttings.push_back({cut});
            }
        }
        std::vector<qsizetype> bytewise;
        // Cuts at 1 up to size−1, so each piece is one byte.
        for (qsizetype cut = 1; cut < c.bytes.size(); ++cut) {
            bytewise.push_back(cut);
        }
        cuttings.push_back(bytewise);
        for (const auto& cuts : cuttings) {
            // Each cutting is run twice: once with the body delivered as Data events, and once
            // taken out through skipBody.
            for (const bool skipping : {false, true}) {
                const Outcome cut = parse(c.bytes, cuts, c.headRequest, c.close, skipping);
                // Stops this case at the first difference. The message names the first cut,
                // whether more cuts follow, and whether the body was skipped.
                ASSERT_EQ(cut, whole) << "cut at " << cuts.front() << (cuts.size() > 1 ? " and on" : "")
                                      << (skipping ? ", body skipped" : "");
            }
        }
    }
}

TEST(HttpResponseParserTest, AConnectionEndingBeforeAnyByteIsToldApartFromACutAnswer) {
    Parser parser;
    parser.start(false);
    // With no byte seen, finish() fails with Closed and started() stays false.
    EXPECT_EQ(parser.finish(), Parser::Event::Failed);
    EXPECT_EQ(parser.failure(), Parser::Failure::Closed);
    EXPECT_FALSE(parser.started());

    // start() resets the parser after the failed run, so the same object is reused.
    parser.start(false);
    QByteArrayView input("H");
    QByteArrayView data;
    // One byte cannot complete a status line, so the parser asks for more after taking it.
    EXPECT_EQ(parser.next(input, &data), Parser::Event::NeedMore);
    EXPECT_EQ(parser.finish(), Parser::Event::Failed);
    // Same failure as before, but started() now tells a cut answer apart from a connection that
    // ended empty.
    EXPECT_TRUE(parser.started());
}

TEST(HttpResponseParserTest, StartReadsTheNextAnswerOnTheSameConnection) {
    const QByteArray bytes =
        "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\naHTTP/1.1 404 Not Found\r\nContent-Length: 1\r\n\r\nb";
    // Two answers back to back in one buffer, read by one parser through one view.
    Parser parser;
    QByteArrayView input(bytes);
    QByteArrayView data;
    for (const auto& [status, body] : {std::pair{200, "a"}, std::pair{404, "b"}}) {
        // Called before each answer: after the first Done, the view already starts at the second
        // status line.
        parser.start(false);
        ASSERT_EQ(parser.next(input, &data), Parser::Event::Head);
        EXPECT_EQ(parser.status(), status);
        // The one-byte body is whole in the input, so it arrives as a single Data event.
        ASSERT_EQ(parser.next(input, &data), Parser::Event::Data);
        EXPECT_EQ(data, QByteArrayView(body));
        EXPECT_EQ(parser.next(input, &data), Parser::Event::Done);
    }
    // Nothing was over-read or left behind after the second answer.
    EXPECT_TRUE(input.isEmpty());
}

}  // namespace
