#include "QVPDFKit/QVPDFDocument.h"
#include "tools/pdf-fixtures/DamagedFixtures.h"
#include "tools/pdf-fixtures/LinkFixtures.h"
#include "tools/pdf-fixtures/OutlineFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"
#include "tools/pdf-fixtures/TextFixtures.h"

#include "fuzz/FuzzTarget.h"
#include "fuzz/PdfFuzzSupport.h"

// Opening a document as the viewer does (both engines, the page tree within its bounds) and the geometry of every
// page: its boxes, its rotation and where it lands in the tablet's and the phone's page views.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVPDFDocument& document = fuzz::pdf::openInput(data, size);
    if (document.isOpen()) {
        const int count = document.getNumberOfPages();
        if (count < 1) {
            std::abort();  // a document without a page to show is refused, never opened empty
        }
        for (int number = 1; number <= count; ++number) {
            const QVPDFPageRef page = document.getPage(number);
            if (!page) {
                std::abort();  // every number in 1..count is a page
            }
            (void)page->boxRect(kQVPDFMediaBox);
            (void)page->effectiveBox();
            for (const QRectF& target : {QRectF(), QRectF(0, 0, 1024, 768), QRectF(0, 0, 390, 844)}) {
                (void)QVPDFDocument::getRectForPage(page, target);
            }
        }
        (void)document.getPage(0);
        (void)document.getPage(count + 1);
        document.closeDocument();
    }
    fuzz::pdf::drainMainQueue();
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    return fuzz::pdf::fixtureSeeds(
        QStringList{QString::fromLatin1(pdffixtures::kGeometry), QString::fromLatin1(pdffixtures::kRotated),
                    QString::fromLatin1(pdffixtures::kBroken), QString::fromLatin1(pdffixtures::kOwnerPassword),
                    QString::fromLatin1(pdffixtures::kUserPassword), QString::fromLatin1(pdffixtures::kAnnotated),
                    QString::fromLatin1(pdffixtures::kRulers), QString::fromLatin1(pdffixtures::kOutlineCycle),
                    QString::fromLatin1(pdffixtures::kTextFormUnmade)} +
        pdffixtures::damagedFixtureNames() + pdffixtures::costlyFixtureNames());
}
