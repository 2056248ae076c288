/*
 * Gives each page the fonts its resources name, reading each font dictionary at most once per
 * document where possible. `QVPDFFontCache::forDocument` hands out one shared cache per qpdf
 * instance from a small list ordered by most recent use, guarded by a mutex. A `QVPDFFontManager`
 * is built on a page's Font dictionary and that cache. Its `fontNamed` first checks its own map by
 * resource name, then asks the cache, which keys fonts by object id. All fonts read through one
 * cache draw on that cache's single ReadBudget.
 */
#include "QVPDFKit/QVPDFFontManager.h"

#include <deque>
#include <exception>
#include <mutex>
#include <utility>

std::shared_ptr<QVPDFFontCache> QVPDFFontCache::forDocument(const QPDF& qpdf) {
    // A few instances at most: a search's, and one that ran just before it.
    constexpr std::size_t kKept = 4;
    static std::mutex mutex;
    static std::deque<std::pair<unsigned long long, std::shared_ptr<QVPDFFontCache>>> caches;
    // On a hit, the entry is moved to the front, so the back always holds the instance used least
    // recently.
    const unsigned long long id = qpdf.getUniqueId();
    std::lock_guard lock(mutex);
    for (auto it = caches.begin(); it != caches.end(); ++it) {
        if (it->first == id) {
            std::shared_ptr<QVPDFFontCache> cache = it->second;
            caches.erase(it);
            caches.emplace_front(id, cache);
            return cache;
        }
    }
    auto cache = std::make_shared<QVPDFFontCache>();
    caches.emplace_front(id, cache);
    // Only the cache's list entry is dropped here. A caller that still holds the returned
    // shared_ptr keeps an evicted cache alive.
    if (caches.size() > kKept) {
        caches.pop_back();
    }
    return cache;
}

std::shared_ptr<const QVPDFFont> QVPDFFontCache::fontForDictionary(QPDFObjectHandle dictionary) {
    // Only indirect dictionaries are looked up and stored by object id. A direct dictionary is
    // read anew on every call.
    const bool indirect = dictionary.isIndirect();
    const QPDFObjGen id = dictionary.getObjGen();
    if (indirect) {
        const auto found = m_fonts.find(id);
        if (found != m_fonts.end()) {
            return found->second;
        }
    }
    // Counted before reading, so failed reads and uncached direct dictionaries are included in
    // fontsRead.
    ++m_fontsRead;
    // Passing &m_budget makes every font read through this cache draw from one shared decoding
    // allowance.
    std::shared_ptr<const QVPDFFont> font = QVPDFFont::fontWithDictionary(dictionary, &m_budget);
    // A null result is stored too, so a dictionary that is no known font is not read again.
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
    // Any std::exception from qpdf or from reading the font leaves the name with a null font
    // rather than propagating.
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
