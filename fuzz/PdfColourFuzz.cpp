#include "QVPDFKit/QVPDFEngines.h"
#include "tools/pdf-fixtures/DamagedFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include "fuzz/FuzzTarget.h"
#include "fuzz/PdfFuzzSupport.h"

#include <algorithm>
#include <memory>

// The scan for images the pixel engine cannot draw and for form fields, and the drawable copy it leads to (with the
// fields' appearances made and drawn into the pages), entered as the renderer enters
// them: the file opened by both engines, then the engine to draw each page with asked for, which scans the page on
// first use and makes the copy (written by qpdf, loaded by Qt PDF) when one needs it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::pdf::writeInput(data, size);
    if (std::shared_ptr<QVPDFEngines> engines = QVPDFEngines::open(path)) {
        // Enough pages for every structure a mutation makes; the scan of each page is bounded on its own.
        const int pages = std::min(engines->pageCount(), 64);
        for (int number = 1; number <= pages; ++number) {
            if (!engines->pdfDocumentForPage(number)) {
                std::abort();  // there is always an engine to draw with
            }
        }
        (void)engines->pdfDocumentForPage(0);
        (void)engines->pdfDocumentForPage(engines->pageCount() + 1);
    }
    fuzz::pdf::drainMainQueue();
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    return fuzz::pdf::fixtureSeeds(
        QStringList{QString::fromLatin1(pdffixtures::kIccImages), QString::fromLatin1(pdffixtures::kAnnotated),
                    QString::fromLatin1(pdffixtures::kRulers), QString::fromLatin1(pdffixtures::kFormFields)} +
        pdffixtures::damagedFixtureNames());
}
