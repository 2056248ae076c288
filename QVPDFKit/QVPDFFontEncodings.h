#pragma once

#include <QString>

#include <string_view>

// The byte encodings of simple fonts that the text reader knows, as tables of our own (no text codec), and the
// glyph names that a font's Differences array puts in place of a table's entries.
namespace qvpdf::encodings {

enum class Base { None, Standard, MacRoman, WinAnsi };

// The character that `code` stands for in `base`; 0 for a code the encoding leaves unused.
char32_t character(Base base, unsigned char code);

// The text a glyph name stands for: a known name ("A", "eacute", "Euro", "fi"), "uniXXXX" (one or more groups of
// four hex digits), "uXXXX" to "uXXXXXX", and names made of such names joined by "_" ("f_f_i"); a suffix after
// "." is ignored. Empty for a name it cannot read.
QString textForGlyphName(std::string_view name);

}  // namespace qvpdf::encodings
