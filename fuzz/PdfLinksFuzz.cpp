#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFLinkAnnotation.h"
#include "tools/pdf-fixtures/DamagedFixtures.h"
#include "tools/pdf-fixtures/LinkFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include "fuzz/FuzzTarget.h"
#include "fuzz/PdfFuzzSupport.h"

#include <algorithm>

namespace {

// The viewer finds the links of the pages it shows; a reader pages through a few of them.
constexpr int kPagesShown = 12;

}  // namespace

// The links of the open document's pages as the viewer finds them: read from each page's annotations, turned into
// the annotation kinds the annotation map chooses, registered with the document's annotation manager, and each
// jump's target resolved as a tap would resolve it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVPDFDocument& document = fuzz::pdf::openInput(data, size);
    const std::shared_ptr<const QVPDFEngines> engines = document.getDocument();
    if (engines) {
        const int pages = std::min(engines->pageCount(), kPagesShown);
        for (int page = 1; page <= pages; ++page) {
            const std::vector<QVPDFLinkRecord> links =
                engines->withQpdf([page](QPDF& qpdf) { return QVPDFLinkReader::readPage(qpdf, page); });
            // A page with many links is read in parts on several workers; the parts, joined, are the page.
            const std::size_t inParts = engines->withQpdf([page](QPDF& qpdf) {
                const int entries = QVPDFLinkReader::entryCount(qpdf, page);
                return QVPDFLinkReader::readPage(qpdf, page, 0, entries / 2).size() +
                       QVPDFLinkReader::readPage(qpdf, page, entries / 2, entries).size();
            });
            if (inParts != links.size()) {
                __builtin_trap();
            }
            QVPDFLinkAnnotationFinder::addAnnotations(links, page, nullptr);
            for (QVPDFAnnotation* annotation : document.annotationManager().getPDFAnnotationForPage(page)) {
                if (auto* link = qobject_cast<QVPDFLinkAnnotation*>(annotation)) {
                    (void)link->targetPage();
                }
            }
        }
        document.closeDocument();
    }
    fuzz::pdf::drainMainQueue();
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    return fuzz::pdf::fixtureSeeds(QStringList{QString::fromLatin1(pdffixtures::kLinks),
                                               QString::fromLatin1(pdffixtures::kAnnotated),
                                               QString::fromLatin1(pdffixtures::kRotated)} +
                                   pdffixtures::damagedFixtureNames());
}
