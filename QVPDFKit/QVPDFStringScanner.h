#pragma once

#include "QVPDFKit/QVPDFFont.h"

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What a string scanner tells the page scanner. A match in progress is a candidate, known by a slot number that
// stays its own until the candidate ends (found or abandoned).
class QVPDFStringScannerDelegate {
public:
    virtual ~QVPDFStringScannerDelegate() = default;
    // The next code is about to be matched (the pen stands where its glyph begins). The delegate may report a word
    // gap or reset the scanner here.
    virtual void willScanCharacter(const QVPDFFont::Code& code) { (void)code; }
    // A candidate begins at the character about to be scanned (before its advance).
    virtual void didStartMatchingString(int slot) = 0;
    // The pen moves past `code`.
    virtual void didScanCharacter(const QVPDFFont::Code& code) = 0;
    // The candidate matched the whole keyword; the pen stands after its last character.
    virtual void foundString(int slot) = 0;
    // The candidate failed.
    virtual void didAbandonMatchingString(int slot) = 0;
};

// Matches a keyword against the text of the strings a page shows, incrementally across strings, "TJ" pieces
// and text objects. Case does not count (both sides are lower-cased), ligatures count as their letters, and every
// occurrence is found, overlapping ones too: a candidate is kept for each character where the keyword could begin
// ("aab" in "aaab"), at most one per keyword letter.
//
// White space is one class: a space, a tab, a no-break space or any other white-space character in the text
// matches any of them in the keyword, and a run of them counts as one (as does a word gap the page scanner reports
// where a file moves the pen instead of showing a space). The keyword's own white space is trimmed at its ends.
//
// A line end is a word gap, except after a hyphen that ends the line: that hyphen joins the two halves of a word,
// so the word is found without it, and as written with it. Until the line's end is known, the candidates the hyphen
// failed are held rather than abandoned: the next letter or gap on the same line abandons them, a line end takes
// them up again.
//
// Arabic vowel and reading marks are passed over on both sides, as case is: a keyword typed without them finds the
// word written with them, and the other way round.
//
// Compatibility characters count as the characters they stand for (Unicode's compatibility decomposition, NFKC, one
// character at a time), on both sides too: the variant phi and the micro sign of a typeset report as the Greek
// letters a keyboard types, full-width letters as the plain ones, a ligature as its letters (letters styled for
// mathematics stay what they are). A character that folds
// into several letters is still one code on the page: a match that begins or ends inside it takes in its whole glyph.
class QVPDFStringScanner {
public:
    // Keywords are bounded: letters beyond this many are not compared.
    static constexpr std::size_t kMaxKeywordLetters = 1024;

    explicit QVPDFStringScanner(const QString& keyword = {});

    void setKeyword(const QString& keyword);
    bool hasKeyword() const { return !m_keyword.empty(); }
    void setDelegate(QVPDFStringScannerDelegate* delegate) { m_delegate = delegate; }

    // Abandons every candidate.
    void reset();
    // A word gap without a white-space character (the pen moved on): matches as white space.
    void appendWordGap();
    // The next character stands on another line: a word gap, or the join of a word hyphenated at the line's end.
    void appendLineBreak();
    // Scans the codes of `bytes` in `font`: each code's text is matched letter by letter, then the pen moves past
    // the code. Without a font nothing is scanned.
    void appendPDFString(std::string_view bytes, const QVPDFFont* font);

    // `text` as the matching compares it: lower-cased, compatibility characters and ligatures as their letters,
    // typographic apostrophes as "'", white space trimmed at the ends and every run of it inside as one " ".
    static std::u32string foldedLetters(const QString& text);
    // Whether the code scanned last stands for white space only (for the delegate, from didScanCharacter on).
    bool scannedWhiteSpace() const { return m_onlyWhiteSpace; }
    static bool isWhiteSpace(char32_t character);
    // Marks the matching passes over (Arabic harakat and the like).
    static bool isIgnoredMark(char32_t character);
    // Whether `character` has a compatibility form to fold (see compatibilityFolded); false for plain ASCII at once.
    // Letters styled for mathematics (bold, script, double-struck) keep their style: in a formula the bold A is
    // another symbol than the A.
    static bool mayFold(char32_t character) {
        if (character < 0xA0) {
            return false;
        }
        const QChar::Decomposition tag = QChar::decompositionTag(character);
        return tag != QChar::NoDecomposition && tag != QChar::Font;
    }
    // `character` in Unicode's compatibility composition (NFKC) on its own: "fi" for the ligature, the Greek phi for
    // the variant phi, "A" for a full-width "A"; the character itself where that is what it stays.
    static std::u32string compatibilityFolded(char32_t character);

private:
    struct Candidate {
        int slot = 0;
        std::size_t position = 0;  // keyword letters matched so far
    };

    void matchText(const QString& text);
    // A character with a compatibility form, matched as the letters it folds into; kept out of matchText's loop.
    void matchFolded(char32_t character);
    // The folded form of a character with a compatibility form, worked out once per scanner (a few thousand
    // characters have one, so the table stays small whatever a file shows).
    const std::u32string& folded(char32_t character);
    // With `holdFailed`, the candidates the letter fails are held (see above) instead of abandoned.
    void matchLetter(char32_t letter, std::vector<int>& found, bool holdFailed = false);
    void abandon(const Candidate& candidate);
    // Abandons the candidates a hyphen held: the line went on.
    void releaseHeld();
    // A white-space character or a word gap; the second and later of a run are passed over.
    void matchWhiteSpace(std::vector<int>& found);
    int takeSlot();

    std::u32string m_keyword;
    QVPDFStringScannerDelegate* m_delegate = nullptr;
    std::vector<Candidate> m_candidates;
    std::vector<int> m_freeSlots;
    int m_nextSlot = 0;
    // Whether the last thing matched was white space (or a word gap).
    bool m_afterWhiteSpace = false;
    // Since a hyphen, with nothing but white space after it: the candidates it failed, and that it was seen.
    std::vector<Candidate> m_held;
    bool m_afterHyphen = false;
    bool m_onlyWhiteSpace = false;
    // Scratch space, kept between strings.
    std::vector<QVPDFFont::Code> m_codes;
    std::vector<int> m_found;
    std::unordered_map<char32_t, std::u32string> m_folded;
};
