#pragma once

#include <QString>

namespace qvpdf {

// Why the file at `path` does not open as a document, in a few words for the person at the terminal: "no such
// file", "not a PDF file", "password required", "damaged PDF file (...)", "no page to show", the kit's reason for a
// page tree it does not list, and the like. Looked for after the kit refused the file; the kit's own error stays what
// it is.
QString openFailureReason(const QString& path);

}  // namespace qvpdf
