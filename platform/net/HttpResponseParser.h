#pragma once

#include "platform/net/HttpTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace net {

// Reads one HTTP/1.1 answer at a time off the bytes of a connection, without touching any socket: it is fed what
// arrived and tells what it found, one event at a time. Everything it reads comes from outside, so everything it
// keeps is bounded: the status line and headers together (and the trailers of a chunked body) by kMaxHeadBytes and
// kMaxHeaderCount, a chunk's size line by kMaxChunkLineBytes; body bytes are handed out as views of the input,
// never collected.
class HttpResponseParser {
public:
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    static constexpr int kMaxHeaderCount = 256;
    static constexpr qsizetype kMaxChunkLineBytes = 1024;

    enum class Event {
        NeedMore,  // every byte of the input is used; feed more (or finish() when the connection ended)
        Head,      // the status line and headers of the final answer are in (interim 1xx answers are skipped)
        Data,      // body bytes, in `data`
        Done,      // the answer is complete; bytes after it stay in the input
        Failed,    // see failure(); nothing more is read
    };
    enum class Failure {
        None,
        Protocol,  // the bytes are not an HTTP/1.1 answer, or pass a bound
        Closed,    // the connection ended before the answer was complete
    };

    // Starts reading a new answer. An answer to HEAD never has a body, whatever its headers announce.
    void start(bool headRequest);
    // Reads from the front of `input` up to the next event, dropping what it read from `input`. For Data, `data`
    // views the body bytes inside the input given.
    Event next(QByteArrayView& input, QByteArrayView* data);
    // The connection ended. Done when the body runs to the end of the connection, else Failed (Closed).
    Event finish();

    // Whether any byte of the current answer arrived: an answer the server closed before it had begun may be
    // asked again on a new connection.
    bool started() const { return m_started; }
    bool done() const { return m_state == State::Done; }
    bool failed() const { return m_state == State::Failed; }
    Failure failure() const { return m_failure; }
    QString failureText() const { return m_failureText; }

    // After Head:
    int status() const { return m_status; }
    const HeaderList& headers() const { return m_headers; }
    // The announced length of the body, -1 when none (chunked, or up to the end of the connection).
    qint64 contentLength() const { return m_contentLength; }
    // Whether the connection may carry another exchange after this answer.
    bool keepAlive() const { return m_keepAlive; }

    // Body bytes the parser would hand out next without looking at them: the rest of the announced length or of the
    // current chunk, or (for a body up to the end of the connection) any number. A caller may take up to that many
    // straight off the connection and tell skipBody(), sparing the copy through next().
    qint64 bodyBytesAhead() const;
    void skipBody(qint64 size);

private:
    enum class State {
        StatusLine,
        Headers,
        LengthBody,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        CloseBody,
        Done,
        Failed
    };

    Event fail(Failure failure, const QString& text);
    // Takes one line (without its line end) off the front of `input` into `line`; false when the line is not whole
    // yet (its start is kept) or it passed `limit` bytes (then m_state is Failed).
    bool takeLine(QByteArrayView& input, QByteArrayView* line, qsizetype limit);
    bool parseStatusLine(QByteArrayView line);
    bool parseHeaderLine(QByteArrayView line);
    // After the empty line ending the headers: decides how the body is framed. Answers the event to report.
    Event endOfHead();

    State m_state = State::StatusLine;
    bool m_headRequest = false;
    bool m_started = false;
    Failure m_failure = Failure::None;
    QString m_failureText;
    // The start of a line that is not whole yet, and a line made whole from it.
    QByteArray m_partial;
    QByteArray m_line;
    int m_trailerCount = 0;
    // Bytes of the status lines and headers (or of the trailers) so far.
    qsizetype m_headBytes = 0;
    int m_status = 0;
    bool m_http10 = false;
    HeaderList m_headers;
    qint64 m_contentLength = -1;
    // Body bytes (or bytes of the current chunk) still to come.
    qint64 m_left = 0;
    bool m_keepAlive = true;
};

}  // namespace net
