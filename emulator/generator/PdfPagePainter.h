#pragma once

#include "emulator/generator/PdfFactory.h"

#include <QByteArray>
#include <QString>

namespace emulator {

// First half of renderPdf(): the visible pages, drawn by Qt's PDF engine so that glyphs, fonts and their
// text maps are exactly what a real document producer writes. Outline, names, links and document information
// are left to the structural pass, which rewrites the file anyway. Expects a spec that renderPdf() validated.
QByteArray paintPdfPages(const PdfSpec& spec, QString* error);

}  // namespace emulator
