#include "QVPDFKit/QVPDFStringScanner.h"

#include <QList>
#include <QStringView>

#include <algorithm>

QVPDFStringScanner::QVPDFStringScanner(const QString& keyword) {
    setKeyword(keyword);
}

void QVPDFStringScanner::setKeyword(const QString& keyword) {
    reset();
    m_keyword = foldedLetters(keyword);
    if (m_keyword.size() > kMaxKeywordLetters) {
        m_keyword.resize(kMaxKeywordLetters);
    }
}

bool QVPDFStringScanner::isWhiteSpace(char32_t character) {
    return QChar::isSpace(character);
}

bool QVPDFStringScanner::isIgnoredMark(char32_t character) {
    // The non-spacing marks of the Arabic blocks: vowels (harakat), tanwin, shadda, sukun, the superscript alef and
    // the Quranic signs. Writers leave them out as often as not, so they never decide a match.
    const bool arabic = (character >= 0x0610 && character <= 0x06FF) || (character >= 0x0750 && character <= 0x077F) ||
                        (character >= 0x08A0 && character <= 0x08FF);
    return arabic && QChar::category(character) == QChar::Mark_NonSpacing;
}

namespace {

// The characters that end a line with a word's first half: hyphen-minus, soft hyphen, hyphen.
bool isHyphen(char32_t character) {
    return character == U'-' || character == 0x00AD || character == 0x2010;
}

}  // namespace

std::u32string QVPDFStringScanner::compatibilityFolded(char32_t character) {
    const QString folded = QString::fromUcs4(&character, 1).normalized(QString::NormalizationForm_KC);
    std::u32string letters;
    for (const char32_t letter : QStringView(folded).toUcs4()) {
        letters.push_back(letter);
    }
    return letters;
}

std::u32string QVPDFStringScanner::foldedLetters(const QString& text) {
    std::u32string letters;
    const QString lower = text.toLower();
    letters.reserve(std::size_t(lower.size()));
    // What is left of a character once its compatibility form is folded, as the page's letters are taken.
    const auto take = [&letters](char32_t character) {
        if (isWhiteSpace(character)) {
            if (!letters.empty() && letters.back() != U' ') {
                letters.push_back(U' ');
            }
            return;
        }
        if (!isIgnoredMark(character)) {
            letters.push_back(QChar::toLower(character));
        }
    };
    for (const char32_t character : QStringView(lower).toUcs4()) {
        if (isWhiteSpace(character)) {
            if (!letters.empty() && letters.back() != U' ') {
                letters.push_back(U' ');
            }
            continue;
        }
        if (isIgnoredMark(character)) {
            continue;
        }
        if (character == 0x00AD) {
            letters.push_back(U'-');
            continue;
        }
        const QStringView ligature = QVPDFFont::ligatureLetters(character);
        if (!ligature.isEmpty()) {
            for (const QChar letter : ligature) {
                letters.push_back(letter.unicode());
            }
        } else if (character == 0x2019 || character == 0x2018) {
            letters.push_back(U'\'');
        } else if (mayFold(character)) {
            for (const char32_t letter : compatibilityFolded(character)) {
                take(letter);
            }
        } else {
            letters.push_back(character);
        }
    }
    if (!letters.empty() && letters.back() == U' ') {
        letters.pop_back();
    }
    return letters;
}

void QVPDFStringScanner::reset() {
    m_afterWhiteSpace = false;
    releaseHeld();
    const std::vector<Candidate> candidates = std::move(m_candidates);
    m_candidates.clear();
    for (const Candidate& candidate : candidates) {
        abandon(candidate);
    }
}

void QVPDFStringScanner::abandon(const Candidate& candidate) {
    m_freeSlots.push_back(candidate.slot);
    if (m_delegate) {
        m_delegate->didAbandonMatchingString(candidate.slot);
    }
}

void QVPDFStringScanner::releaseHeld() {
    if (!m_afterHyphen && m_held.empty()) {
        return;
    }
    m_afterHyphen = false;
    const std::vector<Candidate> held = std::move(m_held);
    m_held.clear();
    for (const Candidate& candidate : held) {
        abandon(candidate);
    }
}

int QVPDFStringScanner::takeSlot() {
    if (!m_freeSlots.empty()) {
        const int slot = m_freeSlots.back();
        m_freeSlots.pop_back();
        return slot;
    }
    return m_nextSlot++;
}

void QVPDFStringScanner::matchWhiteSpace(std::vector<int>& found) {
    if (m_afterWhiteSpace) {
        return;
    }
    matchLetter(U' ', found);
    m_afterWhiteSpace = true;
}

void QVPDFStringScanner::appendWordGap() {
    if (m_keyword.empty()) {
        return;
    }
    releaseHeld();
    // A keyword never ends in white space: a gap completes no match.
    std::vector<int> found;
    matchWhiteSpace(found);
}

void QVPDFStringScanner::appendLineBreak() {
    if (m_keyword.empty()) {
        return;
    }
    if (!m_afterHyphen) {
        appendWordGap();
        return;
    }
    // The word goes on: the candidates that took the hyphen keep it, those it failed go on as if it were not there.
    // Two at one keyword position would find the same text twice; the one that took the hyphen stays.
    m_afterHyphen = false;
    const std::vector<Candidate> held = std::move(m_held);
    m_held.clear();
    for (const Candidate& candidate : held) {
        const bool taken = std::any_of(m_candidates.begin(), m_candidates.end(),
                                       [&](const Candidate& other) { return other.position == candidate.position; });
        if (taken) {
            abandon(candidate);
        } else {
            m_candidates.push_back(candidate);
        }
    }
}

void QVPDFStringScanner::matchLetter(char32_t letter, std::vector<int>& found, bool holdFailed) {
    m_afterWhiteSpace = false;
    // Every candidate either takes the letter or fails; then the letter may begin a new one.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_candidates.size(); ++i) {
        Candidate candidate = m_candidates[i];
        if (candidate.position < m_keyword.size() && m_keyword[candidate.position] == letter) {
            ++candidate.position;
            if (candidate.position == m_keyword.size()) {
                found.push_back(candidate.slot);
                continue;
            }
            m_candidates[kept++] = candidate;
        } else if (holdFailed) {
            m_held.push_back(candidate);
        } else {
            abandon(candidate);
        }
    }
    m_candidates.resize(kept);
    if (m_keyword.front() != letter) {
        return;
    }
    const int slot = takeSlot();
    if (m_delegate) {
        m_delegate->didStartMatchingString(slot);
    }
    if (m_keyword.size() == 1) {
        found.push_back(slot);
    } else {
        m_candidates.push_back({slot, 1});
    }
}

void QVPDFStringScanner::matchText(const QString& text) {
    // Character by character, without copies: lower-cased, ligatures as their letters.
    const qsizetype size = text.size();
    m_onlyWhiteSpace = size > 0;
    for (qsizetype at = 0; at < size; ++at) {
        char32_t character = text.at(at).unicode();
        if (QChar::isHighSurrogate(character) && at + 1 < size && text.at(at + 1).isLowSurrogate()) {
            character = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
            ++at;
        }
        // White space keeps what a hyphen held: a line may end in a hyphen and a space.
        if (isWhiteSpace(character)) {
            matchWhiteSpace(m_found);
            continue;
        }
        m_onlyWhiteSpace = false;
        if (isIgnoredMark(character)) {
            continue;
        }
        releaseHeld();
        if (isHyphen(character)) {
            // A soft hyphen the page shows is the hyphen a reader sees there.
            matchLetter(character == 0x00AD ? U'-' : character, m_found, true);
            m_afterHyphen = true;
            continue;
        }
        character = QChar::toLower(character);
        const QStringView ligature = QVPDFFont::ligatureLetters(character);
        if (!ligature.isEmpty()) {
            for (const QChar letter : ligature) {
                matchLetter(letter.unicode(), m_found);
            }
        } else if (character == 0x2019 || character == 0x2018) {
            matchLetter(U'\'', m_found);
        } else if (mayFold(character)) [[unlikely]] {
            matchFolded(character);
        } else {
            matchLetter(character, m_found);
        }
    }
}

void QVPDFStringScanner::matchFolded(char32_t character) {
    // Rare in text, and worked out once per character: plain letters never come here.
    for (const char32_t letter : folded(character)) {
        if (isWhiteSpace(letter)) {
            matchWhiteSpace(m_found);
        } else if (!isIgnoredMark(letter)) {
            matchLetter(QChar::toLower(letter), m_found);
        }
    }
}

const std::u32string& QVPDFStringScanner::folded(char32_t character) {
    const auto known = m_folded.find(character);
    if (known != m_folded.end()) {
        return known->second;
    }
    return m_folded.emplace(character, compatibilityFolded(character)).first->second;
}

void QVPDFStringScanner::appendPDFString(std::string_view bytes, const QVPDFFont* font) {
    if (!font) {
        return;
    }
    m_codes.clear();
    font->splitCodes(bytes, m_codes);
    for (const QVPDFFont::Code& code : m_codes) {
        if (m_delegate) {
            m_delegate->willScanCharacter(code);
        }
        m_found.clear();
        if (!m_keyword.empty()) {
            matchText(font->textForCode(code.value));
        }
        if (m_delegate) {
            m_delegate->didScanCharacter(code);
        }
        // Matches end after the advance of their last code, in the order they began.
        for (const int slot : m_found) {
            m_freeSlots.push_back(slot);
            if (m_delegate) {
                m_delegate->foundString(slot);
            }
        }
    }
}
