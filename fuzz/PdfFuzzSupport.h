#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

class QVPDFDocument;

// What the PDF targets share: the app reads PDF files from disk, so each input is written to a file first, and the
// seeds are the kit's own generated fixtures.
namespace fuzz::pdf {

// Writes the input to the one input file of this process (in a temporary folder removed when the process ends) and
// answers its path. The file is replaced by the next input.
QString writeInput(const uint8_t* data, size_t size);

// Writes the input as writeInput() does and opens it in the app's one document, as opening from a shelf does;
// the document is open afterwards only when the input is a PDF the kit accepts.
QVPDFDocument& openInput(const uint8_t* data, size_t size);

// A path for an output of this input in the same temporary folder; removeOutputs() deletes every such file.
QString outputPath(const QString& name);
void removeOutputs();

// The fixtures `names` (see tools/pdf-fixtures), each as generated and, when qpdf can read it without a password,
// also written out plainly (streams decoded, no object streams, so that mutations of the text reach the objects),
// and that plain form twice damaged: its cross-reference offset pointing nowhere, and cut off in the middle.
std::vector<QByteArray> fixtureSeeds(const QStringList& names);

// Delivers what the readers queued for the main thread (reports, notifications), as the app's event loop would
// before the next input arrives.
void drainMainQueue();

}  // namespace fuzz::pdf
