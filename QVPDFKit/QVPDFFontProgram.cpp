/*
 * Reads a font program's built-in encoding, meaning the glyph name for each byte code, or the flag
 * that it uses the standard encoding. Three paths are supported: a Type 1 program's cleartext, a
 * bare CFF program, and an OpenType font that wraps a CFF table. For Type 1, `cleartextOf` trims
 * the program and `Tokens` splits it. `type1Encoding` then collects the "dup code /name put"
 * entries after "/Encoding". For CFF, every read goes through the bounds-checked `Bytes`. The
 * Name, Top DICT and String INDEXes are read in that order, and the Top DICT gives the charset and
 * encoding offsets. `readCharset` and `nameOfSid` then turn glyph numbers into names. Each entry
 * point returns nullopt for data it cannot read.
 */
#include "QVPDFKit/QVPDFFontProgram.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace qvpdf::fontprogram {

namespace {

// ---- Type 1 ----------------------------------------------------------------------------------------------------

bool isWhite(char c) {
    // The PostScript white-space set, which includes NUL.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// These characters end a name or word. "/" starts a new name, so "/a/b" splits into the two tokens
// "/a" and "/b".
bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}

// PostScript tokens of the cleartext part, as far as the encoding needs them: names keep their "/", strings and
// hex strings come back as "()" and "<>", comments are skipped.
class Tokens {
public:
    // The view is not copied, so the text must outlive the tokenizer.
    explicit Tokens(std::string_view text) : m_text(text) {}

    // Each call skips white space and "%" comments up to the end of the line, then returns one
    // token, or nullopt once the text is used up.
    std::optional<std::string_view> next() {
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (isWhite(c)) {
                ++m_at;
            } else if (c == '%') {
                while (m_at < m_text.size() && m_text[m_at] != '\n' && m_text[m_at] != '\r') {
                    ++m_at;
                }
            } else {
                break;
            }
        }
        if (m_at >= m_text.size()) {
            return std::nullopt;
        }
        const std::size_t start = m_at;
        const char c = m_text[m_at];
        // A stray ")" or ">" comes back as a token of its own instead of ending anything.
        if (c == '{' || c == '}' || c == '[' || c == ']' || c == ')' || c == '>') {
            ++m_at;
            return m_text.substr(start, 1);
        }
        // Nesting is counted so that "(a(b)c)" closes only at its last ")", with depth going 1, 2,
        // 1, 0. A backslash skips the next character, so "\)" does not close. An unclosed string
        // consumes the rest of the text.
        if (c == '(') {
            int depth = 0;
            while (m_at < m_text.size()) {
                const char s = m_text[m_at++];
                if (s == '\\') {
                    ++m_at;
                } else if (s == '(') {
                    ++depth;
                } else if (s == ')' && --depth == 0) {
                    break;
                }
            }
            return std::string_view("()");
        }
        if (c == '<') {
            while (m_at < m_text.size() && m_text[m_at] != '>') {
                ++m_at;
            }
            // This steps past the ">" even at the end of the text, so m_at can end one past the
            // size. The next call then sees m_at >= size and returns nullopt.
            ++m_at;
            return std::string_view("<>");
        }
        // Names keep their "/" ("/Encoding"). Words such as "dup", "put" and numbers come back
        // bare.
        ++m_at;  // the first character of a name or a word, "/" included
        while (m_at < m_text.size() && !isWhite(m_text[m_at]) && !isDelimiter(m_text[m_at])) {
            ++m_at;
        }
        return m_text.substr(start, m_at - start);
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

// The whole token must be a base-10 integer. "256" passes, while "8#377" or "1.5" yield nullopt,
// and a leading "-" is accepted.
std::optional<long> integerOf(std::string_view token) {
    long value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size()) {
        return std::nullopt;
    }
    return value;
}

// The cleartext part: after a PFB segment header when there is one, up to the stream's Length1 and "eexec".
std::string_view cleartextOf(std::string_view program, std::size_t cleartextLength) {
    // A PFB segment header is a 0x80 marker, segment type 1, and a 4-byte little-endian length.
    // Bytes 10 00 00 00 give 16. substr clamps a length larger than the data.
    if (program.size() >= 6 && static_cast<unsigned char>(program[0]) == 0x80 && program[1] == 1) {
        const uint32_t length = uint32_t(static_cast<unsigned char>(program[2])) |
                                uint32_t(static_cast<unsigned char>(program[3])) << 8 |
                                uint32_t(static_cast<unsigned char>(program[4])) << 16 |
                                uint32_t(static_cast<unsigned char>(program[5])) << 24;
        program = program.substr(6, length);
    } else if (cleartextLength > 0 && cleartextLength < program.size()) {
        program = program.substr(0, cleartextLength);
    }
    program = program.substr(0, kMaxType1Cleartext);
    // Everything from "eexec" on is encrypted, so it is cut off before tokenizing.
    const std::size_t eexec = program.find("eexec");
    return eexec == std::string_view::npos ? program : program.substr(0, eexec);
}

// ---- CFF ---------------------------------------------------------------------------------------------------------

// The CFF standard strings that name glyphs of text fonts (SIDs 0 to 228), in SID order.
constexpr const char* kStandardStrings =
    ".notdef space exclam quotedbl numbersign dollar percent ampersand quoteright parenleft parenright asterisk plus "
    "comma hyphen period slash zero one two three four five six seven eight nine colon semicolon less equal greater "
    "question at A B C D E F G H I J K L M N O P Q R S T U V W X Y Z bracketleft backslash bracketright asciicircum "
    "underscore quoteleft a b c d e f g h i j k l m n o p q r s t u v w x y z braceleft bar braceright asciitilde "
    "exclamdown cent sterling fraction yen florin section currency quotesingle quotedblleft guillemotleft "
    "guilsinglleft guilsinglright fi fl endash dagger daggerdbl periodcentered paragraph bullet quotesinglbase "
    "quotedblbase quotedblright guillemotright ellipsis perthousand questiondown grave acute circumflex tilde macron "
    "breve dotaccent dieresis ring cedilla hungarumlaut ogonek caron emdash AE ordfeminine Lslash Oslash OE "
    "ordmasculine ae dotlessi lslash oslash oe germandbls onesuperior logicalnot mu trademark Eth onehalf plusminus "
    "Thorn onequarter divide brokenbar degree thorn threequarters twosuperior registered minus eth multiply "
    "threesuperior copyright Aacute Acircumflex Adieresis Agrave Aring Atilde Ccedilla Eacute Ecircumflex Edieresis "
    "Egrave Iacute Icircumflex Idieresis Igrave Ntilde Oacute Ocircumflex Odieresis Ograve Otilde Scaron Uacute "
    "Ucircumflex Udieresis Ugrave Yacute Ydieresis Zcaron aacute acircumflex adieresis agrave aring atilde ccedilla "
    "eacute ecircumflex edieresis egrave iacute icircumflex idieresis igrave ntilde oacute ocircumflex odieresis "
    "ograve otilde scaron uacute ucircumflex udieresis ugrave yacute ydieresis zcaron";
// The expert set's strings above that carry text of their own: the f ligatures.
constexpr uint16_t kFirstExpertLigature = 266;  // ff, ffi, ffl
// SIDs at or above this count index the font's own String INDEX, at sid - 391.
constexpr uint16_t kStandardStringCount = 391;

// Split once into 229 views into the string literal. The literal has static storage, so the views
// stay valid, and SID n is entry n, with SID 1 being "space".
const std::vector<std::string_view>& standardStrings() {
    static const std::vector<std::string_view> strings = [] {
        std::vector<std::string_view> list;
        std::string_view all(kStandardStrings);
        while (!all.empty()) {
            const std::size_t space = all.find(' ');
            list.push_back(all.substr(0, space));
            all = space == std::string_view::npos ? std::string_view() : all.substr(space + 1);
        }
        return list;
    }();
    return strings;
}

// Reads within the program only; every read past its end fails.
class Bytes {
public:
    explicit Bytes(std::string_view data) : m_data(data) {}

    std::size_t size() const { return m_data.size(); }
    // The value is read big-endian from 1 to 4 bytes. The bound is written as size - at < length
    // so that at + length cannot overflow.
    std::optional<uint32_t> card(std::size_t at, int length) const {
        if (length < 1 || length > 4 || at > m_data.size() || m_data.size() - at < std::size_t(length)) {
            return std::nullopt;
        }
        uint32_t value = 0;
        for (int i = 0; i < length; ++i) {
            value = (value << 8) | static_cast<unsigned char>(m_data[at + std::size_t(i)]);
        }
        return value;
    }
    // An out-of-range slice comes back empty, the same as a valid zero-length one. Index::item
    // tells them apart by comparing the size.
    std::string_view slice(std::size_t at, std::size_t length) const {
        if (at > m_data.size() || m_data.size() - at < length) {
            return {};
        }
        return m_data.substr(at, length);
    }

private:
    std::string_view m_data;
};

// An INDEX: a count, an offset size, count + 1 offsets, then the data the offsets point into.
struct Index {
    uint32_t count = 0;
    int offSize = 0;
    std::size_t offsetsAt = 0;
    // Example: an INDEX at 4 with count 2 and offSize 1 has offsets at 7..9 and offsetsEnd 10, so
    // dataBase is 9 and offset 1 is byte 10.
    std::size_t dataBase = 0;  // offsets count from 1 at this position + 1
    std::size_t end = 0;       // the first byte after the INDEX

    // Item i spans offsets i to i + 1. An offset below 1, a decreasing pair, or data running past
    // the program fails.
    std::optional<std::string_view> item(const Bytes& bytes, uint32_t index) const {
        if (index >= count) {
            return std::nullopt;
        }
        const std::optional<uint32_t> start =
            bytes.card(offsetsAt + std::size_t(index) * std::size_t(offSize), offSize);
        const std::optional<uint32_t> stop =
            bytes.card(offsetsAt + std::size_t(index + 1) * std::size_t(offSize), offSize);
        if (!start || !stop || *start < 1 || *stop < *start) {
            return std::nullopt;
        }
        const std::string_view data = bytes.slice(dataBase + *start, *stop - *start);
        if (data.size() != *stop - *start) {
            return std::nullopt;
        }
        return data;
    }
};

// The INDEXes of a CFF program follow each other, so `end` is where the next one starts.
std::optional<Index> readIndex(const Bytes& bytes, std::size_t at) {
    const std::optional<uint32_t> count = bytes.card(at, 2);
    if (!count) {
        return std::nullopt;
    }
    Index index;
    index.count = *count;
    // An empty INDEX is only its 2-byte count, with no offset size or offsets.
    if (*count == 0) {
        index.end = at + 2;
        return index;
    }
    const std::optional<uint32_t> offSize = bytes.card(at + 2, 1);
    if (!offSize || *offSize < 1 || *offSize > 4) {
        return std::nullopt;
    }
    index.offSize = int(*offSize);
    index.offsetsAt = at + 3;
    const std::size_t offsetsEnd = index.offsetsAt + (std::size_t(*count) + 1) * std::size_t(*offSize);
    // The last offset gives the data length plus 1, which fixes `end`. An INDEX whose data would
    // run past the program is refused.
    const std::optional<uint32_t> last = bytes.card(offsetsEnd - std::size_t(*offSize), index.offSize);
    if (!last || *last < 1) {
        return std::nullopt;
    }
    index.dataBase = offsetsEnd - 1;
    index.end = index.dataBase + *last;
    if (index.end > bytes.size()) {
        return std::nullopt;
    }
    return index;
}

// The entries of the Top DICT the encoding needs.
struct TopDict {
    // The defaults stand for an absent key: charset 0 is ISOAdobe, encoding 0 is Standard, and
    // charStrings -1 means no CharStrings offset was given.
    long charset = 0;
    long encoding = 0;
    long charStrings = -1;
    bool cidKeyed = false;
};

std::optional<TopDict> readTopDict(std::string_view dict) {
    TopDict top;
    std::vector<double> operands;
    std::size_t at = 0;
    const auto byteAt = [&dict](std::size_t i) { return static_cast<unsigned char>(dict[i]); };
    while (at < dict.size()) {
        const unsigned b0 = byteAt(at);
        // Bytes 0..21 are operators, with 12 as an escape to a second byte, so "12 30" becomes
        // 1230, the CID-keying operator. Each operator used here takes the last operand, and the
        // operand stack is cleared after any operator.
        if (b0 <= 21) {
            unsigned op = b0;
            ++at;
            if (b0 == 12) {
                if (at >= dict.size()) {
                    return std::nullopt;
                }
                op = 1200 + byteAt(at++);
            }
            const long value = operands.empty() ? 0 : long(operands.back());
            if (op == 15) {
                top.charset = value;
            } else if (op == 16) {
                top.encoding = value;
            } else if (op == 17) {
                top.charStrings = value;
            } else if (op == 1230) {
                top.cidKeyed = true;
            }
            operands.clear();
            continue;
        }
        double value = 0;
        if (b0 >= 32 && b0 <= 246) {
            // One byte encodes -107..107. Example: 139 gives 0.
            value = int(b0) - 139;
            at += 1;
        } else if (b0 >= 247 && b0 <= 254) {
            if (at + 1 >= dict.size()) {
                return std::nullopt;
            }
            const int b1 = byteAt(at + 1);
            // Two bytes encode ±108..1131. Example: 247 0 gives 108, and 251 0 gives -108.
            value = b0 <= 250 ? (int(b0) - 247) * 256 + b1 + 108 : -(int(b0) - 251) * 256 - b1 - 108;
            at += 2;
        } else if (b0 == 28 || b0 == 29) {
            const std::size_t length = b0 == 28 ? 2 : 4;
            if (dict.size() - at - 1 < length) {
                return std::nullopt;
            }
            uint32_t raw = 0;
            for (std::size_t i = 0; i < length; ++i) {
                raw = (raw << 8) | byteAt(at + 1 + i);
            }
            // 28 takes a 2-byte and 29 a 4-byte signed big-endian integer. The size check cannot
            // underflow, since at < dict.size().
            value = b0 == 28 ? double(int16_t(raw)) : double(int32_t(raw));
            at += 1 + length;
        } else if (b0 == 30) {
            // A real number in nibbles up to the nibble 0xF: no offset is real, so only its end is needed.
            ++at;
            // The scan stops at the byte whose high or low nibble is 0xF, and the ++at after the
            // loop steps past it. The real's value stays 0.
            while (at < dict.size() && (byteAt(at) & 0x0F) != 0x0F && (byteAt(at) & 0xF0) != 0xF0) {
                ++at;
            }
            ++at;
        } else {
            // Bytes 22..27, 31 and 255 are reserved, so the whole dict is refused.
            return std::nullopt;  // reserved
        }
        // Operands beyond 48 are dropped, which bounds memory for malformed dicts.
        if (operands.size() < 48) {
            operands.push_back(value);
        }
    }
    return top;
}

// The name of the glyph a SID names: a standard string, or one of the font's own strings.
std::string nameOfSid(uint32_t sid, const Bytes& bytes, const Index& strings) {
    // SIDs 0..228 are the standard strings. 266..268 are the f ligatures. The other SIDs below 391
    // give an empty name.
    const auto& standard = standardStrings();
    if (sid < standard.size()) {
        return std::string(standard[sid]);
    }
    if (sid >= kFirstExpertLigature && sid < kFirstExpertLigature + 3) {
        static const char* const ligatures[] = {"ff", "ffi", "ffl"};
        return ligatures[sid - kFirstExpertLigature];
    }
    if (sid < kStandardStringCount) {
        return {};
    }
    // A SID past the font's own strings also gives an empty name.
    return std::string(strings.item(bytes, sid - kStandardStringCount).value_or(std::string_view()));
}

// The SID of every glyph, by glyph number, from the charset; glyph 0 is ".notdef".
std::vector<uint16_t> readCharset(const Bytes& bytes, long offset, uint32_t glyphs) {
    // Glyphs the charset does not cover keep SID 0, which cffEncoding treats as having no name.
    std::vector<uint16_t> sids(glyphs, 0);
    if (offset == 0) {
        // ISOAdobe: glyph n is SID n.
        for (uint32_t gid = 0; gid < glyphs && gid <= 228; ++gid) {
            sids[gid] = uint16_t(gid);
        }
        return sids;
    }
    if (offset <= 2) {
        return sids;  // the expert charsets name no text glyphs the reader maps
    }
    std::size_t at = std::size_t(offset);
    const std::optional<uint32_t> format = bytes.card(at++, 1);
    if (!format) {
        return sids;
    }
    uint32_t gid = 1;
    if (*format == 0) {
        // Format 0 has one 2-byte SID per glyph, starting with glyph 1. Truncated data stops early
        // and keeps what was read.
        for (; gid < glyphs; ++gid, at += 2) {
            const std::optional<uint32_t> sid = bytes.card(at, 2);
            if (!sid) {
                break;
            }
            sids[gid] = uint16_t(*sid);
        }
    } else if (*format == 1 || *format == 2) {
        const int leftSize = *format == 1 ? 1 : 2;
        while (gid < glyphs) {
            const std::optional<uint32_t> first = bytes.card(at, 2);
            const std::optional<uint32_t> left = bytes.card(at + 2, leftSize);
            if (!first || !left) {
                break;
            }
            at += 2 + std::size_t(leftSize);
            // A range covers left + 1 glyphs. Example: first 5 and left 2 give glyphs 1..3 the
            // SIDs 5, 6 and 7.
            for (uint32_t i = 0; i <= *left && gid < glyphs; ++i, ++gid) {
                sids[gid] = uint16_t(std::min<uint32_t>(*first + i, 0xFFFF));
            }
        }
    }
    return sids;
}

}  // namespace

// `cleartextLength` is the stream's Length1; 0 means unknown.
std::optional<BuiltinEncoding> type1Encoding(std::string_view program, std::size_t cleartextLength) {
    const std::string_view text = cleartextOf(program, cleartextLength);
    Tokens tokens(text);
    // Find "/Encoding" as a name of its own.
    for (;;) {
        const std::optional<std::string_view> token = tokens.next();
        if (!token) {
            return std::nullopt;
        }
        // This must be the name "/Encoding" as a whole token, so "/EncodingX" does not match.
        if (*token == "/Encoding") {
            break;
        }
    }
    const std::optional<std::string_view> first = tokens.next();
    if (!first) {
        return std::nullopt;
    }
    BuiltinEncoding encoding;
    if (*first == "StandardEncoding") {
        encoding.standard = true;
        return encoding;
    }
    // Anything else must be the array size that precedes "array", as in "256 array".
    if (!integerOf(*first)) {
        return std::nullopt;
    }
    // "dup <code> /<name> put" fills the array until the "def" that stores it; a loop that fills it with ".notdef"
    // before stands inside braces.
    std::string_view window[3];
    // Inside braces, depth is above 0, so the usual "0 1 255 {1 index exch /.notdef put} for"
    // prefill is ignored. A "}" without a matching "{" cannot drive depth below 0.
    int depth = 0;
    bool named = false;
    while (const std::optional<std::string_view> token = tokens.next()) {
        if (*token == "{") {
            ++depth;
        } else if (*token == "}") {
            depth = std::max(0, depth - 1);
        } else if (depth == 0 && *token == "def") {
            // The first "def" outside braces ends the array, as in "readonly def".
            break;
        } else if (depth == 0 && *token == "put" && window[0] == "dup" && window[2].size() > 1 && window[2][0] == '/') {
            const std::optional<long> code = integerOf(window[1]);
            if (code && *code >= 0 && *code <= 255) {
                encoding.names[std::size_t(*code)] = std::string(window[2].substr(1));
                named = true;
            }
        }
        window[0] = window[1];
        window[1] = window[2];
        window[2] = *token;
    }
    // An array with no usable entries gives nullopt rather than an empty encoding.
    if (!named) {
        return std::nullopt;
    }
    return encoding;
}

std::optional<BuiltinEncoding> cffEncoding(std::string_view program) {
    const Bytes bytes(program);
    const std::optional<uint32_t> major = bytes.card(0, 1);
    const std::optional<uint32_t> headerSize = bytes.card(2, 1);
    // The header must have major version 1. Its size byte, at offset 2, says where the Name INDEX
    // starts.
    if (!major || *major != 1 || !headerSize || *headerSize < 4) {
        return std::nullopt;
    }
    const std::optional<Index> names = readIndex(bytes, *headerSize);
    const std::optional<Index> topDicts = names ? readIndex(bytes, names->end) : std::nullopt;
    // Each INDEX starts where the previous one ends, so one unreadable INDEX stops the whole
    // chain. Only the first Top DICT is used.
    const std::optional<Index> strings = topDicts ? readIndex(bytes, topDicts->end) : std::nullopt;
    if (!strings || topDicts->count < 1) {
        return std::nullopt;
    }
    const std::optional<std::string_view> topData = topDicts->item(bytes, 0);
    const std::optional<TopDict> top = topData ? readTopDict(*topData) : std::nullopt;
    // CID-keyed fonts have no byte encoding to read. A missing or out-of-range CharStrings offset
    // also gives nullopt.
    if (!top || top->cidKeyed || top->charStrings <= 0 || top->charStrings >= long(bytes.size())) {
        return std::nullopt;
    }
    BuiltinEncoding encoding;
    if (top->encoding == 0) {
        encoding.standard = true;
        return encoding;
    }
    if (top->encoding == 1 || top->encoding < 0 || top->encoding >= long(bytes.size())) {
        return std::nullopt;  // the expert encoding names no text glyphs of its own
    }
    // The CharStrings count is the number of glyphs, which the charset needs.
    const std::optional<Index> charStrings = readIndex(bytes, std::size_t(top->charStrings));
    if (!charStrings || top->charset < 0 || top->charset >= long(bytes.size())) {
        return std::nullopt;
    }
    const std::vector<uint16_t> sids = readCharset(bytes, top->charset, charStrings->count);
    const auto glyphName = [&](uint32_t gid) {
        // Glyphs outside the charset, or with SID 0, get an empty name.
        return gid < sids.size() && sids[gid] != 0 ? nameOfSid(sids[gid], bytes, *strings) : std::string();
    };

    std::size_t at = std::size_t(top->encoding);
    const std::optional<uint32_t> format = bytes.card(at++, 1);
    if (!format) {
        return std::nullopt;
    }
    // The low 7 bits of the format byte select the layout, and the high bit flags supplements.
    if ((*format & 0x7F) == 0) {
        const uint32_t codes = bytes.card(at++, 1).value_or(0);
        for (uint32_t i = 0; i < codes; ++i) {
            const std::optional<uint32_t> code = bytes.card(at++, 1);
            if (!code) {
                return std::nullopt;
            }
            // Format 0 lists one code per glyph in glyph order, starting at glyph 1. A truncated
            // list makes the whole encoding fail.
            encoding.names[*code] = glyphName(i + 1);
        }
    } else if ((*format & 0x7F) == 1) {
        const uint32_t ranges = bytes.card(at++, 1).value_or(0);
        uint32_t gid = 1;
        for (uint32_t i = 0; i < ranges; ++i, at += 2) {
            const std::optional<uint32_t> first = bytes.card(at, 1);
            const std::optional<uint32_t> left = bytes.card(at + 1, 1);
            if (!first || !left) {
                return std::nullopt;
            }
            // A range gives consecutive codes to consecutive glyphs. Example: first 65 and left 2
            // give codes 65, 66 and 67 to glyphs 1, 2 and 3. Codes past 255 are skipped but still
            // use up glyph numbers.
            for (uint32_t code = *first; code <= *first + *left && code < 256; ++code, ++gid) {
                encoding.names[code] = glyphName(gid);
            }
        }
    } else {
        return std::nullopt;
    }
    if (*format & 0x80) {
        // Supplements: further codes for glyphs that already have one, named by SID.
        const uint32_t supplements = bytes.card(at++, 1).value_or(0);
        for (uint32_t i = 0; i < supplements; ++i, at += 3) {
            const std::optional<uint32_t> code = bytes.card(at, 1);
            const std::optional<uint32_t> sid = bytes.card(at + 1, 2);
            if (!code || !sid) {
                break;
            }
            // A supplement names its glyph by SID directly, not through the charset. Truncated
            // supplements stop early and keep the entries read so far.
            encoding.names[*code] = nameOfSid(*sid, bytes, *strings);
        }
    }
    return encoding;
}

std::optional<BuiltinEncoding> openTypeEncoding(std::string_view program) {
    const Bytes bytes(program);
    // numTables sits at offset 4. Table records start at 12 and are 16 bytes each: tag, checksum,
    // offset and length.
    const std::optional<uint32_t> tables = bytes.card(4, 2);
    if (!tables) {
        return std::nullopt;
    }
    for (uint32_t i = 0; i < *tables; ++i) {
        const std::size_t record = 12 + std::size_t(i) * 16;
        const std::string_view tag = bytes.slice(record, 4);
        const std::optional<uint32_t> offset = bytes.card(record + 8, 4);
        const std::optional<uint32_t> length = bytes.card(record + 12, 4);
        if (tag.size() != 4 || !offset || !length) {
            return std::nullopt;
        }
        // Only the "CFF " table is looked for, so a font without one, such as a TrueType outline
        // font, gives nullopt. A table that lies outside the data slices to empty and is refused.
        if (tag == "CFF ") {
            const std::string_view table = bytes.slice(*offset, *length);
            return table.empty() ? std::nullopt : cffEncoding(table);
        }
    }
    return std::nullopt;
}

}  // namespace qvpdf::fontprogram
