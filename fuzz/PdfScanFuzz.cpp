#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFFontManager.h"
#include "QVPDFKit/QVPDFScanner.h"
#include "tools/pdf-fixtures/DamagedFixtures.h"
#include "tools/pdf-fixtures/TextFixtures.h"

#include "fuzz/FuzzTarget.h"
#include "fuzz/PdfFuzzSupport.h"
#include <qpdf/QPDF.hh>

#include <algorithm>

namespace {

// A search scans page after page; an input's first few pages show what every page would.
constexpr int kPages = 6;

}  // namespace

// The page scanner on hostile input, as a search runs it: its own qpdf instance on the file, one font cache for the
// search, every page scanned for a keyword. Each scan must end, within the scanner's bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::pdf::writeInput(data, size);
    const std::unique_ptr<QPDF> qpdf = QVPDFEngines::openQpdf(path);
    if (!qpdf) {
        return 0;
    }
    const auto cache = std::make_shared<QVPDFFontCache>();
    int pages = 0;
    try {
        pages = int(std::min<std::size_t>(qpdf->getAllPages().size(), kPages));
    } catch (const std::exception&) {
        return 0;
    }
    // One keyword: matching works the same for any; a short common one finds much.
    for (const QString& keyword : {QStringLiteral("se")}) {
        for (int page = 1; page <= pages; ++page) {
            QVPDFScanner scanner(*qpdf);
            scanner.setKeyword(keyword);
            scanner.setFontCache(cache);
            scanner.scanPage(page);
            if (scanner.selectionsArray().size() > QVPDFScanner::kMaxSelections ||
                scanner.lastScanWork().contentBytes > QVPDFScanner::kMaxContentBytes ||
                scanner.lastScanWork().forms > QVPDFScanner::kMaxForms) {
                std::abort();
            }
            for (const QVPDFSelection& selection : scanner.selectionsArray()) {
                for (const QVPDFSelection::Piece& piece : selection.pieces()) {
                    (void)piece.transform.mapRect(piece.rect);
                }
            }
        }
    }
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    return fuzz::pdf::fixtureSeeds(
        QStringList{QString::fromLatin1(pdffixtures::kTextSearch), QString::fromLatin1(pdffixtures::kTextHostile),
                    QString::fromLatin1(pdffixtures::kTextQt), QString::fromLatin1(pdffixtures::kTextGapped),
                    QString::fromLatin1(pdffixtures::kTextStandard), QString::fromLatin1(pdffixtures::kTextType3),
                    QString::fromLatin1(pdffixtures::kTextEmbedded), QString::fromLatin1(pdffixtures::kTextForm),
                    QString::fromLatin1(pdffixtures::kTextWrapped), QString::fromLatin1(pdffixtures::kTextArabic),
                    QString::fromLatin1(pdffixtures::kTextCompatibility),
                    QString::fromLatin1(pdffixtures::kTextFormUnmade)} +
        pdffixtures::damagedFixtureNames());
}
