#include "QVPDFKit/QVPDFEngines.h"
#include "tools/pdf-fixtures/DamagedFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include "fuzz/FuzzTarget.h"
#include "fuzz/PdfFuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
        int withoutEngine = 0;
        for (int number = 1; number <= pages; ++number) {
            withoutEngine += engines->pdfDocumentForPage(number) ? 0 : 1;
        }
        // A file the pixel engine refuses (it cannot load it, or counts other pages) has no engine to draw with: its
        // renders come out empty, as the kit documents, and the app shows that. A file it reads has one for every
        // page, the drawable copy's or its own: a page left without one would be the scan's fault.
        if (withoutEngine > 0 && engines->pdfDocument()) {
            std::fprintf(stderr, "pdf_colour: %d of %d pages have no engine although the pixel engine reads the file\n",
                         withoutEngine, pages);
            std::abort();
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
        pdffixtures::damagedFixtureNames() + pdffixtures::costlyFixtureNames());
}
