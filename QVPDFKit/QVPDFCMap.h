#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A character map as PDF files carry them: which byte sequences of a shown string are codes (codespace ranges),
// what text each code stands for (bfchar and bfrange blocks, in a font's ToUnicode map) and which glyph each code
// selects (cidchar and cidrange blocks, in an embedded encoding of a composite font).
//
// Every block of every kind is read, in the order of the text; a range is kept as a range, never expanded, so the
// size of a map follows the size of its text. Lookups are binary searches over entries sorted once.
class QVPDFCMap {
public:
    // Bounds for text that comes from a file: entries beyond kMaxEntries are dropped, and a destination longer than
    // kMaxDestinationUnits UTF-16 units is cut.
    // A font has at most 65,536 glyphs: a map needs no more entries than that.
    static constexpr std::size_t kMaxEntries = 70000;
    static constexpr std::size_t kMaxDestinationUnits = 64;

    QVPDFCMap() = default;
    // Reads the text of a map (a ToUnicode stream or an embedded CMap). Never fails: what cannot be read is skipped.
    static QVPDFCMap initWithToUnicodeStream(std::string_view text);
    // The map of two-byte codes that select glyphs by the same number ("Identity-H"/"Identity-V").
    static QVPDFCMap identity();

    bool hasCodespace() const { return !m_codespace.empty(); }
    bool hasText() const { return !m_singles.empty() || !m_ranges.empty(); }

    // The length in bytes (1..4) of the code that starts at `bytes[offset]` by the codespace ranges: the shortest
    // range whose bytes all fit. Without ranges, or when none fits, `fallbackLength` (never beyond the string's end,
    // and at least 1).
    int codeLength(std::string_view bytes, std::size_t offset, int fallbackLength) const;

    // The text `code` stands for (one or more characters, surrogate pairs whole), or none when no entry covers it.
    // Single entries come before ranges; among several entries of a kind the first in the text wins.
    std::optional<QString> textForCode(uint32_t code) const;
    // The glyph (CID) that `code` selects, or none when no cidchar/cidrange entry covers it.
    std::optional<uint32_t> cidForCode(uint32_t code) const;

    std::size_t entryCount() const {
        return m_singles.size() + m_ranges.size() + m_cidSingles.size() + m_cidRanges.size();
    }

private:
    struct Codespace {
        int length = 0;
        unsigned char low[4] = {};
        unsigned char high[4] = {};
    };
    // Destinations live in one pool of UTF-16 units.
    struct TextSingle {
        uint32_t code = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    struct TextRange {
        uint32_t from = 0;
        uint32_t to = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    struct CidSingle {
        uint32_t code = 0;
        uint32_t cid = 0;
    };
    struct CidRange {
        uint32_t from = 0;
        uint32_t to = 0;
        uint32_t cid = 0;
    };
    class Parser;

    bool roomForEntry() const { return entryCount() < kMaxEntries; }
    void addText(uint32_t code, std::u16string_view destination);
    void addTextRange(uint32_t from, uint32_t to, std::u16string_view destination);
    void sortEntries();

    std::vector<Codespace> m_codespace;
    std::u16string m_pool;
    std::vector<TextSingle> m_singles;
    std::vector<TextRange> m_ranges;
    std::vector<CidSingle> m_cidSingles;
    std::vector<CidRange> m_cidRanges;
};
