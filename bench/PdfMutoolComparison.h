#pragma once

#include <QString>

#include <functional>

// The PDF kit measured against mutool on the same generated documents in the same run, so that load on the machine
// moves both sides alike: render CPU per page of each kind of document, the whole `qvpdf info` against `mutool info`,
// and the resident memory left after paging a large photo document to its end and back. Each figure is reported with
// its goal (see bench::figure); `inputPath` writes the named corpus document on first use and answers its path.
namespace pdfbench {

// False when mutool is missing (the figures then are not reported).
bool compareWithMutool(const std::function<QString(const char* name)>& inputPath, const QString& qvpdfBinary);

}  // namespace pdfbench
