#pragma once

#include "QVPDFKit/QVPDFFont.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <map>
#include <memory>
#include <string>

// The fonts one search has read, by the object number of their dictionary, so that a font shared by many pages is
// read once per document. Belongs to one qpdf instance and is used where that instance is (one thread at a time).
class QVPDFFontCache {
public:
    // The cache of the qpdf instance `qpdf`: the same one for every scanner on that instance, kept for the few
    // instances used last (a search opens one of its own), so that a search that makes a scanner per page reads each
    // font once. Thread-safe.
    static std::shared_ptr<QVPDFFontCache> forDocument(const QPDF& qpdf);

    // Fonts beyond this many are read again whenever a page names them instead of being kept.
    static constexpr std::size_t kMaxFonts = 4096;

    // `streamBytes`: what the fonts of the search may decode in all (see QVPDFFont::ReadBudget).
    explicit QVPDFFontCache(std::size_t streamBytes = QVPDFFont::ReadBudget().streamBytes) {
        m_budget.streamBytes = streamBytes;
    }

    // The font of `dictionary`: read the first time, then the same one; null when it is no font the reader knows.
    // A font dictionary that is no indirect object is read every time.
    std::shared_ptr<const QVPDFFont> fontForDictionary(QPDFObjectHandle dictionary);
    // How many font dictionaries have been read so far: what the cache saves shows here.
    int fontsRead() const { return m_fontsRead; }

private:
    std::map<QPDFObjGen, std::shared_ptr<const QVPDFFont>> m_fonts;
    QVPDFFont::ReadBudget m_budget;
    int m_fontsRead = 0;
};

// The fonts one page (or one form) names in its "Font" resource dictionary, each read when first named.
class QVPDFFontManager {
public:
    // `fontDictionary` is the resources' "Font" dictionary; `cache` (not owned) must outlive the manager.
    QVPDFFontManager(QPDFObjectHandle fontDictionary, QVPDFFontCache& cache);

    // The font the resources name `name` (with its leading "/", as operators give it); null when there is none.
    std::shared_ptr<const QVPDFFont> fontNamed(const std::string& name);

private:
    QPDFObjectHandle m_fontDictionary;
    QVPDFFontCache& m_cache;
    std::map<std::string, std::shared_ptr<const QVPDFFont>> m_fonts;
};
