#pragma once

#include <QHash>
#include <QRectF>

#include <array>
#include <bitset>
#include <string>
#include <string_view>

// The metrics of the fourteen standard fonts that every reader must supply itself, for the fonts of a file that
// name one of them and leave out their widths (common in generated reports). The widths come from the fonts' metric
// files, turned into a table at build time; ascent and descent, which those files leave at 0, from a small table
// here. Read once per process on first use; safe to use from any thread.
namespace qvpdf::standardfonts {

struct Metrics {
    // Thousandths of the font size.
    double ascent = 0;
    double descent = 0;
    // Widths by glyph name, and by the character a glyph name stands for (the first glyph that stands for it).
    QHash<QByteArray, float> widthsByName;
    QHash<char32_t, float> widthsByCharacter;
    // Widths by code in the font's own encoding (what Symbol and ZapfDingbats use when a file names no other).
    std::array<float, 256> builtinWidths = {};
    std::bitset<256> hasBuiltinWidth;
    // Whether the font's glyphs are symbols, whose own encoding is the one to use.
    bool symbolic = false;
};

// The metrics of the standard font `baseFont` names ("Helvetica-Bold", also with a subset prefix "ABCDEF+");
// null for any other name.
const Metrics* metricsFor(std::string_view baseFont);

}  // namespace qvpdf::standardfonts
