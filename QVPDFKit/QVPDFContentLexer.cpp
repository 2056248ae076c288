#include "QVPDFKit/QVPDFContentLexer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Byte classes: no <cctype>, whose answers depend on the locale.
bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v' || c == '\0';
}

bool isDelimiter(char c) {
    switch (c) {
        case ' ':
        case '\n':
        case '\r':
        case '\t':
        case '\f':
        case '\v':
        case '\0':
        case '/':
        case '(':
        case ')':
        case '{':
        case '}':
        case '<':
        case '>':
        case '[':
        case ']':
        case '%':
            return true;
        default:
            return false;
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A run of regular characters: an integer, a real, a boolean, null or a word (an operator).
QVPDFContentLexer::TokenKind kindOfRegular(std::string_view bytes) {
    using Kind = QVPDFContentLexer::TokenKind;
    std::size_t at = 0;
    if (bytes[0] == '+' || bytes[0] == '-') {
        ++at;
    }
    const std::size_t integerStart = at;
    while (at < bytes.size() && isDigit(bytes[at])) {
        ++at;
    }
    const std::size_t integerDigits = at - integerStart;
    if (at == bytes.size()) {
        if (integerDigits > 0) {
            return Kind::Integer;
        }
    } else if (bytes[at] == '.') {
        ++at;
        const std::size_t fractionStart = at;
        while (at < bytes.size() && isDigit(bytes[at])) {
            ++at;
        }
        if (at == bytes.size() && (integerDigits > 0 || at > fractionStart)) {
            return Kind::Real;
        }
    }
    if (bytes == "true" || bytes == "false") {
        return Kind::Bool;
    }
    if (bytes == "null") {
        return Kind::Null;
    }
    return Kind::Word;
}

// Whether an integer token lies beyond what 64 bits hold.
bool integerOverflows(std::string_view bytes) {
    const bool negative = bytes[0] == '-';
    if (bytes[0] == '+' || bytes[0] == '-') {
        bytes.remove_prefix(1);
    }
    const std::size_t first = bytes.find_first_not_of('0');
    if (first == std::string_view::npos) {
        return false;
    }
    bytes.remove_prefix(first);
    constexpr std::string_view kLargest = "9223372036854775807";
    constexpr std::string_view kLeast = "9223372036854775808";  // its negative
    const std::string_view bound = negative ? kLeast : kLargest;
    return bytes.size() > bound.size() || (bytes.size() == bound.size() && bytes > bound);
}

// A name whose "#00" stands for a zero byte is a damaged token.
bool nameIsDamaged(std::string_view bytes) {
    std::size_t at = bytes.find('#');
    while (at != std::string_view::npos && at < bytes.size()) {
        if (at + 2 < bytes.size() && QVPDFContentLexer::hexValue(bytes[at + 1]) >= 0 &&
            QVPDFContentLexer::hexValue(bytes[at + 2]) >= 0) {
            if (QVPDFContentLexer::hexValue(bytes[at + 1]) == 0 && QVPDFContentLexer::hexValue(bytes[at + 2]) == 0) {
                return true;
            }
            at = bytes.find('#', at + 3);
        } else {
            // A stray "#" is kept (as a zero byte); the characters after it are read as ever.
            at = bytes.find('#', at + 1);
        }
    }
    return false;
}

// Whether a word read after a candidate "EI" looks like an operator (letters and "*" only) or like something that is
// no image data either (digits, signs and the like without letters); a mix, or a control byte, is image data.
bool wordLooksLikeContent(std::string_view word) {
    bool alpha = false;
    bool other = false;
    for (const char c : word) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*') {
            alpha = true;
        } else if (static_cast<signed char>(c) < 32 && !isSpace(c)) {
            return false;
        } else {
            other = true;
        }
    }
    return !(alpha && other);
}

}  // namespace

int QVPDFContentLexer::hexValue(char c) {
    if (c >= '0' && c <= '9') {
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

QVPDFContentLexer::QVPDFContentLexer(std::string_view data, bool inlineImages)
    : m_data(data), m_inlineImages(inlineImages) {}

QVPDFContentLexer::Token QVPDFContentLexer::nextToken() {
    return readToken();
}

QVPDFContentLexer::Token QVPDFContentLexer::readToken() {
    const std::size_t size = m_data.size();
    const char* const bytes = m_data.data();
    while (m_at < size) {
        const char c = bytes[m_at];
        if (isSpace(c)) {
            ++m_at;
        } else if (c == '%') {
            while (m_at < size && bytes[m_at] != '\r' && bytes[m_at] != '\n') {
                ++m_at;
            }
        } else {
            break;
        }
    }
    const std::size_t begin = m_at;
    if (begin >= size) {
        return {TokenKind::End, size, size};
    }
    const auto token = [&](TokenKind kind, std::size_t end) {
        m_at = end;
        return Token{kind, begin, end};
    };
    switch (bytes[begin]) {
        case '(': {
            int depth = 1;
            std::size_t at = begin + 1;
            while (at < size) {
                const char c = bytes[at++];
                if (c == '\\') {
                    // An escape never opens or closes: the byte after the backslash is passed over (octal digits and
                    // line ends that follow it are no parentheses either).
                    if (at >= size) {
                        break;
                    }
                    ++at;
                } else if (c == '(') {
                    ++depth;
                } else if (c == ')' && --depth == 0) {
                    return token(TokenKind::LiteralString, at);
                }
            }
            return token(TokenKind::Bad, size);
        }
        case '<': {
            if (begin + 1 < size && bytes[begin + 1] == '<') {
                return token(TokenKind::DictOpen, begin + 2);
            }
            std::size_t at = begin + 1;
            while (at < size) {
                const char c = bytes[at++];
                if (c == '>') {
                    return token(TokenKind::HexString, at);
                }
                if (hexValue(c) < 0 && !isSpace(c)) {
                    return token(TokenKind::Bad, at);
                }
            }
            return token(TokenKind::Bad, size);
        }
        case '>':
            if (begin + 1 < size && bytes[begin + 1] == '>') {
                return token(TokenKind::DictClose, begin + 2);
            }
            return token(TokenKind::Bad, begin + 1);
        case ')':
            return token(TokenKind::Bad, begin + 1);
        case '[':
            return token(TokenKind::ArrayOpen, begin + 1);
        case ']':
            return token(TokenKind::ArrayClose, begin + 1);
        case '{':
            return token(TokenKind::BraceOpen, begin + 1);
        case '}':
            return token(TokenKind::BraceClose, begin + 1);
        case '/': {
            std::size_t at = begin + 1;
            while (at < size && !isDelimiter(bytes[at])) {
                ++at;
            }
            const bool damaged = std::memchr(bytes + begin, '#', at - begin) != nullptr &&
                                 nameIsDamaged(m_data.substr(begin, at - begin));
            return token(damaged ? TokenKind::Bad : TokenKind::Name, at);
        }
        default: {
            std::size_t at = begin + 1;
            while (at < size && !isDelimiter(bytes[at])) {
                ++at;
            }
            return token(kindOfRegular(m_data.substr(begin, at - begin)), at);
        }
    }
}

QVPDFContentLexer::Object QVPDFContentLexer::nextObject() {
    if (m_imagePending) {
        m_imagePending = false;
        return readInlineImage();
    }
    const Token token = readToken();
    switch (token.kind) {
        case TokenKind::End:
            return {ObjectKind::End, token.begin, token.end};
        case TokenKind::Integer:
            if (integerOverflows(m_data.substr(token.begin, token.end - token.begin))) {
                return {ObjectKind::Unreadable, token.begin, token.end};
            }
            return {ObjectKind::Number, token.begin, token.end};
        case TokenKind::Real:
            return {ObjectKind::Number, token.begin, token.end};
        case TokenKind::Name:
            return {ObjectKind::Name, token.begin, token.end};
        case TokenKind::LiteralString:
        case TokenKind::HexString:
            return {ObjectKind::String, token.begin, token.end};
        case TokenKind::ArrayOpen:
        case TokenKind::DictOpen:
            return readStructure(token);
        case TokenKind::Word:
            if (m_inlineImages && token.end - token.begin == 2 && m_data[token.begin] == 'I' &&
                m_data[token.begin + 1] == 'D') {
                m_imagePending = true;
            }
            return {ObjectKind::Operator, token.begin, token.end};
        default:
            return {ObjectKind::Other, token.begin, token.end};
    }
}

QVPDFContentLexer::Object QVPDFContentLexer::readStructure(const Token& open) {
    // Open structures, true for an array; those beyond kMaxNesting are only counted, and the next closing bracket of
    // either kind closes one of them.
    std::vector<bool> structures{open.kind == TokenKind::ArrayOpen};
    int passedOver = 0;
    // A structure gives up (and is no array) at the sixth damaged token that follows another with at most three good
    // ones between them; where it gave up, reading goes on at the top level.
    int goodCount = 0;
    int badCount = 0;
    const auto tooManyBad = [&] {
        if (goodCount <= 4) {
            if (++badCount > 5) {
                return true;
            }
        } else {
            badCount = 1;
        }
        goodCount = 0;
        return false;
    };
    for (;;) {
        const Token token = readToken();
        ++goodCount;
        switch (token.kind) {
            case TokenKind::End:
                // A structure still open when the content ends ends the content.
                return {ObjectKind::End, m_data.size(), m_data.size()};
            case TokenKind::Bad:
            case TokenKind::BraceOpen:
            case TokenKind::BraceClose:
                if (tooManyBad()) {
                    return {ObjectKind::Other, open.begin, token.end};
                }
                break;
            case TokenKind::Integer:
                if (integerOverflows(m_data.substr(token.begin, token.end - token.begin))) {
                    return {ObjectKind::Unreadable, token.begin, token.end};
                }
                break;
            case TokenKind::ArrayOpen:
            case TokenKind::DictOpen:
                if (structures.size() >= std::size_t(kMaxNesting)) {
                    ++passedOver;
                } else {
                    structures.push_back(token.kind == TokenKind::ArrayOpen);
                }
                break;
            case TokenKind::ArrayClose:
            case TokenKind::DictClose:
                if (passedOver > 0) {
                    --passedOver;
                } else if (structures.back() == (token.kind == TokenKind::ArrayClose)) {
                    const bool array = structures.back();
                    structures.pop_back();
                    if (structures.empty()) {
                        return {array ? ObjectKind::Array : ObjectKind::Other, open.begin, token.end};
                    }
                } else if (tooManyBad()) {
                    // A close of the other kind is a damaged token inside the structure.
                    return {ObjectKind::Other, open.begin, token.end};
                }
                break;
            default:
                break;
        }
    }
}

QVPDFContentLexer::Object QVPDFContentLexer::readInlineImage() {
    // The byte after "ID" (white space) is no part of the data.
    const std::size_t start = std::min(m_at + 1, m_data.size());
    const std::optional<std::size_t> end = findImageEnd(start);
    if (!end) {
        m_at = m_data.size();
        return {ObjectKind::End, m_at, m_at};
    }
    m_at = *end;
    return {ObjectKind::InlineImage, start, *end};
}

std::optional<std::size_t> QVPDFContentLexer::findImageEnd(std::size_t start) const {
    // Image data may hold the bytes "EI" anywhere. A candidate is "EI" followed by a delimiter (or the end); it ends
    // the data when the ten tokens after it (or those up to the end) read as content: none damaged, no word that
    // mixes letters with other characters or holds a control byte. Otherwise the search goes on after the tokens
    // read, and the last candidate serves when none passes.
    const std::size_t size = m_data.size();
    std::optional<std::size_t> last;
    std::size_t from = start;
    for (;;) {
        std::size_t candidate = m_data.find("EI", from);
        while (candidate != std::string_view::npos && candidate + 2 < size && !isDelimiter(m_data[candidate + 2])) {
            candidate = m_data.find("EI", candidate + 1);
        }
        if (candidate == std::string_view::npos) {
            break;
        }
        last = candidate;
        QVPDFContentLexer check(m_data, false);
        check.m_at = candidate + 2;
        bool passed = true;
        for (int index = 0; index < 10; ++index) {
            const Token token = check.readToken();
            if (token.kind == TokenKind::End) {
                break;
            }
            if (token.kind == TokenKind::Bad ||
                (token.kind == TokenKind::Word &&
                 !wordLooksLikeContent(m_data.substr(token.begin, token.end - token.begin)))) {
                passed = false;
                break;
            }
        }
        if (passed) {
            break;
        }
        from = check.m_at;
    }
    // Data of no bytes at all reads as data without an end (as qpdf reads it).
    if (!last || *last == start) {
        return std::nullopt;
    }
    return last;
}

std::optional<double> QVPDFContentLexer::numberValue(std::string_view bytes) {
    if (!bytes.empty() && bytes[0] == '+') {
        bytes.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large is no number; too small is zero.
        const std::size_t digits = bytes.find_first_not_of("-0");
        if (digits != std::string_view::npos && bytes[digits] != '.') {
            return std::nullopt;
        }
        return bytes[0] == '-' ? -0.0 : 0.0;
    }
    if (error != std::errc() || end != bytes.data() + bytes.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

void QVPDFContentLexer::decodeString(std::string_view bytes, std::string& out) {
    out.clear();
    if (bytes.size() < 2) {
        return;
    }
    const std::string_view inner = bytes.substr(1, bytes.size() - 2);
    const std::size_t size = inner.size();
    if (bytes[0] == '<') {
        int high = -1;
        for (const char c : inner) {
            const int value = hexValue(c);
            if (value < 0) {
                continue;  // white space
            }
            if (high < 0) {
                high = value;
            } else {
                out += char(high << 4 | value);
                high = -1;
            }
        }
        if (high >= 0) {
            out += char(high << 4);  // an odd digit count ends as if with a 0
        }
        return;
    }
    out.reserve(size);
    std::size_t at = 0;
    while (at < size) {
        const char c = inner[at++];
        if (c == '\r') {
            // Line ends inside a string read as one line feed.
            out += '\n';
            if (at < size && inner[at] == '\n') {
                ++at;
            }
        } else if (c != '\\') {
            out += c;
        } else if (at < size) {
            const char escaped = inner[at++];
            switch (escaped) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case '\n':
                    break;  // a line continued
                case '\r':
                    if (at < size && inner[at] == '\n') {
                        ++at;
                    }
                    break;
                default:
                    if (escaped >= '0' && escaped <= '7') {
                        int code = escaped - '0';
                        for (int digits = 1; digits < 3 && at < size && inner[at] >= '0' && inner[at] <= '7';
                             ++digits) {
                            code = code * 8 + (inner[at++] - '0');
                        }
                        out += char(code % 256);
                    } else {
                        out += escaped;  // a backslash before anything else stands for that
                    }
                    break;
            }
        }
    }
}

std::string QVPDFContentLexer::decodeName(std::string_view bytes) {
    std::string name = "/";
    std::size_t at = 1;
    while (at < bytes.size()) {
        const char c = bytes[at];
        if (c != '#') {
            name += c;
            ++at;
            continue;
        }
        const int high = at + 1 < bytes.size() ? hexValue(bytes[at + 1]) : -1;
        const int low = at + 2 < bytes.size() ? hexValue(bytes[at + 2]) : -1;
        if (high >= 0 && low >= 0) {
            name += char(high << 4 | low);
            at += 3;
        } else if (high >= 0) {
            // A stray "#" stays a zero byte, and so does its one digit what it was.
            name += '\0';
            name += bytes[at + 1];
            at += 2;
        } else {
            name += '\0';
            at += 1;
        }
    }
    return name;
}
