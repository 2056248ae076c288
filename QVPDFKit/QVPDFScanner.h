#pragma once
#include "QVPDFKit/QVPDFSelection.h"
#include <QList>
#include <QString>

class QPDF;

// Finds a keyword in the text one page shows. A scanner scans one page; a search makes one per page and runs
// it on its own thread, with a qpdf instance of its own (qpdf objects are not shared between threads).
class QVPDFScanner {
public:
    // `qpdf` is the instance the scan reads; it must outlive the scan.
    explicit QVPDFScanner(QPDF& qpdf);
    ~QVPDFScanner();

    void setKeyword(const QString& keyword);
    QString keyword() const { return m_keyword; }

    // Scans page `pageNumber` (1-based); afterwards selectionsArray() holds its matches in the order they ended.
    // A page that does not exist, or whose text cannot be read, yields no matches.
    void scanPage(int pageNumber);
    const QList<QVPDFSelection>& selectionsArray() const { return m_selections; }

private:
    QPDF& m_qpdf;
    QString m_keyword;
    QList<QVPDFSelection> m_selections;
};
