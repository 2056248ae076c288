#include "QVRedlining/QVPDFExporter.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningRectObject.h"
#include "tools/drawing-fixtures/DrawnObjects.h"
#include "tools/pdf-fixtures/DamagedFixtures.h"
#include "tools/pdf-fixtures/LinkFixtures.h"
#include "tools/pdf-fixtures/OutlineFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"
#include "tools/pdf-fixtures/TextFixtures.h"

#include <QCoreApplication>

#include "fuzz/FuzzTarget.h"
#include "fuzz/PdfFuzzSupport.h"

#include <memory>

namespace {

// The store holds drawings on the first pages, so the export flattens them onto copies of hostile pages.
void bindDrawings() {
    static bool bound = false;
    if (bound) {
        return;
    }
    bound = true;
    QVRedliningObjectManager& store = QVRedliningObjectManager::getInstance();
    store.setPDFID(QStringLiteral("fuzz-export"));
    store.addRedliningObject(drawingfixtures::drawn<QVRedliningRectObject>({{100, 100}, {400, 300}}), 1);
    store.addRedliningObject(drawingfixtures::drawn<QVRedliningLineObject>({{50, 900}, {700, 80}}), 1);
    store.addRedliningObject(drawingfixtures::drawn<QVRedliningRectObject>({{10, 10}, {760, 980}}), 2);
}

// Runs one export and keeps the main thread's event loop turning until the exporter has let go of its blocks, as
// the app's loop would. The end is reported from inside the export's work, which then still closes the source on
// its worker; waiting only for the report would let the next input, or the process's exit, race with that.
template <typename Start>
void runExport(Start start) {
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = token;
    start([token] {}, [token](const Error&) {});
    token.reset();
    while (!watched.expired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    fuzz::pdf::drainMainQueue();
    fuzz::pdf::removeOutputs();
}

}  // namespace

// The export of a hostile source: the whole document with the store's drawings flattened onto its pages (sharing a
// document with drawings), and the range export without drawings (printing pages 1 to 2). Outputs go to the
// process's temporary folder and are removed after each input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bindDrawings();
    const QString source = fuzz::pdf::writeInput(data, size);
    const QString output = fuzz::pdf::outputPath(QStringLiteral("export.pdf"));
    runExport([&](QVPDFExporter::CompletionBlock completion, QVPDFExporter::FailureBlock failure) {
        QVPDFExporter::printRedliningToPDF(source, output, {}, std::move(completion), std::move(failure));
    });
    runExport([&](QVPDFExporter::CompletionBlock completion, QVPDFExporter::FailureBlock failure) {
        QVPDFExporter::printPDFWithPath(source, 1, 2, output, {}, std::move(completion), std::move(failure));
    });
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    return fuzz::pdf::fixtureSeeds(
        QStringList{QString::fromLatin1(pdffixtures::kGeometry), QString::fromLatin1(pdffixtures::kRotated),
                    QString::fromLatin1(pdffixtures::kAnnotated), QString::fromLatin1(pdffixtures::kLinks),
                    QString::fromLatin1(pdffixtures::kOwnerPassword),
                    QString::fromLatin1(pdffixtures::kTextFormUnmade)} +
        pdffixtures::damagedFixtureNames());
}
