#pragma once

#include <QFile>
#include <QString>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace pdffixtures {

// Writes the document with a fixed ID, so that a fixture written twice is the same file byte for byte.
inline void writeFixtureFile(QPDF& qpdf, const QString& path) {
    QPDFWriter writer(qpdf, QFile::encodeName(path).constData());
    writer.setStaticID(true);
    writer.setDeterministicID(false);
    writer.write();
}

}  // namespace pdffixtures
