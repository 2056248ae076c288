#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFToc.h"
#include "tools/pdf-fixtures/DamagedFixtures.h"
#include "tools/pdf-fixtures/OutlineFixtures.h"

#include "fuzz/FuzzTarget.h"
#include "fuzz/PdfFuzzSupport.h"

namespace {

// Takes the reports as the outline screen does.
class Delegate : public PDFTocDelegate {
public:
    void tocElementFound(QVPDFToc& toc, const QVariantMap& element) override {
        Q_UNUSED(toc);
        (void)element.value(QString::fromLatin1(QVPDFToc::kTitleKey)).toString();
        ++found;
    }
    int found = 0;
};

}  // namespace

// The outline of the open document, walked as the outline screen walks it (every entry's title, level and the page
// of its destination, whichever kind of destination it is), with the reports delivered on the main queue.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVPDFDocument& document = fuzz::pdf::openInput(data, size);
    if (document.isOpen()) {
        Delegate delegate;
        const std::shared_ptr<QVPDFToc> toc = QVPDFToc::create();
        toc->setDelegate(&delegate);
        (void)toc->getTOC();
        fuzz::pdf::drainMainQueue();
        toc->setDelegate(nullptr);
        document.closeDocument();
    }
    fuzz::pdf::drainMainQueue();
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    return fuzz::pdf::fixtureSeeds(QStringList{QString::fromLatin1(pdffixtures::kOutlineNested),
                                               QString::fromLatin1(pdffixtures::kOutlineCycle),
                                               QString::fromLatin1(pdffixtures::kDestsLegacy)} +
                                   pdffixtures::damagedFixtureNames());
}
