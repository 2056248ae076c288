#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The built-in encoding of an embedded font program: which glyph each byte code selects, by glyph name. A simple
// font that names no encoding of its own (or gives only Differences) shows its codes through it; TeX's fonts put
// their ligatures and Greek letters at codes the standard encoding leaves empty or uses for other characters.
namespace qvpdf::fontprogram {

struct BuiltinEncoding {
    // The program says "the standard encoding" instead of listing its codes.
    bool standard = false;
    // The glyph name of each code; empty for a code the program leaves unused.
    std::array<std::string, 256> names;
};

// Bound for the part of a Type 1 program that is read: the encoding is in its cleartext part, which is small.
inline constexpr std::size_t kMaxType1Cleartext = 256u << 10;

// A Type 1 program (a "FontFile" stream, its cleartext part first): its "/Encoding", either "StandardEncoding" or
// an array filled by "dup <code> /<name> put". `cleartextLength` (the stream's Length1, 0 when unknown) bounds the
// search; without it the search stops at "eexec". None when the program names no encoding the reader can read.
std::optional<BuiltinEncoding> type1Encoding(std::string_view program, std::size_t cleartextLength = 0);

// A bare CFF program ("FontFile3" of subtype Type1C): the first font's Encoding, standard or custom (with its
// supplements), each code's glyph found through the charset. None for a CID-keyed font, the expert encoding, or a
// program the reader cannot walk.
std::optional<BuiltinEncoding> cffEncoding(std::string_view program);

// An OpenType program ("FontFile3" of subtype OpenType): the encoding of its "CFF " table; none when it has none.
std::optional<BuiltinEncoding> openTypeEncoding(std::string_view program);

}  // namespace qvpdf::fontprogram
