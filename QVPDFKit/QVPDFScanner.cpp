#include "QVPDFKit/QVPDFScanner.h"

QVPDFScanner::QVPDFScanner(QPDF& qpdf) : m_qpdf(qpdf) {}

QVPDFScanner::~QVPDFScanner() = default;

void QVPDFScanner::setKeyword(const QString& keyword) { m_keyword = keyword; }

// Not able to read text yet: every page yields no matches.
void QVPDFScanner::scanPage(int pageNumber) {
    Q_UNUSED(pageNumber);
    Q_UNUSED(m_qpdf);
    m_selections.clear();
}
