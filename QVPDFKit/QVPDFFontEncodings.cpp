/*
 * Turns the byte codes of simple fonts, and the glyph names that replace them, into Unicode text.
 * `character` answers the printable lower half directly and looks the upper half up in the table
 * of the chosen base encoding. `textForGlyphName` drops a "." suffix, splits the name at "_", and
 * resolves each part through `appendComponent`. That helper tries the hash from `glyphNames`
 * first, then the "uni" and "u" hex forms. The only shared state is that function-local hash,
 * built once on first use from the three name tables.
 */
#include "QVPDFKit/QVPDFFontEncodings.h"

#include <QHash>

#include <array>
#include <charconv>
#include <utility>

namespace qvpdf::encodings {

namespace {

// The upper halves (0x80..0xFF) of the byte encodings; 0 marks an unused code.
constexpr std::array<char16_t, 128> kWinAnsiUpper = {
    0x20AC,
    0,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0,
    0x017D,
    0,
    0,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0,
    0x017E,
    0x0178,
    // 0xA0..0xFF are the Latin-1 characters of the same numbers.
    0x00A0,
    0x00A1,
    0x00A2,
    0x00A3,
    0x00A4,
    0x00A5,
    0x00A6,
    0x00A7,
    0x00A8,
    0x00A9,
    0x00AA,
    0x00AB,
    0x00AC,
    0x00AD,
    0x00AE,
    0x00AF,
    0x00B0,
    0x00B1,
    0x00B2,
    0x00B3,
    0x00B4,
    0x00B5,
    0x00B6,
    0x00B7,
    0x00B8,
    0x00B9,
    0x00BA,
    0x00BB,
    0x00BC,
    0x00BD,
    0x00BE,
    0x00BF,
    0x00C0,
    0x00C1,
    0x00C2,
    0x00C3,
    0x00C4,
    0x00C5,
    0x00C6,
    0x00C7,
    0x00C8,
    0x00C9,
    0x00CA,
    0x00CB,
    0x00CC,
    0x00CD,
    0x00CE,
    0x00CF,
    0x00D0,
    0x00D1,
    0x00D2,
    0x00D3,
    0x00D4,
    0x00D5,
    0x00D6,
    0x00D7,
    0x00D8,
    0x00D9,
    0x00DA,
    0x00DB,
    0x00DC,
    0x00DD,
    0x00DE,
    0x00DF,
    0x00E0,
    0x00E1,
    0x00E2,
    0x00E3,
    0x00E4,
    0x00E5,
    0x00E6,
    0x00E7,
    0x00E8,
    0x00E9,
    0x00EA,
    0x00EB,
    0x00EC,
    0x00ED,
    0x00EE,
    0x00EF,
    0x00F0,
    0x00F1,
    0x00F2,
    0x00F3,
    0x00F4,
    0x00F5,
    0x00F6,
    0x00F7,
    0x00F8,
    0x00F9,
    0x00FA,
    0x00FB,
    0x00FC,
    0x00FD,
    0x00FE,
    0x00FF,
};

// Indexed by code - 0x80 like kWinAnsiUpper, so it must hold exactly 128 entries, and 0 again
// marks the unused code.
constexpr std::array<char16_t, 128> kMacRomanUpper = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0,      0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// The standard Latin encoding of Type 1 fonts above 0x7F, used for a simple font that names no encoding.
constexpr std::pair<unsigned char, char16_t> kStandardUpper[] = {
    {0xA1, 0x00A1}, {0xA2, 0x00A2}, {0xA3, 0x00A3}, {0xA4, 0x2044}, {0xA5, 0x00A5}, {0xA6, 0x0192}, {0xA7, 0x00A7},
    {0xA8, 0x00A4}, {0xA9, 0x0027}, {0xAA, 0x201C}, {0xAB, 0x00AB}, {0xAC, 0x2039}, {0xAD, 0x203A}, {0xAE, 0xFB01},
    {0xAF, 0xFB02}, {0xB1, 0x2013}, {0xB2, 0x2020}, {0xB3, 0x2021}, {0xB4, 0x00B7}, {0xB6, 0x00B6}, {0xB7, 0x2022},
    {0xB8, 0x201A}, {0xB9, 0x201E}, {0xBA, 0x201D}, {0xBB, 0x00BB}, {0xBC, 0x2026}, {0xBD, 0x2030}, {0xBF, 0x00BF},
    {0xC1, 0x0060}, {0xC2, 0x00B4}, {0xC3, 0x02C6}, {0xC4, 0x02DC}, {0xC5, 0x00AF}, {0xC6, 0x02D8}, {0xC7, 0x02D9},
    {0xC8, 0x00A8}, {0xCA, 0x02DA}, {0xCB, 0x00B8}, {0xCD, 0x02DD}, {0xCE, 0x02DB}, {0xCF, 0x02C7}, {0xD0, 0x2014},
    {0xE1, 0x00C6}, {0xE3, 0x00AA}, {0xE8, 0x0141}, {0xE9, 0x00D8}, {0xEA, 0x0152}, {0xEB, 0x00BA}, {0xF1, 0x00E6},
    {0xF5, 0x0131}, {0xF8, 0x0142}, {0xF9, 0x00F8}, {0xFA, 0x0153}, {0xFB, 0x00DF},
};

// Glyph names of printable ASCII (0x20..0x7E) and of Latin-1 (0xA0..0xFF), in code order.
constexpr const char* kAsciiNames[95] = {
    "space",       "exclam",
    "quotedbl",    "numbersign",
    "dollar",      "percent",
    "ampersand",   "quotesingle",
    "parenleft",   "parenright",
    "asterisk",    "plus",
    "comma",       "hyphen",
    "period",      "slash",
    "zero",        "one",
    "two",         "three",
    "four",        "five",
    "six",         "seven",
    "eight",       "nine",
    "colon",       "semicolon",
    "less",        "equal",
    "greater",     "question",
    "at",          "A",
    "B",           "C",
    "D",           "E",
    "F",           "G",
    "H",           "I",
    "J",           "K",
    "L",           "M",
    "N",           "O",
    "P",           "Q",
    "R",           "S",
    "T",           "U",
    "V",           "W",
    "X",           "Y",
    "Z",           "bracketleft",
    "backslash",   "bracketright",
    "asciicircum", "underscore",
    "grave",       "a",
    "b",           "c",
    "d",           "e",
    "f",           "g",
    "h",           "i",
    "j",           "k",
    "l",           "m",
    "n",           "o",
    "p",           "q",
    "r",           "s",
    "t",           "u",
    "v",           "w",
    "x",           "y",
    "z",           "braceleft",
    "bar",         "braceright",
    "asciitilde",
};

// Entry i names code 0xA0 + i; glyphNames relies on exactly 96 entries here and 95 in kAsciiNames.
constexpr const char* kLatin1Names[96] = {
    "nbspace",     "exclamdown",  "cent",           "sterling",     "currency",      "yen",           "brokenbar",
    "section",     "dieresis",    "copyright",      "ordfeminine",  "guillemotleft", "logicalnot",    "sfthyphen",
    "registered",  "macron",      "degree",         "plusminus",    "twosuperior",   "threesuperior", "acute",
    "mu",          "paragraph",   "periodcentered", "cedilla",      "onesuperior",   "ordmasculine",  "guillemotright",
    "onequarter",  "onehalf",     "threequarters",  "questiondown", "Agrave",        "Aacute",        "Acircumflex",
    "Atilde",      "Adieresis",   "Aring",          "AE",           "Ccedilla",      "Egrave",        "Eacute",
    "Ecircumflex", "Edieresis",   "Igrave",         "Iacute",       "Icircumflex",   "Idieresis",     "Eth",
    "Ntilde",      "Ograve",      "Oacute",         "Ocircumflex",  "Otilde",        "Odieresis",     "multiply",
    "Oslash",      "Ugrave",      "Uacute",         "Ucircumflex",  "Udieresis",     "Yacute",        "Thorn",
    "germandbls",  "agrave",      "aacute",         "acircumflex",  "atilde",        "adieresis",     "aring",
    "ae",          "ccedilla",    "egrave",         "eacute",       "ecircumflex",   "edieresis",     "igrave",
    "iacute",      "icircumflex", "idieresis",      "eth",          "ntilde",        "ograve",        "oacute",
    "ocircumflex", "otilde",      "odieresis",      "divide",       "oslash",        "ugrave",        "uacute",
    "ucircumflex", "udieresis",   "yacute",         "thorn",        "ydieresis",
};

// One entry of kOtherNames; `character` is a full code point, which appendCharacter can write
// beyond the 16-bit range.
struct NamedCharacter {
    const char* name;
    char32_t character;
};

// Names beyond ASCII and Latin-1 that Latin text fonts use.
constexpr NamedCharacter kOtherNames[] = {
    {"Euro", 0x20AC},
    {"quotesinglbase", 0x201A},
    {"florin", 0x0192},
    {"quotedblbase", 0x201E},
    {"ellipsis", 0x2026},
    {"dagger", 0x2020},
    {"daggerdbl", 0x2021},
    {"circumflex", 0x02C6},
    {"perthousand", 0x2030},
    {"Scaron", 0x0160},
    {"guilsinglleft", 0x2039},
    {"OE", 0x0152},
    {"Zcaron", 0x017D},
    {"quoteleft", 0x2018},
    {"quoteright", 0x2019},
    {"quotedblleft", 0x201C},
    {"quotedblright", 0x201D},
    {"bullet", 0x2022},
    {"endash", 0x2013},
    {"emdash", 0x2014},
    {"tilde", 0x02DC},
    {"trademark", 0x2122},
    {"scaron", 0x0161},
    {"guilsinglright", 0x203A},
    {"oe", 0x0153},
    {"zcaron", 0x017E},
    {"Ydieresis", 0x0178},
    {"ff", 0xFB00},
    {"fi", 0xFB01},
    {"fl", 0xFB02},
    {"ffi", 0xFB03},
    {"ffl", 0xFB04},
    {"dotlessi", 0x0131},
    {"Lslash", 0x0141},
    {"lslash", 0x0142},
    {"fraction", 0x2044},
    {"minus", 0x2212},
    {"breve", 0x02D8},
    {"dotaccent", 0x02D9},
    {"ring", 0x02DA},
    {"hungarumlaut", 0x02DD},
    {"ogonek", 0x02DB},
    {"caron", 0x02C7},
    {"nonbreakingspace", 0x00A0},
    {"Delta", 0x2206},
    {"Omega", 0x2126},
    {"pi", 0x03C0},
    {"notequal", 0x2260},
    {"infinity", 0x221E},
    {"lessequal", 0x2264},
    {"greaterequal", 0x2265},
    {"partialdiff", 0x2202},
    {"summation", 0x2211},
    {"product", 0x220F},
    {"integral", 0x222B},
    {"radical", 0x221A},
    {"approxequal", 0x2248},
    {"lozenge", 0x25CA},
    {"Idotaccent", 0x0130},
    {"Gbreve", 0x011E},
    {"gbreve", 0x011F},
    {"Scedilla", 0x015E},
    {"scedilla", 0x015F},
    {"Ccaron", 0x010C},
    {"ccaron", 0x010D},
    {"Ecaron", 0x011A},
    {"ecaron", 0x011B},
    {"Rcaron", 0x0158},
    {"rcaron", 0x0159},
    {"Uring", 0x016E},
    {"uring", 0x016F},
    {"Nacute", 0x0143},
    {"nacute", 0x0144},
    {"Sacute", 0x015A},
    {"sacute", 0x015B},
    {"Zacute", 0x0179},
    {"zacute", 0x017A},
    {"Zdotaccent", 0x017B},
    {"zdotaccent", 0x017C},
    {"Aogonek", 0x0104},
    {"aogonek", 0x0105},
    {"Eogonek", 0x0118},
    {"eogonek", 0x0119},
    {"Cacute", 0x0106},
    {"cacute", 0x0107},
    {"Odblacute", 0x0150},
    {"odblacute", 0x0151},
    {"Udblacute", 0x0170},
    {"udblacute", 0x0171},
    // The Greek letters and the other glyphs of TeX's text and math fonts, which name them in their own encodings.
    {"dotlessj", 0x0237},
    {"Alpha", 0x0391},
    {"Beta", 0x0392},
    {"Gamma", 0x0393},
    {"Epsilon", 0x0395},
    {"Zeta", 0x0396},
    {"Eta", 0x0397},
    {"Theta", 0x0398},
    {"Iota", 0x0399},
    {"Kappa", 0x039A},
    {"Lambda", 0x039B},
    {"Mu", 0x039C},
    {"Nu", 0x039D},
    {"Xi", 0x039E},
    {"Omicron", 0x039F},
    {"Pi", 0x03A0},
    {"Rho", 0x03A1},
    {"Sigma", 0x03A3},
    {"Tau", 0x03A4},
    {"Upsilon", 0x03A5},
    {"Phi", 0x03A6},
    {"Chi", 0x03A7},
    {"Psi", 0x03A8},
    {"alpha", 0x03B1},
    {"beta", 0x03B2},
    {"gamma", 0x03B3},
    {"delta", 0x03B4},
    {"epsilon", 0x03B5},
    {"zeta", 0x03B6},
    {"eta", 0x03B7},
    {"theta", 0x03B8},
    {"iota", 0x03B9},
    {"kappa", 0x03BA},
    {"lambda", 0x03BB},
    {"nu", 0x03BD},
    {"xi", 0x03BE},
    {"omicron", 0x03BF},
    {"rho", 0x03C1},
    {"sigma1", 0x03C2},
    {"sigma", 0x03C3},
    {"tau", 0x03C4},
    {"upsilon", 0x03C5},
    {"phi", 0x03C6},
    {"chi", 0x03C7},
    {"psi", 0x03C8},
    {"omega", 0x03C9},
    {"theta1", 0x03D1},
    {"phi1", 0x03D5},
    {"pi1", 0x03D6},
    {"omega1", 0x03D6},
    {"rho1", 0x03F1},
    {"epsilon1", 0x03F5},
};

// Built once, on the first call, by the function-local static initializer and shared read-only
// afterwards. A name that appears in more than one table keeps the value inserted last, because
// QHash::insert replaces the existing value.
const QHash<QByteArray, char32_t>& glyphNames() {
    static const QHash<QByteArray, char32_t> names = [] {
        QHash<QByteArray, char32_t> table;
        // Entry i of kAsciiNames stands for code 0x20 + i, so "space" gives 0x20 and "asciitilde"
        // (i = 94) gives 0x7E.
        for (int i = 0; i < 95; ++i) {
            table.insert(QByteArray(kAsciiNames[i]), char32_t(0x20 + i));
        }
        for (int i = 0; i < 96; ++i) {
            table.insert(QByteArray(kLatin1Names[i]), char32_t(0xA0 + i));
        }
        for (const NamedCharacter& entry : kOtherNames) {
            table.insert(QByteArray(entry.name), entry.character);
        }
        return table;
    }();
    return names;
}

// Zero is rejected as well as the surrogate range and anything above 0x10FFFF, so "uni0000" and
// "uD800" are both unreadable.
bool isValidCharacter(unsigned long value) {
    return value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

// A character above 0xFFFF needs two UTF-16 units, which QString::fromUcs4 produces as a surrogate
// pair; anything else fits one QChar.
void appendCharacter(QString& text, char32_t character) {
    if (character > 0xFFFF) {
        const char32_t pair[] = {character};
        text.append(QString::fromUcs4(pair, 1));
    } else {
        text.append(QChar(char16_t(character)));
    }
}

// The whole view must be hex digits: an empty view, or one with a trailing non-digit such as
// "00G1", fails rather than yielding a partial value.
bool parseHex(std::string_view digits, unsigned long& value) {
    if (digits.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return error == std::errc() && end == digits.data() + digits.size();
}

// One component of a glyph name (no "_", no "."): appended to `text`; false when it is not readable.
bool appendComponent(std::string_view component, QString& text) {
    // A known name wins before any pattern is tried, so names such as "uring" or "uni" look-alikes
    // listed in the tables never reach the hex parsing below.
    const auto& names = glyphNames();
    const auto known = names.constFind(QByteArray(component.data(), qsizetype(component.size())));
    if (known != names.constEnd()) {
        appendCharacter(text, *known);
        return true;
    }
    // Once a component matches this shape, the branch always returns and never falls through. A
    // "uni" name of the wrong length, such as "uni004", reaches the "u" branch instead, where 'n'
    // is not a hex digit, so it fails. Example: "uni00410042" yields two characters, 0x41 and
    // 0x42.
    if (component.size() >= 7 && component.substr(0, 3) == "uni" && (component.size() - 3) % 4 == 0) {
        // "uni" followed by groups of four hex digits, one character each (surrogates not allowed).
        for (std::size_t at = 3; at < component.size(); at += 4) {
            unsigned long value = 0;
            if (!parseHex(component.substr(at, 4), value) || !isValidCharacter(value)) {
                return false;
            }
            appendCharacter(text, char32_t(value));
        }
        return true;
    }
    // "u" followed by 4 to 6 hex digits names one character. Example: "u1F600" parses to 0x1F600,
    // which appendCharacter writes as a surrogate pair.
    if (component.size() >= 5 && component.size() <= 7 && component[0] == 'u') {
        unsigned long value = 0;
        if (parseHex(component.substr(1), value) && isValidCharacter(value)) {
            appendCharacter(text, char32_t(value));
            return true;
        }
    }
    return false;
}

}  // namespace

// Base::None yields 0 for every code.
char32_t character(Base base, unsigned char code) {
    if (base == Base::None) {
        return 0;
    }
    // The lower half is the same in all bases except for two quote codes in Standard. Control
    // codes 0x00..0x1F and 0x7F have no character in any base.
    if (code < 0x80) {
        if (code < 0x20 || code == 0x7F) {
            return 0;
        }
        // Standard puts the curly quotes where ASCII has the straight ones: 0x27 becomes 0x2019
        // and 0x60 becomes 0x2018.
        if (base == Base::Standard && code == 0x27) {
            return 0x2019;
        }
        if (base == Base::Standard && code == 0x60) {
            return 0x2018;
        }
        return code;
    }
    // Code 0x80 reads index 0 and 0xFF reads index 127, so both 128-entry tables are always
    // indexed in range.
    const int index = code - 0x80;
    switch (base) {
        case Base::WinAnsi:
            return kWinAnsiUpper[std::size_t(index)];
        case Base::MacRoman:
            return kMacRomanUpper[std::size_t(index)];
        case Base::Standard:
            // kStandardUpper is sparse, so it is scanned linearly. A code absent from it, such as
            // 0xA0, gives 0.
            for (const auto& [standardCode, standardCharacter] : kStandardUpper) {
                if (standardCode == code) {
                    return standardCharacter;
                }
            }
            return 0;
        case Base::None:
            break;
    }
    return 0;
}

// Example: "f_f_i.alt" is cut to "f_f_i", which is read as three components, "f", "f" and "i", and
// yields three characters.
QString textForGlyphName(std::string_view name) {
    // Only the part before the first "." names the character ("a.sc" is a small capital a).
    const std::size_t dot = name.find('.');
    // The dot > 0 test keeps a name that starts with "." whole, so ".notdef" is not cut to an
    // empty name. It then fails lookup and yields empty text.
    if (dot != std::string_view::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    // Names longer than 128 bytes (after the suffix is removed) are refused outright.
    if (name.empty() || name.size() > 128) {
        return {};
    }
    QString text;
    std::size_t start = 0;
    // The loop runs one extra time when the last "_" sits at the end, so an empty final part is
    // seen. "f_" yields end == start == 2 and fails, as do a leading "_" and a doubled "__". A
    // single bad part discards everything appended so far.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('_', start), name.size());
        if (end == start || !appendComponent(name.substr(start, end - start), text)) {
            return {};
        }
        start = end + 1;
    }
    return text;
}

}  // namespace qvpdf::encodings
