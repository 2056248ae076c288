#include "QVPDFKit/QVPDFStringScanner.h"

#include <QList>
#include <QStringView>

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

std::u32string QVPDFStringScanner::foldedLetters(const QString& text) {
    std::u32string letters;
    const QString lower = text.toLower();
    letters.reserve(std::size_t(lower.size()));
    for (const char32_t character : QStringView(lower).toUcs4()) {
        if (isWhiteSpace(character)) {
            if (!letters.empty() && letters.back() != U' ') {
                letters.push_back(U' ');
            }
            continue;
        }
        const QStringView ligature = QVPDFFont::ligatureLetters(character);
        if (!ligature.isEmpty()) {
            for (const QChar letter : ligature) {
                letters.push_back(letter.unicode());
            }
        } else if (character == 0x2019 || character == 0x2018) {
            letters.push_back(U'\'');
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
    const std::vector<Candidate> candidates = std::move(m_candidates);
    m_candidates.clear();
    for (const Candidate& candidate : candidates) {
        m_freeSlots.push_back(candidate.slot);
        if (m_delegate) {
            m_delegate->didAbandonMatchingString(candidate.slot);
        }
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
    // A keyword never ends in white space: a gap completes no match.
    std::vector<int> found;
    matchWhiteSpace(found);
}

void QVPDFStringScanner::matchLetter(char32_t letter, std::vector<int>& found) {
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
        } else {
            m_freeSlots.push_back(candidate.slot);
            if (m_delegate) {
                m_delegate->didAbandonMatchingString(candidate.slot);
            }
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
    for (qsizetype at = 0; at < size; ++at) {
        char32_t character = text.at(at).unicode();
        if (QChar::isHighSurrogate(character) && at + 1 < size && text.at(at + 1).isLowSurrogate()) {
            character = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
            ++at;
        }
        if (isWhiteSpace(character)) {
            matchWhiteSpace(m_found);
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
        } else {
            matchLetter(character, m_found);
        }
    }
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
