#pragma once

#include <QFile>
#include <QString>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace pdffixtures {

// Writes the document with a fixed ID, so that a fixture written twice is the same file byte for byte.
inline void writeFixtureFile(QPDF& qpdf, const QString& path) {
    // The writer keeps the name it is given and opens the file only in write(): the bytes must outlive it.
    const QByteArray fileName = QFile::encodeName(path);
    QPDFWriter writer(qpdf, fileName.constData());
    writer.setStaticID(true);
    writer.setDeterministicID(false);
    writer.write();
}

}  // namespace pdffixtures
