/*
 * Parses an HTTP/1.x answer in pieces as bytes arrive, one event per call to next(): the status
 * line, the headers, the body by the framing endOfHead() picks (chunked, Content-Length or up to
 * the connection's end), then the trailers. takeLine() carries a line split across calls in
 * m_partial, and every line of the head shares one byte bound. A caller runs start() for each
 * exchange, feeds input to next() until it answers NeedMore, and calls finish() when the
 * connection ends. bodyBytesAhead() and skipBody() let a caller count body bytes that next() did
 * not hand out.
 */
#include "platform/net/HttpResponseParser.h"

#include <limits>

namespace net {

namespace {

// Header names are tokens: visible characters other than separators.
bool isTokenChar(char c) {
    // Spaces, controls, DEL and bytes above 0x7e all fail here, whether char is signed (they are
    // negative) or unsigned.
    if (c <= 0x20 || c >= 0x7f) {
        return false;
    }
    static constexpr QByteArrayView kSeparators = "()<>@,;:\\\"/[]?={}";
    return !kSeparators.contains(c);
}

// Only spaces and tabs are stripped; the answer views the same bytes.
QByteArrayView trimmed(QByteArrayView text) {
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t')) {
        text.chop(1);
    }
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// -1 marks a byte that is not a hex digit, which ends the digit loop in next().
int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A decimal length: digits only, few enough that it cannot overflow.
std::optional<qint64> parseLength(QByteArrayView text) {
    // Eighteen digits reach at most 999,999,999,999,999,999, below the qint64 maximum of about
    // 9.2e18.
    text = trimmed(text);
    if (text.isEmpty() || text.size() > 18) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (const char c : text) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// Checks every comma-separated element, the empty last one too. For ",close, keep-alive" and
// "keep-alive" the pieces are "", "close" and " keep-alive", and the third matches once trimmed.
// The loop ends because `from` passes the size after the last piece.
bool hasToken(QByteArrayView list, QByteArrayView token) {
    qsizetype from = 0;
    while (from <= list.size()) {
        qsizetype comma = list.indexOf(',', from);
        if (comma < 0) {
            comma = list.size();
        }
        if (trimmed(list.sliced(from, comma - from)).compare(token, Qt::CaseInsensitive) == 0) {
            return true;
        }
        from = comma + 1;
    }
    return false;
}

}  // namespace

// Assigning a fresh parser clears the partial line, headers, status and counters, so nothing of
// the last answer on a reused connection carries over.
void HttpResponseParser::start(bool headRequest) {
    *this = HttpResponseParser();
    m_headRequest = headRequest;
}

// Failed sticks: next() and finish() keep answering it until start().
HttpResponseParser::Event HttpResponseParser::fail(Failure failure, const QString& text) {
    m_state = State::Failed;
    m_failure = failure;
    m_failureText = text;
    m_partial.clear();
    return Event::Failed;
}

// Answers false both for an incomplete line (its bytes kept in m_partial, input emptied) and for
// failure; callers tell them apart by m_state. The limit counts the '\n'. A line found whole views
// the input without a copy; a joined one lives in m_line until the next call.
bool HttpResponseParser::takeLine(QByteArrayView& input, QByteArrayView* line, qsizetype limit) {
    const qsizetype end = input.indexOf('\n');
    if (end < 0) {
        if (m_partial.size() + input.size() > limit) {
            fail(Failure::Protocol, QStringLiteral("A line of the answer is too long"));
            return false;
        }
        m_partial.append(input.data(), input.size());
        input = {};
        return false;
    }
    // Example with a limit of 8: "HTTP/1.1" in one call and "\r\n" in the next gives 8 + 1 + 1 > 8
    // and fails.
    if (m_partial.size() + end + 1 > limit) {
        fail(Failure::Protocol, QStringLiteral("A line of the answer is too long"));
        return false;
    }
    if (m_partial.isEmpty()) {
        *line = input.first(end);
    } else {
        m_partial.append(input.data(), end);
        m_line = std::move(m_partial);
        m_partial = QByteArray();
        *line = m_line;
    }
    input = input.sliced(end + 1);
    // Both CRLF and a bare LF end a line.
    if (!line->isEmpty() && line->back() == '\r') {
        line->chop(1);
    }
    return true;
}

bool HttpResponseParser::parseStatusLine(QByteArrayView line) {
    // "HTTP/1.1 200 OK": the version, a space, three digits, then the end or a space and any reason.
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || !isDigit(line[7]) || line[8] != ' ' || !isDigit(line[9]) ||
        !isDigit(line[10]) || !isDigit(line[11]) || (line.size() > 12 && line[12] != ' ')) {
        return false;
    }
    // Only "HTTP/1.0" counts as 1.0; any other minor digit is treated like 1.1.
    m_http10 = line[7] == '0';
    m_status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    // "HTTP/1.1 099" has three digits but falls outside the range and fails.
    return m_status >= 100 && m_status <= 599;
}

bool HttpResponseParser::parseHeaderLine(QByteArrayView line) {
    const qsizetype colon = line.indexOf(':');
    // No colon or an empty name.
    if (colon <= 0) {
        return false;
    }
    const QByteArrayView name = line.first(colon);
    for (const char c : name) {
        if (!isTokenChar(c)) {
            return false;  // also a folded line, which starts with white space
        }
    }
    // The value may be empty; inner tabs are allowed.
    const QByteArrayView value = trimmed(line.sliced(colon + 1));
    for (const char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            return false;
        }
    }
    m_headers.append({name.toByteArray(), value.toByteArray()});
    return true;
}

HttpResponseParser::Event HttpResponseParser::endOfHead() {
    // 101 is refused here, before the interim branch below would treat it as interim.
    if (m_status == 101) {
        return fail(Failure::Protocol, QStringLiteral("The server switched protocols unasked"));
    }
    if (m_status < 200) {
        // An interim answer (100 Continue, 103 Early Hints): the final one follows on the same connection. Its bytes
        // still count against the head's bound, so a server cannot send interim answers without end.
        m_headers.clear();
        m_status = 0;
        m_state = State::StatusLine;
        return Event::NeedMore;
    }
    QByteArray connection;
    QByteArray transferEncoding;
    std::optional<qint64> length;
    for (const auto& [name, value] : m_headers) {
        if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
            // Every Connection value is joined behind a comma, giving a leading empty element that
            // hasToken() skips.
            connection += ',' + value;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // Several Transfer-Encoding headers join into one list, so "gzip" plus "chunked"
            // becomes "gzip,chunked" and fails the exact match below.
            transferEncoding += transferEncoding.isEmpty() ? value : ',' + value;
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            const std::optional<qint64> parsed = parseLength(value);
            // Repeated Content-Length headers must agree: "10" and "10" pass, "10" and "11" fail.
            if (!parsed || (length && *length != *parsed)) {
                return fail(Failure::Protocol, QStringLiteral("The answer announces an invalid length"));
            }
            length = parsed;
        }
    }
    // HTTP/1.0 keeps the connection only on keep-alive; 1.1 keeps it unless close.
    m_keepAlive = m_http10 ? hasToken(connection, "keep-alive") : !hasToken(connection, "close");
    // HEAD, 204 and 304 have no body, so framing headers are ignored and the answer is done at its
    // head.
    if (m_headRequest || m_status == 204 || m_status == 304) {
        m_state = State::Done;
        return Event::Head;
    }
    if (!transferEncoding.isEmpty()) {
        if (trimmed(transferEncoding).compare("chunked", Qt::CaseInsensitive) != 0) {
            return fail(Failure::Protocol,
                        QStringLiteral("The answer has a transfer coding the client does not speak"));
        }
        // Both framings at once may be a smuggling attempt: read by the chunks, and never use the connection again.
        if (length) {
            m_keepAlive = false;
        }
        m_state = State::ChunkSize;
        return Event::Head;
    }
    if (length) {
        m_contentLength = *length;
        m_left = *length;
        m_state = State::LengthBody;
        return Event::Head;
    }
    // The body runs to the connection's end, which finish() turns into Done.
    m_keepAlive = false;
    m_state = State::CloseBody;
    return Event::Head;
}

// Each call advances `input` past what it used and answers one event; Data views bytes of `input`,
// so they stay valid only as long as the caller's buffer.
HttpResponseParser::Event HttpResponseParser::next(QByteArrayView& input, QByteArrayView* data) {
    while (true) {
        switch (m_state) {
            case State::StatusLine:
            case State::Headers:
            case State::Trailers: {
                if (input.isEmpty()) {
                    return Event::NeedMore;
                }
                m_started = true;
                const qsizetype before = input.size();
                QByteArrayView line;
                // Passing what is left of kMaxHeadBytes makes the status line, the headers and any
                // interim answers share one bound.
                const bool whole = takeLine(input, &line, kMaxHeadBytes - m_headBytes);
                if (m_state == State::Failed) {
                    return Event::Failed;
                }
                // Bytes of a partial line count at once, so a long line fails before it is ever
                // whole.
                m_headBytes += before - input.size();
                if (m_headBytes > kMaxHeadBytes) {
                    return fail(Failure::Protocol, QStringLiteral("The answer's headers are too large"));
                }
                if (!whole) {
                    return Event::NeedMore;
                }
                if (m_state == State::StatusLine) {
                    if (line.isEmpty()) {
                        // A blank line before the status line is skipped but still counts against
                        // the head's bound.
                        continue;  // a stray line end before the answer
                    }
                    if (!parseStatusLine(line)) {
                        return fail(Failure::Protocol, QStringLiteral("The answer has no valid status line"));
                    }
                    m_state = State::Headers;
                    continue;
                }
                if (m_state == State::Trailers) {
                    if (line.isEmpty()) {
                        m_state = State::Done;
                        return Event::Done;
                    }
                    // Trailers are counted but not stored.
                    if (++m_trailerCount > kMaxHeaderCount) {
                        return fail(Failure::Protocol, QStringLiteral("The answer has too many trailers"));
                    }
                    continue;  // trailers are not kept
                }
                if (line.isEmpty()) {
                    const Event event = endOfHead();
                    if (event == Event::NeedMore) {
                        continue;  // an interim answer: read the next one
                    }
                    return event;
                }
                // Checked before the append, so at most kMaxHeaderCount headers are kept.
                if (m_headers.size() >= kMaxHeaderCount) {
                    return fail(Failure::Protocol, QStringLiteral("The answer has too many headers"));
                }
                if (!parseHeaderLine(line)) {
                    return fail(Failure::Protocol, QStringLiteral("The answer has an invalid header line"));
                }
                continue;
            }
            case State::LengthBody:
            case State::ChunkData: {
                // A Content-Length of 0 reaches here on the call after Head and ends at once; an
                // empty chunk data goes on to its line end.
                if (m_left == 0) {
                    if (m_state == State::LengthBody) {
                        m_state = State::Done;
                        return Event::Done;
                    }
                    m_state = State::ChunkDataEnd;
                    continue;
                }
                if (input.isEmpty()) {
                    return Event::NeedMore;
                }
                // Data never runs past the framing, so bytes of a following answer on the same
                // connection stay in `input`.
                const qsizetype size = qsizetype(std::min<qint64>(m_left, input.size()));
                *data = input.first(size);
                input = input.sliced(size);
                m_left -= size;
                return Event::Data;
            }
            // With no framing, every byte that arrives is body.
            case State::CloseBody:
                if (input.isEmpty()) {
                    return Event::NeedMore;
                }
                *data = input;
                input = {};
                return Event::Data;
            case State::ChunkSize:
            case State::ChunkDataEnd: {
                if (input.isEmpty()) {
                    return Event::NeedMore;
                }
                QByteArrayView line;
                const bool whole = takeLine(input, &line, kMaxChunkLineBytes);
                if (m_state == State::Failed) {
                    return Event::Failed;
                }
                if (!whole) {
                    return Event::NeedMore;
                }
                if (m_state == State::ChunkDataEnd) {
                    // The line after a chunk's data must be empty; anything more means the chunk
                    // ran past its announced size.
                    if (!line.isEmpty()) {
                        return fail(Failure::Protocol,
                                    QStringLiteral("A chunk of the answer is longer than announced"));
                    }
                    m_state = State::ChunkSize;
                    continue;
                }
                // Hex digits, then optional white space and extensions after ';', which are ignored.
                qint64 size = 0;
                qsizetype digits = 0;
                // Fifteen hex digits reach at most 2^60 - 1. Example: "1a;ext=x" gives size 26 and
                // the rest ";ext=x", which is allowed.
                while (digits < line.size() && hexValue(line[digits]) >= 0) {
                    // Fifteen digits at most, checked before the next one is taken in, so that no size overflows.
                    if (digits == 15) {
                        return fail(Failure::Protocol,
                                    QStringLiteral("A chunk of the answer announces an invalid size"));
                    }
                    size = size * 16 + hexValue(line[digits]);
                    ++digits;
                }
                const QByteArrayView rest = trimmed(line.sliced(digits));
                // "zz" has no digits and "10 x" has a rest that does not start with ';'; both
                // fail.
                if (digits == 0 || (!rest.isEmpty() && rest.front() != ';')) {
                    return fail(Failure::Protocol, QStringLiteral("A chunk of the answer announces an invalid size"));
                }
                if (size == 0) {
                    // The last chunk resets the head count, so the trailers get a bound of their
                    // own.
                    m_headBytes = 0;
                    m_state = State::Trailers;
                    continue;
                }
                m_left = size;
                m_state = State::ChunkData;
                continue;
            }
            case State::Done:
                return Event::Done;
            case State::Failed:
                return Event::Failed;
        }
    }
}

// The largest qint64 for a close-delimited body, whose end is unknown; 0 in states with no body
// pending.
qint64 HttpResponseParser::bodyBytesAhead() const {
    switch (m_state) {
        case State::LengthBody:
        case State::ChunkData:
            return m_left;
        case State::CloseBody:
            return std::numeric_limits<qint64>::max();
        default:
            return 0;
    }
}

// Lowers the bytes left as if next() had delivered them, without touching any input; a
// close-delimited body has nothing to count. Once m_left is 0, the next call to next() ends the
// body or the chunk.
void HttpResponseParser::skipBody(qint64 size) {
    Q_ASSERT(size >= 0 && size <= bodyBytesAhead());
    if (m_state == State::LengthBody || m_state == State::ChunkData) {
        m_left -= std::min(size, m_left);
    }
}

// Only a close-delimited body ends well when the connection closes; any other unfinished state
// fails with Closed, and the text tells whether any bytes of the answer had arrived.
HttpResponseParser::Event HttpResponseParser::finish() {
    switch (m_state) {
        case State::CloseBody:
            m_state = State::Done;
            return Event::Done;
        case State::Done:
            return Event::Done;
        case State::Failed:
            return Event::Failed;
        default:
            return fail(Failure::Closed, m_started
                                             ? QStringLiteral("The connection ended before the answer was complete")
                                             : QStringLiteral("The connection ended before the answer began"));
    }
}

}  // namespace net
