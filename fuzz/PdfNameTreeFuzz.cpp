#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFPageDictForName.h"
#include "tools/pdf-fixtures/DamagedFixtures.h"
#include "tools/pdf-fixtures/LinkFixtures.h"
#include "tools/pdf-fixtures/OutlineFixtures.h"

#include "fuzz/FuzzTarget.h"
#include "fuzz/PdfFuzzSupport.h"
#include <qpdf/QPDF.hh>

namespace {

// Names a link or an outline entry may carry, whether or not the file has them.
const QStringList& probeNames() {
    static const QStringList names = {QStringLiteral("chapter-two"), QStringLiteral("terms"),
                                      QStringLiteral("chapter1"),    QStringLiteral("name-0001"),
                                      QStringLiteral("Übersicht"),   QString()};
    return names;
}

// A link tap or an outline entry looks names up one at a time; this many of the file's own are asked.
constexpr int kLookups = 32;

}  // namespace

// The named destinations of the open document: every name of the name tree and of the old catalog dictionary with
// the page it resolves to, and lookups by name (the file's own names and some it may lack) the way a link tap and
// the outline make them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVPDFDocument& document = fuzz::pdf::openInput(data, size);
    const std::shared_ptr<const QVPDFEngines> engines = document.getDocument();
    if (engines) {
        QStringList names = probeNames();
        engines->withQpdf([&names](QPDF& qpdf) {
            const QVPDFPageNumbers numbers(qpdf);
            for (const QVPDFPageDictForName::NamedDestination& destination :
                 QVPDFPageDictForName::allNamedDestinations(qpdf)) {
                if (destination.pageDict.isInitialized()) {
                    (void)numbers.pageNumberOf(destination.pageDict);
                }
                if (names.size() < probeNames().size() + kLookups) {
                    names.append(destination.name);
                }
            }
            QPDFObjectHandle root = qpdf.getRoot();
            (void)QVPDFPageDictForName::pageDictOfDestination(qpdf, root.getKey("/OpenAction"));
        });
        for (const QString& name : std::as_const(names)) {
            (void)QVPDFPageDictForName::getPageNumberForName(name);
        }
        document.closeDocument();
    }
    fuzz::pdf::drainMainQueue();
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    return fuzz::pdf::fixtureSeeds(QStringList{QString::fromLatin1(pdffixtures::kOutlineNested),
                                               QString::fromLatin1(pdffixtures::kDestsLegacy),
                                               QString::fromLatin1(pdffixtures::kLinks)} +
                                   pdffixtures::damagedFixtureNames());
}
