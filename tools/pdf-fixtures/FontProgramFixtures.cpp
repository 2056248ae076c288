/*
 * Builds embedded font programs for the fixtures, each glyph drawn as one box. The outline helpers
 * turn a FixtureGlyph into a Type 1 or Type 2 charstring. type1Program wraps the Type 1
 * charstrings in a cleartext header, an eexec-encrypted private part and a trailer of zeros.
 * cffProgram lays out a bare CFF whose Top DICT uses fixed-size offset operands, so every offset
 * can be computed before the Top DICT is written. openTypeProgram then wraps that CFF as the
 * single table of an OpenType file, and texGlyphs supplies the glyph list both formats are usually
 * given.
 */
#include "tools/pdf-fixtures/FontProgramFixtures.h"

#include <cstdint>
#include <locale>
#include <map>
#include <sstream>

namespace pdffixtures {

namespace {

// ---- Glyph outlines ----------------------------------------------------------------------------------------------

// A charstring number: Type 1 and Type 2 share the encoding of the small integers the boxes need.
void appendNumber(std::string& out, int value) {
    // Worked values: 5 becomes byte 144; 400 becomes 248 then 36, since (400-108)=292 is 1*256+36;
    // -320 becomes 251 then 212. Box widths of 400 to 699 give sides of 320 to 619, so the
    // two-byte forms are the ones in use.
    if (value >= -107 && value <= 107) {
        out += char(value + 139);
    } else if (value >= 108 && value <= 1131) {
        out += char((value - 108) / 256 + 247);
        out += char((value - 108) % 256);
    } else if (value >= -1131 && value <= -108) {
        out += char((-value - 108) / 256 + 251);
        out += char((-value - 108) % 256);
    } else {
        out += char(28);  // Type 2 only; the boxes never need it
        out += char((value >> 8) & 0xFF);
        out += char(value & 0xFF);
    }
}

// Heights alternate with the code, so neighbouring glyphs draw visibly different boxes: 'A' (65)
// is 500 units tall and 'B' (66) is 700.
int boxHeight(int code) {
    return code % 3 == 0 ? 700 : 500;
}

// A box 40 units in from each side, as Type 1 draws it (hsbw sets the side bearing and width first).
std::string type1Outline(const FixtureGlyph& glyph) {
    // hsbw takes side bearing 0 and the advance width. The pen then moves to (40, 0) and draws the
    // bottom, the right side and the top, and closepath draws the left side. For width 400 the box
    // spans x 40 to 360. Space and .notdef keep only their width.
    std::string out;
    appendNumber(out, 0);
    appendNumber(out, glyph.width);
    out += char(13);  // hsbw
    if (glyph.name != "space" && glyph.name != ".notdef") {
        appendNumber(out, 40);
        appendNumber(out, 0);
        out += char(21);  // rmoveto
        appendNumber(out, glyph.width - 80);
        out += char(6);  // hlineto
        appendNumber(out, boxHeight(glyph.code));
        out += char(7);  // vlineto
        appendNumber(out, -(glyph.width - 80));
        out += char(6);
        out += char(9);  // closepath
    }
    out += char(14);  // endchar
    return out;
}

// The same box in Type 2: the width comes first, as an extra operand of the first operator.
std::string type2Outline(const FixtureGlyph& glyph) {
    // The width is the first operand of rmoveto, or of endchar for blank glyphs. Type 2 has no
    // closepath operator, because its subpaths close implicitly.
    std::string out;
    appendNumber(out, glyph.width);
    if (glyph.name != "space" && glyph.name != ".notdef") {
        appendNumber(out, 40);
        appendNumber(out, 0);
        out += char(21);  // rmoveto
        appendNumber(out, glyph.width - 80);
        out += char(6);  // hlineto
        appendNumber(out, boxHeight(glyph.code));
        out += char(7);  // vlineto
        appendNumber(out, -(glyph.width - 80));
        out += char(6);
    }
    out += char(14);  // endchar
    return out;
}

// The Type 1 encryption: eexec with key 55665, charstrings with 4330, each after four bytes of their own.
std::string encrypt(const std::string& plain, uint16_t key) {
    // Each cipher byte is the plain byte XOR the high byte of r, and r then advances from the
    // cipher byte. The four prefix bytes are zeros rather than random, so the output is
    // deterministic and always four bytes longer than `plain`.
    uint16_t r = key;
    std::string out;
    out.reserve(plain.size() + 4);
    const std::string prefixed = std::string(4, '\0') + plain;
    for (const char byte : prefixed) {
        const auto cipher = static_cast<unsigned char>(static_cast<unsigned char>(byte) ^ (r >> 8));
        r = uint16_t((cipher + r) * 52845u + 22719u);
        out += char(cipher);
    }
    return out;
}

// ---- CFF ---------------------------------------------------------------------------------------------------------

void appendCard(std::string& out, uint32_t value, int length) {
    // Writes `value` big-endian in `length` bytes; bits above that length are dropped.
    for (int i = length - 1; i >= 0; --i) {
        out += char((value >> (8 * i)) & 0xFF);
    }
}

// The INDEX has a 2-byte count, offSize fixed at 4, count+1 offsets starting at 1, then the data.
// For {"ab", "c"} the offsets are 1, 3 and 4 and the data is "abc". An empty INDEX is only its
// count of 0, two bytes.
std::string cffIndex(const std::vector<std::string>& items) {
    std::string out;
    appendCard(out, uint32_t(items.size()), 2);
    if (items.empty()) {
        return out;
    }
    out += char(4);
    uint32_t offset = 1;
    appendCard(out, offset, 4);
    for (const std::string& item : items) {
        offset += uint32_t(item.size());
        appendCard(out, offset, 4);
    }
    for (const std::string& item : items) {
        out += item;
    }
    return out;
}

// An operand of fixed size, so that offsets can be written before they are known.
void appendLongOperand(std::string& out, uint32_t value) {
    // Operator 29 followed by four bytes makes each such operand five bytes long, whatever the
    // value. This is what keeps the Top DICT size constant.
    out += char(29);
    appendCard(out, value, 4);
}

// The standard strings the fixture's glyphs use; every other name is a string of the font's own.
int standardSid(const std::string& name) {
    // Names absent from this table and the rules below get -1, which makes sidOf give them a
    // string of the font's own. For example, "B" maps to 35 and "seven" to 24.
    static const std::map<std::string, int> sids = {{".notdef", 0}, {"space", 1}, {"comma", 13}, {"hyphen", 14},
                                                    {"period", 15}, {"fi", 109},  {"fl", 110},   {"dotlessi", 145},
                                                    {"ff", 266},    {"ffi", 267}, {"ffl", 268}};
    const auto known = sids.find(name);
    if (known != sids.end()) {
        return known->second;
    }
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') {
        return 34 + (name[0] - 'A');
    }
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
        return 66 + (name[0] - 'a');
    }
    static const char* const digits[] = {"zero", "one", "two",   "three", "four",
                                         "five", "six", "seven", "eight", "nine"};
    for (int d = 0; d < 10; ++d) {
        if (name == digits[d]) {
            return 17 + d;
        }
    }
    return -1;
}

}  // namespace

const std::vector<FixtureGlyph>& texGlyphs() {
    // The list is built once, on first call, by the function-local static. Widths are 250 for
    // space and 400 + (code*37)%300 otherwise, so 'A' (65) gets 400 + 2405%300 = 405. Codes rise
    // through the list: 0–17, 32, 44–46, 48–57, 65–90, 97–122 and 0xA1–0xB8, 108 glyphs in all.
    static const std::vector<FixtureGlyph> glyphs = [] {
        std::vector<FixtureGlyph> list;
        const auto add = [&list](int code, const std::string& name) {
            list.push_back({code, name, code == 32 ? 250 : 400 + (code * 37) % 300});
        };
        const char* const low[] = {"Gamma", "Delta", "Theta", "Lambda", "Xi", "Pi",  "Sigma", "Upsilon",  "Phi",
                                   "Psi",   "Omega", "ff",    "fi",     "fl", "ffi", "ffl",   "dotlessi", "dotlessj"};
        for (int code = 0; code < 18; ++code) {
            add(code, low[code]);
        }
        add(32, "space");
        add(44, "comma");
        add(45, "hyphen");
        add(46, "period");
        static const char* const digits[] = {"zero", "one", "two",   "three", "four",
                                             "five", "six", "seven", "eight", "nine"};
        for (int d = 0; d < 10; ++d) {
            add(48 + d, digits[d]);
        }
        for (int letter = 0; letter < 26; ++letter) {
            add('A' + letter, std::string(1, char('A' + letter)));
        }
        for (int letter = 0; letter < 26; ++letter) {
            add('a' + letter, std::string(1, char('a' + letter)));
        }
        const char* const greek[] = {"alpha", "beta",  "gamma",  "delta",   "epsilon1", "zeta", "eta",     "theta",
                                     "iota",  "kappa", "lambda", "mu",      "nu",       "xi",   "omicron", "pi",
                                     "rho",   "sigma", "tau",    "upsilon", "phi",      "chi",  "psi",     "omega"};
        for (int i = 0; i < 24; ++i) {
            add(0xA1 + i, greek[i]);
        }
        return list;
    }();
    return glyphs;
}

int texGlyphWidth(int code) {
    // This is a linear search; a code not in the list yields 0.
    for (const FixtureGlyph& glyph : texGlyphs()) {
        if (glyph.code == code) {
            return glyph.width;
        }
    }
    return 0;
}

Type1Program type1Program(const std::string& fontName, const std::vector<FixtureGlyph>& glyphs, bool standardEncoding) {
    std::ostringstream clear;
    // The classic locale keeps numbers such as glyph codes free of grouping separators.
    clear.imbue(std::locale::classic());
    clear << "%!PS-AdobeFont-1.0: " << fontName << " 001.000\n"
          << "11 dict begin\n"
          << "/FontInfo 3 dict dup begin\n/version (001.000) readonly def\n/FullName (" << fontName
          << ") readonly def\n/FamilyName (" << fontName << ") readonly def\nend readonly def\n"
          << "/FontName /" << fontName << " def\n/PaintType 0 def\n/FontType 1 def\n"
          << "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 -250 1000 750} readonly def\n";
    if (standardEncoding) {
        clear << "/Encoding StandardEncoding def\n";
    } else {
        // Every slot is first set to /.notdef, and then each glyph's code is set to its name.
        clear << "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n";
        for (const FixtureGlyph& glyph : glyphs) {
            clear << "dup " << glyph.code << " /" << glyph.name << " put\n";
        }
        clear << "readonly def\n";
    }
    // The cleartext ends with this newline, and length1 counts through it.
    clear << "currentdict end\ncurrentfile eexec\n";

    constexpr uint16_t kCharstringKey = 4330;
    std::string priv =
        "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
        "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n/BlueValues [] def\n"
        "/MinFeature {16 16} def\n/password 5839 def\n";
    // Subr 0 is a bare "return", encrypted under the charstring key like the outlines.
    const std::string subr = encrypt(std::string(1, char(11)), kCharstringKey);  // return
    priv += "/Subrs 1 array\ndup 0 " + std::to_string(subr.size()) + " RD " + subr + " NP\nND\n";
    // The dictionary holds one slot per glyph plus .notdef.
    priv += "2 index /CharStrings " + std::to_string(glyphs.size() + 1) + " dict dup begin\n";
    const auto addGlyph = [&priv](const FixtureGlyph& glyph) {
        const std::string outline = encrypt(type1Outline(glyph), kCharstringKey);
        // The RD length is the encrypted size, so it includes the four prefix bytes.
        priv += "/" + glyph.name + " " + std::to_string(outline.size()) + " RD " + outline + " ND\n";
    };
    // .notdef comes first, with no outline and width 0.
    addGlyph({0, ".notdef", 0});
    for (const FixtureGlyph& glyph : glyphs) {
        addGlyph(glyph);
    }
    priv += "end\nend\nreadonly put\nnoaccess put\ndup/FontName get exch definefont pop\nmark currentfile closefile\n";

    Type1Program program;
    const std::string cleartext = clear.str();
    // The whole private part, CharStrings included, goes under eexec with key 55665.
    const std::string encrypted = encrypt(priv, 55665);
    std::string zeros;
    // Eight lines of 64 zeros (512 in all) and "cleartomark" form the third part, which length3
    // counts.
    for (int line = 0; line < 8; ++line) {
        zeros += std::string(64, '0') + "\n";
    }
    zeros += "cleartomark\n";
    program.bytes = cleartext + encrypted + zeros;
    program.length1 = cleartext.size();
    program.length2 = encrypted.size();
    program.length3 = zeros.size();
    return program;
}

std::string cffProgram(const std::string& fontName, const std::vector<FixtureGlyph>& glyphs,
                       const CffOptions& options) {
    // Strings of the font's own for the names that are no standard strings, numbered from 391 in order.
    std::vector<std::string> strings;
    std::map<std::string, int> ownSids;
    // Returns a glyph's standard SID if it has one. Otherwise it gives the name the next own SID
    // from 391, in order of first use, and a repeated name reuses its SID. In texGlyphs, "Gamma"
    // gets 391 and "Delta" 392.
    const auto sidOf = [&](const std::string& name) {
        const int standard = standardSid(name);
        if (standard >= 0) {
            return standard;
        }
        const auto known = ownSids.find(name);
        if (known != ownSids.end()) {
            return known->second;
        }
        strings.push_back(name);
        const int sid = 390 + int(strings.size());
        ownSids.emplace(name, sid);
        return sid;
    };

    // GID 0 (.notdef) is implicit, so glyph i of `glyphs` is GID i+1.
    std::string charset(1, char(0));  // format 0: one SID per glyph after .notdef
    for (const FixtureGlyph& glyph : glyphs) {
        appendCard(charset, uint32_t(sidOf(glyph.name)), 2);
    }
    std::string encoding;
    if (!options.standardEncoding) {
        // The 0x80 bit of the format byte announces the supplement table that follows the codes.
        const char supplemented = options.supplements.empty() ? 0 : char(0x80);
        if (options.ranges) {
            // Runs of consecutive codes on consecutive glyphs.
            std::vector<std::pair<int, int>> runs;
            // Each run is (first code, count of further codes). A run grows while codes follow on
            // by one, up to 255. In texGlyphs, codes 0–17 give (0, 17), 32 gives (32, 0) and 44–46
            // give (44, 2).
            for (const FixtureGlyph& glyph : glyphs) {
                if (!runs.empty() && runs.back().first + runs.back().second + 1 == glyph.code &&
                    runs.back().second < 255) {
                    ++runs.back().second;
                } else {
                    runs.push_back({glyph.code, 0});
                }
            }
            encoding += char(1 | supplemented);
            encoding += char(runs.size());
            for (const auto& [first, left] : runs) {
                encoding += char(first);
                encoding += char(left);
            }
        } else {
            encoding += char(0 | supplemented);
            // Format 0 gives one code per glyph in GID order, after a one-byte count.
            encoding += char(glyphs.size());
            for (const FixtureGlyph& glyph : glyphs) {
                encoding += char(glyph.code);
            }
        }
        // sidOf can add names here, so the String INDEX must be built only after the charset and
        // encoding, as happens below.
        if (!options.supplements.empty()) {
            encoding += char(options.supplements.size());
            for (const auto& [code, name] : options.supplements) {
                encoding += char(code);
                appendCard(encoding, uint32_t(sidOf(name)), 2);
            }
        }
    }
    // The charstrings follow the charset's order: .notdef at GID 0, then `glyphs` as given.
    std::vector<std::string> outlines = {type2Outline({0, ".notdef", 0})};
    for (const FixtureGlyph& glyph : glyphs) {
        outlines.push_back(type2Outline(glyph));
    }
    const std::string charStrings = cffIndex(outlines);
    // With nominalWidthX 0, the width operand in type2Outline is the advance width itself.
    const std::string priv = {char(139), char(20), char(139), char(21)};  // defaultWidthX 0, nominalWidthX 0

    // Header, Name INDEX, Top DICT INDEX (of a size known in advance), String INDEX, empty Global Subr INDEX.
    const std::string header = {char(1), char(0), char(4), char(4)};
    const std::string names = cffIndex({fontName});
    // Charset, encoding and CharStrings each take a 5-byte operand and a 1-byte operator. Private
    // takes two operands and one operator. The total is 29 bytes.
    constexpr std::size_t kTopDictSize = 6 + 6 + 6 + 11;
    // An INDEX of one item is a 2-byte count, 1 byte of offSize, two 4-byte offsets and then the
    // item.
    const std::size_t topIndexSize = 2 + 1 + 8 + kTopDictSize;
    const std::string stringIndex = cffIndex(strings);
    const std::string globalSubrs = cffIndex({});
    // Offsets count from the start of the CFF, and the parts follow in the order they are
    // concatenated in the return statement below. With the standard encoding the encoding part is
    // empty, and operand 0 selects the predefined encoding.
    const std::size_t charsetAt = header.size() + names.size() + topIndexSize + stringIndex.size() + globalSubrs.size();
    const std::size_t encodingAt = charsetAt + charset.size();
    const std::size_t charStringsAt = encodingAt + encoding.size();
    const std::size_t privateAt = charStringsAt + charStrings.size();
    std::string top;
    appendLongOperand(top, uint32_t(charsetAt));
    top += char(15);
    appendLongOperand(top, options.standardEncoding ? 0u : uint32_t(encodingAt));
    top += char(16);
    appendLongOperand(top, uint32_t(charStringsAt));
    top += char(17);
    appendLongOperand(top, uint32_t(priv.size()));
    appendLongOperand(top, uint32_t(privateAt));
    top += char(18);
    return header + names + cffIndex({top}) + stringIndex + globalSubrs + charset + encoding + charStrings + priv;
}

std::string openTypeProgram(const std::string& cff) {
    // The header has one table record, so the table data starts at 12 + 16 = 28. The checksum is
    // the sum, wrapping mod 2^32, of the big-endian 32-bit words of the data padded to a multiple
    // of four. A 101-byte CFF gets three zero bytes. The recorded length stays the unpadded size.
    std::string out = "OTTO";
    appendCard(out, 1, 2);   // one table
    appendCard(out, 16, 2);  // search range, entry selector, range shift for one table
    appendCard(out, 0, 2);
    appendCard(out, 0, 2);
    out += "CFF ";
    uint32_t sum = 0;
    const std::string padded = cff + std::string((4 - cff.size() % 4) % 4, '\0');
    for (std::size_t at = 0; at < padded.size(); at += 4) {
        sum += uint32_t(static_cast<unsigned char>(padded[at])) << 24 |
               uint32_t(static_cast<unsigned char>(padded[at + 1])) << 16 |
               uint32_t(static_cast<unsigned char>(padded[at + 2])) << 8 |
               uint32_t(static_cast<unsigned char>(padded[at + 3]));
    }
    appendCard(out, sum, 4);
    appendCard(out, 12 + 16, 4);
    appendCard(out, uint32_t(cff.size()), 4);
    return out + padded;
}

}  // namespace pdffixtures
