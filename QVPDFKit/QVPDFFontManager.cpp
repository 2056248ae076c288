#include "QVPDFKit/QVPDFFontManager.h"

#include <exception>

std::shared_ptr<const QVPDFFont> QVPDFFontCache::fontForDictionary(QPDFObjectHandle dictionary) {
    const bool indirect = dictionary.isIndirect();
    const QPDFObjGen id = dictionary.getObjGen();
    if (indirect) {
        const auto found = m_fonts.find(id);
        if (found != m_fonts.end()) {
            return found->second;
        }
    }
    ++m_fontsRead;
    std::shared_ptr<const QVPDFFont> font = QVPDFFont::fontWithDictionary(dictionary, &m_budget);
    if (indirect && m_fonts.size() < kMaxFonts) {
        m_fonts.emplace(id, font);
    }
    return font;
}

QVPDFFontManager::QVPDFFontManager(QPDFObjectHandle fontDictionary, QVPDFFontCache& cache)
    : m_fontDictionary(fontDictionary), m_cache(cache) {}

std::shared_ptr<const QVPDFFont> QVPDFFontManager::fontNamed(const std::string& name) {
    const auto known = m_fonts.find(name);
    if (known != m_fonts.end()) {
        return known->second;
    }
    std::shared_ptr<const QVPDFFont> font;
    try {
        if (m_fontDictionary.isDictionary()) {
            QPDFObjectHandle dictionary = m_fontDictionary.getKey(name);
            if (dictionary.isDictionary()) {
                font = m_cache.fontForDictionary(dictionary);
            }
        }
    } catch (const std::exception&) {
        font = nullptr;
    }
    // A page names few fonts; one that shows a string per operator is looked up here once.
    if (m_fonts.size() < QVPDFFontCache::kMaxFonts) {
        m_fonts.emplace(name, font);
    }
    return font;
}
