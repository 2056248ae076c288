#include "QVRedlining/QVPDFExporter.h"

#include "platform/core/Dispatch.h"

#include <utility>

namespace {

// Until the writer is in place every export fails, so that callers can already be built against the interface.
void failNotAvailable(QVPDFExporter::FailureBlock failure) {
    dispatch::mainQueue().async([failure = std::move(failure)] {
        if (failure)
            failure(Error(QVPDFExporter::kErrorDomain, QVPDFExporter::kWriteError,
                          QStringLiteral("PDF export is not available")));
    });
}

}  // namespace

void QVPDFExporter::printRedliningToPDF(const QString&, const QList<int>&, bool, const QString&, ProgressBlock,
                                        CompletionBlock, FailureBlock failure) {
    failNotAvailable(std::move(failure));
}

void QVPDFExporter::printPDFWithPath(const QString&, int, int, const QString&, ProgressBlock, CompletionBlock,
                                     FailureBlock failure) {
    failNotAvailable(std::move(failure));
}

void QVPDFExporter::printRedliningToPDF(const QString&, const QString&, ProgressBlock, CompletionBlock,
                                        FailureBlock failure) {
    failNotAvailable(std::move(failure));
}
