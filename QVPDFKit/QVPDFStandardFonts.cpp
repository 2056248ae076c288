/*
 * Builds the metrics of the standard fonts from width tables compiled into the program and looks
 * them up by a font's base name. Each table's "code width glyph;" text is parsed into widths by
 * glyph name, by code and by the character the glyph name stands for. Ascent, descent and whether
 * the font is symbolic come from the family whose prefix the table's name starts with. All tables
 * are parsed together on the first lookup and kept for the rest of the process.
 */
#include "QVPDFKit/QVPDFStandardFonts.h"

#include "QVPDFKit/QVPDFFontEncodings.h"

#include <QList>

#include <charconv>
#include <map>

namespace qvpdf::standardfonts {

namespace {

struct WidthTable {
    const char* name;
    // "code width glyph;" entries; see StandardFontWidths.cmake.
    const char* entries;
};

constexpr WidthTable kWidthTables[] = {
#include "QVPDFStandardFontWidths.inc"
};

// Ascent and descent per family, as the fonts' designers gave them (the metric files at hand leave them at 0); for
// the two symbol fonts the top and bottom of their bounding boxes.
struct Heights {
    const char* prefix;
    double ascent;
    double descent;
    bool symbolic;
};
constexpr Heights kHeights[] = {
    {"Courier", 629, -157, false}, {"Helvetica", 718, -207, false},   {"Times", 683, -217, false},
    {"Symbol", 1010, -293, true},  {"ZapfDingbats", 820, -143, true},
};

Metrics readMetrics(const WidthTable& table) {
    Metrics metrics;
    const std::string_view name(table.name);
    for (const Heights& heights : kHeights) {
        // A prefix test, so "Times-BoldItalic" takes the "Times" row; substr clamps when the name
        // is shorter than the prefix.
        if (name.substr(0, std::string_view(heights.prefix).size()) == heights.prefix) {
            metrics.ascent = heights.ascent;
            metrics.descent = heights.descent;
            metrics.symbolic = heights.symbolic;
        }
    }
    std::string_view entries(table.entries);
    while (!entries.empty()) {
        const std::size_t end = entries.find(';');
        const std::string_view entry = entries.substr(0, end);
        // The last entry may lack a trailing ";": npos then ends the loop after this entry.
        entries = end == std::string_view::npos ? std::string_view() : entries.substr(end + 1);
        const std::size_t firstSpace = entry.find(' ');
        const std::size_t secondSpace = entry.find(' ', firstSpace + 1);
        // Entries without both spaces, such as the empty one between ";;", are skipped.
        if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) {
            continue;
        }
        int code = -1;
        float width = 0;
        std::from_chars(entry.data(), entry.data() + firstSpace, code);
        std::from_chars(entry.data() + firstSpace + 1, entry.data() + secondSpace, width);
        const std::string_view glyph = entry.substr(secondSpace + 1);
        metrics.widthsByName.insert(QByteArray(glyph.data(), qsizetype(glyph.size())), width);
        // A code of -1, or an unparsed one, leaves the glyph reachable only by its name.
        if (code >= 0 && code < 256) {
            metrics.builtinWidths[std::size_t(code)] = width;
            metrics.hasBuiltinWidth.set(std::size_t(code));
        }
        const QString text = encodings::textForGlyphName(glyph);
        if (!text.isEmpty()) {
            const QList<uint> characters = text.toUcs4();
            // Only glyph names that stand for one character count, and the first such glyph for a
            // character keeps its width.
            if (characters.size() == 1 && !metrics.widthsByCharacter.contains(characters[0])) {
                metrics.widthsByCharacter.insert(characters[0], width);
            }
        }
    }
    return metrics;
}

const std::map<std::string, Metrics, std::less<>>& allMetrics() {
    // A function-local static, so the tables are parsed once, even when several threads ask at the
    // same time.
    static const std::map<std::string, Metrics, std::less<>> metrics = [] {
        std::map<std::string, Metrics, std::less<>> read;
        for (const WidthTable& table : kWidthTables) {
            read.emplace(table.name, readMetrics(table));
        }
        return read;
    }();
    return metrics;
}

}  // namespace

const Metrics* metricsFor(std::string_view baseFont) {
    // A subset prefix is six capitals and a "+".
    if (baseFont.size() > 7 && baseFont[6] == '+') {
        baseFont = baseFont.substr(7);
    }
    const auto& metrics = allMetrics();
    // std::less<> lets the map be searched with the string_view, without building a std::string.
    const auto found = metrics.find(baseFont);
    return found == metrics.end() ? nullptr : &found->second;
}

}  // namespace qvpdf::standardfonts
