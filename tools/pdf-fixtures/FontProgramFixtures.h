#pragma once

#include <string>
#include <vector>

// Font programs written here, for fixtures whose fonts are embedded: a Type 1 program (cleartext part, eexec part,
// zeros) and a bare CFF, each with an encoding of its own and one drawn box per glyph, so that readers can both read
// their encodings and draw them.
namespace pdffixtures {

struct FixtureGlyph {
    int code = 0;  // in the program's own encoding
    std::string name;
    int width = 0;  // glyph units
};

// The glyphs of the fonts made here, laid out as TeX's text and math fonts lay theirs out: Greek capitals at 0 to 10,
// the f ligatures at 11 to 15, the dotless i and j at 16 and 17, ASCII letters, digits and some punctuation at their
// own codes, lower-case Greek from 0xA1 on ("alpha" at 0xA1, "pi" at 0xB0).
const std::vector<FixtureGlyph>& texGlyphs();
// The width of the glyph at `code`, 0 when there is none.
int texGlyphWidth(int code);

struct Type1Program {
    std::string bytes;
    std::size_t length1 = 0;  // the cleartext part, "eexec" and its line end included
    std::size_t length2 = 0;  // the encrypted part
    std::size_t length3 = 0;  // the zeros and "cleartomark"
};

// A Type 1 program of `glyphs`; its encoding lists them ("dup 12 /fi put"), or is "StandardEncoding".
Type1Program type1Program(const std::string& fontName, const std::vector<FixtureGlyph>& glyphs,
                          bool standardEncoding = false);

struct CffOptions {
    bool standardEncoding = false;  // the predefined standard encoding instead of a custom one
    bool ranges = false;            // the custom encoding as ranges of codes (format 1), else one code per glyph
    // Further codes for glyphs that have one already, by glyph name (a supplement each).
    std::vector<std::pair<int, std::string>> supplements;
};

// A bare CFF program (one font, not CID-keyed) of `glyphs`, in the order given.
std::string cffProgram(const std::string& fontName, const std::vector<FixtureGlyph>& glyphs,
                       const CffOptions& options = {});

// The CFF `cff` as the one table of an OpenType program.
std::string openTypeProgram(const std::string& cff);

}  // namespace pdffixtures
