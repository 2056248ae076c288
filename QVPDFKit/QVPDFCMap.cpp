/*
 * Parses the text of a PDF character map in one forward pass of tokens into flat tables: codespace
 * ranges, text singles and ranges whose UTF-16 destinations share one pool, and CID singles and
 * ranges. initWithToUnicodeStream drives the Parser, routes each block's entries to addText,
 * addTextRange or the CID vectors, then sorts everything once with sortEntries. After that,
 * textForCode, cidForCode and codeLength only read: binary search for singles, plus a short
 * backward scan for ranges. One entry cap counts all four tables together.
 */
#include "QVPDFKit/QVPDFCMap.h"

#include "QVPDFKit/QVPDFContentLexer.h"
#include "QVPDFKit/QVPDFFontEncodings.h"
#include "QVPDFKit/QVPDFSorting.h"

#include <algorithm>

namespace {

// The six white-space characters of PDF, NUL included.
bool isWhite(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// Characters that end a word or name in readRegular; next() turns each into a token of its own,
// and '%' is consumed earlier as a comment start.
bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}

// A code of one to four bytes as a number; none for an empty or longer one.
std::optional<uint32_t> codeValue(const std::string& bytes) {
    // Bytes are read big-endian: 01 2C gives 0x012C = 300. Codes of different lengths with equal
    // value, such as <41> and <0041>, give the same number.
    if (bytes.empty() || bytes.size() > 4) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (const char byte : bytes) {
        value = (value << 8) | static_cast<unsigned char>(byte);
    }
    return value;
}

// UTF-16BE bytes as units, at most QVPDFCMap::kMaxDestinationUnits of them; an odd last byte is dropped.
std::u16string unitsOf(const std::string& bytes) {
    std::u16string units;
    // Example: the five bytes 00 41 00 42 07 give the units U+0041 U+0042, and 07 is dropped.
    const std::size_t count = std::min(bytes.size() / 2, QVPDFCMap::kMaxDestinationUnits);
    units.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        units.push_back(
            char16_t((static_cast<unsigned char>(bytes[2 * i]) << 8) | static_cast<unsigned char>(bytes[2 * i + 1])));
    }
    return units;
}

}  // namespace

// Reads the tokens of a map's text one after the other; every step moves forward, so a text is read in one pass.
class QVPDFCMap::Parser {
public:
    enum class Kind { End, Hex, String, Name, Word, ArrayStart, ArrayEnd, Other };
    struct Token {
        Kind kind = Kind::End;
        std::string text;  // the bytes of a hex or literal string, a name without "/", a word
    };

    explicit Parser(std::string_view text) : m_text(text) {}

    Token next() {
        Token token;
        skipWhiteAndComments();
        if (m_at >= m_text.size()) {
            return token;
        }
        const char c = m_text[m_at];
        if (c == '<') {
            // "<<" opens a dictionary and comes back as Other with no text; its closing ">>" comes
            // back as two lone ">" tokens.
            if (m_at + 1 < m_text.size() && m_text[m_at + 1] == '<') {
                m_at += 2;
                token.kind = Kind::Other;
                return token;
            }
            ++m_at;
            token.kind = Kind::Hex;
            // high holds a pending high nibble; characters that hexValue rejects with a negative
            // value, such as spaces, are skipped. An odd digit count pads with zero: <ABC> gives
            // bytes AB C0.
            int high = -1;
            while (m_at < m_text.size() && m_text[m_at] != '>') {
                const int value = QVPDFContentLexer::hexValue(m_text[m_at++]);
                if (value < 0) {
                    continue;
                }
                if (high < 0) {
                    high = value;
                } else {
                    token.text.push_back(char((high << 4) | value));
                    high = -1;
                }
            }
            if (high >= 0) {
                token.text.push_back(char(high << 4));
            }
            // Steps over the '>'; if the text ended first, m_at passes the end, which every later
            // bounds check treats as the end.
            ++m_at;
            return token;
        }
        if (c == '(') {
            ++m_at;
            token.kind = Kind::String;
            // Nested parentheses are counted and kept in the text; only the one that brings depth
            // to zero is dropped. A backslash keeps the next byte as it stands, so escapes are not
            // decoded: (a\)b) reads as a)b.
            int depth = 1;
            while (m_at < m_text.size()) {
                char ch = m_text[m_at++];
                if (ch == '\\' && m_at < m_text.size()) {
                    ch = m_text[m_at++];
                } else if (ch == '(') {
                    ++depth;
                } else if (ch == ')' && --depth == 0) {
                    break;
                }
                token.text.push_back(ch);
            }
            return token;
        }
        if (c == '[' || c == ']') {
            ++m_at;
            token.kind = c == '[' ? Kind::ArrayStart : Kind::ArrayEnd;
            return token;
        }
        if (c == '/') {
            ++m_at;
            token.kind = Kind::Name;
            token.text = readRegular();
            return token;
        }
        if (isDelimiter(c)) {
            ++m_at;  // ">", ")", "{", "}" standing alone
            token.kind = Kind::Other;
            return token;
        }
        // Anything else is a word, such as an operator like beginbfchar or a decimal CID.
        token.kind = Kind::Word;
        token.text = readRegular();
        return token;
    }

private:
    void skipWhiteAndComments() {
        while (m_at < m_text.size()) {
            if (isWhite(m_text[m_at])) {
                ++m_at;
            } else if (m_text[m_at] == '%') {
                // A comment runs to the end of its line; the line break is then skipped as white
                // space.
                while (m_at < m_text.size() && m_text[m_at] != '\n' && m_text[m_at] != '\r') {
                    ++m_at;
                }
            } else {
                return;
            }
        }
    }

    // Never empty for a word, because next() only calls it on a regular character; after '/', a
    // name is empty when white space or a delimiter follows.
    std::string readRegular() {
        const std::size_t start = m_at;
        while (m_at < m_text.size() && !isWhite(m_text[m_at]) && !isDelimiter(m_text[m_at])) {
            ++m_at;
        }
        return std::string(m_text.substr(start, m_at - start));
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

// One two-byte codespace covering 00 00 to FF FF, and a single CID range that maps each code to
// the same number: code 0x1234 selects CID 0x1234.
QVPDFCMap QVPDFCMap::identity() {
    QVPDFCMap map;
    Codespace all;
    all.length = 2;
    all.high[0] = all.high[1] = 0xFF;
    map.m_codespace.push_back(all);
    map.m_cidRanges.push_back({0, 0xFFFF, 0});
    return map;
}

QVPDFCMap QVPDFCMap::initWithToUnicodeStream(std::string_view text) {
    using Kind = Parser::Kind;
    QVPDFCMap map;
    Parser parser(text);
    Parser::Token token = parser.next();
    // Reads the entries of one block until its end word (or any other begin/end word, or the end of the text);
    // `entry` gets the tokens of one entry, `arity` of them, and answers false on an entry it skips.
    const auto readBlock = [&](const char* endWord, int arity, const auto& entry) {
        // Tokens pile up in operands until arity of them are there; kinds are checked only by the
        // entry callbacks.
        std::vector<Parser::Token> operands;
        for (token = parser.next(); token.kind != Kind::End; token = parser.next()) {
            // rfind(x, 0) == 0 is a prefix test, so endcmap or the next block's begin word also
            // ends a block, and an entry left incomplete there is dropped.
            if (token.kind == Kind::Word &&
                (token.text == endWord || token.text.rfind("begin", 0) == 0 || token.text.rfind("end", 0) == 0)) {
                return;
            }
            if (token.kind == Kind::ArrayStart) {
                // An array destination: its strings, in one token whose text holds them joined by a zero-length
                // marker list (kept in `arrayItems`).
                Parser::Token array;
                array.kind = Kind::ArrayStart;
                for (token = parser.next(); token.kind != Kind::End && token.kind != Kind::ArrayEnd;
                     token = parser.next()) {
                    // Only hex strings and names are kept, each stored as a kind byte 'h' or 'n',
                    // a two-byte big-endian length capped at 0xFFFF, then its bytes; literal
                    // strings and other tokens are dropped. Example: [<0041> /space] becomes h 00
                    // 02 00 41 n 00 05 space.
                    if (token.kind == Kind::Hex || token.kind == Kind::Name) {
                        array.text.push_back(token.kind == Kind::Hex ? 'h' : 'n');
                        const uint32_t size = uint32_t(std::min<std::size_t>(token.text.size(), 0xFFFF));
                        array.text.push_back(char(size >> 8));
                        array.text.push_back(char(size & 0xFF));
                        array.text.append(token.text, 0, size);
                    }
                }
                operands.push_back(std::move(array));
            } else {
                operands.push_back(std::move(token));
            }
            // Tokens count whatever their kind, so one stray token shifts every later entry of the
            // block; the callbacks then reject the misaligned ones by kind.
            if (int(operands.size()) == arity) {
                entry(operands);
                operands.clear();
            }
        }
    };
    // A hex string gives its UTF-16BE units and a name gives its glyph's text; any other token
    // gives an empty destination, which addText and addTextRange drop.
    const auto destinationOf = [](const Parser::Token& destination) -> std::u16string {
        if (destination.kind == Kind::Hex) {
            return unitsOf(destination.text);
        }
        if (destination.kind == Kind::Name) {
            const QString glyphText = qvpdf::encodings::textForGlyphName(destination.text);
            return std::u16string(reinterpret_cast<const char16_t*>(glyphText.utf16()), std::size_t(glyphText.size()));
        }
        return {};
    };
    // Outer scan: non-word tokens and unknown words are passed over, and each known begin word
    // hands the tokens that follow to readBlock with its own entry callback.
    while (token.kind != Kind::End) {
        if (token.kind != Kind::Word) {
            token = parser.next();
            continue;
        }
        if (token.text == "begincodespacerange") {
            readBlock("endcodespacerange", 2, [&](const std::vector<Parser::Token>& entry) {
                const std::string& low = entry[0].text;
                const std::string& high = entry[1].text;
                // Both bounds must be hex strings of the same length, 1 to 4 bytes, and at most 64
                // ranges are kept; each byte position gets its own low..high bounds.
                if (entry[0].kind != Kind::Hex || entry[1].kind != Kind::Hex || low.empty() || low.size() > 4 ||
                    low.size() != high.size() || map.m_codespace.size() >= 64) {
                    return;
                }
                Codespace range;
                range.length = int(low.size());
                for (std::size_t i = 0; i < low.size(); ++i) {
                    range.low[i] = static_cast<unsigned char>(low[i]);
                    range.high[i] = static_cast<unsigned char>(high[i]);
                }
                map.m_codespace.push_back(range);
            });
        } else if (token.text == "beginbfchar") {
            readBlock("endbfchar", 2, [&](const std::vector<Parser::Token>& entry) {
                const std::optional<uint32_t> code = codeValue(entry[0].text);
                if (entry[0].kind == Kind::Hex && code) {
                    map.addText(*code, destinationOf(entry[1]));
                }
            });
        } else if (token.text == "beginbfrange") {
            readBlock("endbfrange", 3, [&](const std::vector<Parser::Token>& entry) {
                const std::optional<uint32_t> from = codeValue(entry[0].text);
                const std::optional<uint32_t> to = codeValue(entry[1].text);
                // A range whose codes are not 1 to 4 hex bytes, or whose first code lies after its
                // last, is skipped whole.
                if (entry[0].kind != Kind::Hex || entry[1].kind != Kind::Hex || !from || !to || *from > *to) {
                    return;
                }
                if (entry[2].kind != Kind::ArrayStart) {
                    map.addTextRange(*from, *to, destinationOf(entry[2]));
                    return;
                }
                // One destination per code, in order; never more than the codes of the range.
                const std::string& items = entry[2].text;
                // code is 64-bit so that code <= *to still ends the loop when to is 0xFFFFFFFF.
                // Example: <20> <22> [<0041> <0042>] maps 0x20 to "A" and 0x21 to "B", and 0x22
                // gets nothing.
                uint64_t code = *from;
                for (std::size_t at = 0; at + 3 <= items.size() && code <= *to; ++code) {
                    const std::size_t size = (std::size_t(static_cast<unsigned char>(items[at + 1])) << 8) |
                                             static_cast<unsigned char>(items[at + 2]);
                    Parser::Token item;
                    item.kind = items[at] == 'h' ? Kind::Hex : Kind::Name;
                    item.text = items.substr(at + 3, size);
                    map.addText(uint32_t(code), destinationOf(item));
                    at += 3 + size;
                }
            });
        } else if (token.text == "begincidchar") {
            readBlock("endcidchar", 2, [&](const std::vector<Parser::Token>& entry) {
                const std::optional<uint32_t> code = codeValue(entry[0].text);
                bool isNumber = false;
                // toUInt reads base 10, so a word like 1a fails isNumber and the entry is skipped.
                const uint32_t cid = QByteArray::fromStdString(entry[1].text).toUInt(&isNumber);
                if (entry[0].kind == Kind::Hex && code && entry[1].kind == Kind::Word && isNumber &&
                    map.roomForEntry()) {
                    map.m_cidSingles.push_back({*code, cid});
                }
            });
        } else if (token.text == "begincidrange") {
            readBlock("endcidrange", 3, [&](const std::vector<Parser::Token>& entry) {
                const std::optional<uint32_t> from = codeValue(entry[0].text);
                const std::optional<uint32_t> to = codeValue(entry[1].text);
                bool isNumber = false;
                const uint32_t cid = QByteArray::fromStdString(entry[2].text).toUInt(&isNumber);
                if (entry[0].kind == Kind::Hex && entry[1].kind == Kind::Hex && from && to && *from <= *to &&
                    entry[2].kind == Kind::Word && isNumber && map.roomForEntry()) {
                    map.m_cidRanges.push_back({*from, *to, cid});
                }
            });
        } else {
            // Words outside a block, such as begincmap or the end word at which readBlock stopped,
            // are stepped over.
            token = parser.next();
            continue;
        }
        // readBlock stopped at a word: look at it again, it may begin the next block.
    }
    // Sorted once, after every block, so the lookups can rely on sorted order.
    map.sortEntries();
    return map;
}

void QVPDFCMap::addText(uint32_t code, std::u16string_view destination) {
    // Keeping the pool under 2^30 units keeps offsets within uint32; roomForEntry counts the CID
    // tables too, so CID entries also use up the cap.
    if (destination.empty() || !roomForEntry() || m_pool.size() > (std::size_t(1) << 30)) {
        return;
    }
    m_singles.push_back({code, uint32_t(m_pool.size()), uint32_t(destination.size())});
    m_pool.append(destination);
}

void QVPDFCMap::addTextRange(uint32_t from, uint32_t to, std::u16string_view destination) {
    if (destination.empty() || !roomForEntry() || m_pool.size() > (std::size_t(1) << 30)) {
        return;
    }
    m_ranges.push_back({from, to, uint32_t(m_pool.size()), uint32_t(destination.size())});
    m_pool.append(destination);
}

void QVPDFCMap::sortEntries() {
    // std::unique keeps the first of each run of equal codes; this is the first in the text only
    // because sortKeepingOrder leaves equal codes in their original order.
    qvpdf::sortKeepingOrder(m_singles, [](const TextSingle& a, const TextSingle& b) { return a.code < b.code; });
    // The first entry of a code in the text wins: later duplicates go.
    m_singles.erase(std::unique(m_singles.begin(), m_singles.end(),
                                [](const TextSingle& a, const TextSingle& b) { return a.code == b.code; }),
                    m_singles.end());
    // Ranges are neither merged nor deduplicated; overlaps are resolved at lookup by
    // coveringRange.
    qvpdf::sortKeepingOrder(m_ranges, [](const TextRange& a, const TextRange& b) { return a.from < b.from; });
    qvpdf::sortKeepingOrder(m_cidSingles, [](const CidSingle& a, const CidSingle& b) { return a.code < b.code; });
    m_cidSingles.erase(std::unique(m_cidSingles.begin(), m_cidSingles.end(),
                                   [](const CidSingle& a, const CidSingle& b) { return a.code == b.code; }),
                       m_cidSingles.end());
    qvpdf::sortKeepingOrder(m_cidRanges, [](const CidRange& a, const CidRange& b) { return a.from < b.from; });
}

namespace {

// The range among `ranges` (sorted by their first code) that covers `code`: of overlapping ones, the one that
// starts last; a few steps back at most, so a lookup stays logarithmic.
template <typename Range>
const Range* coveringRange(const std::vector<Range>& ranges, uint32_t code) {
    // upper_bound finds the first range that starts after code; stepping back from there visits
    // ranges that start at or before it. Example: with [0,100], [10,20] and [30,40], code 50
    // passes [30,40] and [10,20] and is found in [0,100].
    auto after = std::upper_bound(ranges.begin(), ranges.end(), code,
                                  [](uint32_t value, const Range& range) { return value < range.from; });
    // At most 16 steps back: a covering range that starts more than 16 entries earlier is not
    // found.
    for (int steps = 0; after != ranges.begin() && steps < 16; ++steps) {
        --after;
        if (after->to >= code) {
            return &*after;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<QString> QVPDFCMap::textForCode(uint32_t code) const {
    const auto single = std::lower_bound(m_singles.begin(), m_singles.end(), code,
                                         [](const TextSingle& entry, uint32_t value) { return entry.code < value; });
    if (single != m_singles.end() && single->code == code) {
        return QString(reinterpret_cast<const QChar*>(m_pool.data() + single->offset), qsizetype(single->length));
    }
    const TextRange* range = coveringRange(m_ranges, code);
    if (!range) {
        return std::nullopt;
    }
    // length is at least 1 because empty destinations are never stored, so last below is not
    // negative.
    QString text(reinterpret_cast<const QChar*>(m_pool.data() + range->offset), qsizetype(range->length));
    // The range counts up in its destination's last character (a surrogate pair is one character).
    qsizetype last = text.size() - 1;
    char32_t character = text.at(last).unicode();
    if (last > 0 && text.at(last).isLowSurrogate() && text.at(last - 1).isHighSurrogate()) {
        character = QChar::surrogateToUcs4(text.at(last - 1), text.at(last));
        --last;
    }
    // Example: the range <10> <1F> with destination "A" maps code 0x12 to U+0041 + 2 = "C"; with
    // destination D83D DE00 (U+1F600), from + 1 gives U+1F601, written back as a surrogate pair.
    const uint64_t shifted = uint64_t(character) + (code - range->from);
    // A shift past the Unicode maximum or into the surrogate block gives no text instead of a
    // broken character.
    if (shifted > 0x10FFFF || (shifted >= 0xD800 && shifted <= 0xDFFF)) {
        return std::nullopt;
    }
    // Drops the last character, one unit or a whole surrogate pair, and appends the shifted one.
    text.truncate(last);
    const char32_t value[] = {char32_t(shifted)};
    text.append(QString::fromUcs4(value, 1));
    return text;
}

std::optional<uint32_t> QVPDFCMap::cidForCode(uint32_t code) const {
    const auto single = std::lower_bound(m_cidSingles.begin(), m_cidSingles.end(), code,
                                         [](const CidSingle& entry, uint32_t value) { return entry.code < value; });
    if (single != m_cidSingles.end() && single->code == code) {
        return single->cid;
    }
    if (const CidRange* range = coveringRange(m_cidRanges, code)) {
        // Example: <8140> <817F> 633 maps code 0x8142 to CID 635.
        return uint32_t(range->cid + (code - range->from));
    }
    return std::nullopt;
}

int QVPDFCMap::codeLength(std::string_view bytes, std::size_t offset, int fallbackLength) const {
    // At or past the end of the string the result is 0, not 1.
    const std::size_t left = offset < bytes.size() ? bytes.size() - offset : 0;
    if (left == 0) {
        return 0;
    }
    int shortest = 0;
    // Lengths are tried from short to long, so the shortest fitting range wins. Example: with
    // <00>-<80> and <8140>-<9FFC>, bytes 81 40 miss the one-byte range and fit the two-byte one,
    // giving 2.
    for (int length = 1; length <= 4 && std::size_t(length) <= left; ++length) {
        for (const Codespace& range : m_codespace) {
            if (range.length != length) {
                continue;
            }
            // shortest becomes the smallest length among ranges that fit in the remaining bytes,
            // whether or not the bytes fit them.
            shortest = shortest == 0 ? length : shortest;
            bool fits = true;
            for (int i = 0; i < length && fits; ++i) {
                const auto byte = static_cast<unsigned char>(bytes[offset + std::size_t(i)]);
                fits = byte >= range.low[i] && byte <= range.high[i];
            }
            if (fits) {
                return length;
            }
        }
    }
    // When nothing fits, the shortest such range's length is used, else fallbackLength; with only
    // two-byte ranges and one byte left, the fallback is clamped to 1.
    const int length = shortest > 0 ? shortest : fallbackLength;
    return int(std::clamp<std::size_t>(std::size_t(std::max(length, 1)), 1, left));
}
