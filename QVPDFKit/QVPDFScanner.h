#pragma once
#include "QVPDFKit/QVPDFSelection.h"

#include <QList>
#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>

class QPDF;
class QVPDFFontCache;

// Finds a keyword in the text one page shows. A scanner scans one page; a search makes one per page and runs
// it on its own thread, with a qpdf instance of its own (qpdf objects are not shared between threads).
//
// The scan reads the page's content stream with QVPDFContentLexer (the tokens qpdf's content parser reads, without an
// object per token), follows the text state operator by operator, decodes every shown string with the page's fonts
// and matches its characters against the keyword (see QVPDFStringScanner). Text inside form XObjects is searched too,
// and so is the text that the page's visible annotations draw with their appearances (a form field's value, a note's
// text), where a reader draws it. Everything a file controls is bounded: the decoded content of a page, the forms it
// draws and how deeply they nest, the saved states, the operands and the matches kept; a page beyond a bound yields the
// matches found before it (forms beyond their bound are passed over).
class QVPDFScanner {
public:
    // Decoded content of one page, its forms included: far beyond any page of text, so that a page of garbage ends
    // soon.
    static constexpr std::size_t kMaxContentBytes = 16u << 20;
    // Forms drawn by one page, and how deeply forms may draw forms.
    static constexpr int kMaxForms = 256;
    static constexpr int kMaxFormDepth = 8;
    // Annotations looked at per page (their appearances count as forms drawn).
    static constexpr int kMaxAnnotations = 4096;
    // Operands kept before an operator (no operator takes more than six; a run of more is garbage).
    static constexpr std::size_t kMaxOperands = 64;
    // Matches kept per page.
    static constexpr int kMaxSelections = 10000;

    // What the last scan did, for tests and benchmarks.
    struct Work {
        std::size_t operators = 0;
        std::size_t contentBytes = 0;
        int forms = 0;
        bool cutShort = false;  // a bound or the cancel flag ended the scan early
    };

    // `qpdf` is the instance the scan reads; it must outlive the scan.
    explicit QVPDFScanner(QPDF& qpdf);
    ~QVPDFScanner();

    void setKeyword(const QString& keyword);
    QString keyword() const { return m_keyword; }

    // The fonts read by earlier scans on the same qpdf instance, so that every font of the document is read once
    // per search. Without one set, the instance's own (QVPDFFontCache::forDocument).
    void setFontCache(std::shared_ptr<QVPDFFontCache> cache);
    const std::shared_ptr<QVPDFFontCache>& fontCache();
    // A flag another thread sets to stop the scan in progress; checked between operators. The scan then ends with
    // the matches it has.
    void setCancelFlag(const std::atomic<bool>* cancelled) { m_cancelled = cancelled; }

    // Scans page `pageNumber` (1-based); afterwards selectionsArray() holds its matches in the order they ended.
    // A page that does not exist, or whose text cannot be read, yields no matches. Without a keyword, nothing.
    void scanPage(int pageNumber);
    const QList<QVPDFSelection>& selectionsArray() const { return m_selections; }
    const Work& lastScanWork() const { return m_work; }

private:
    class Run;

    QPDF& m_qpdf;
    QString m_keyword;
    QList<QVPDFSelection> m_selections;
    std::shared_ptr<QVPDFFontCache> m_fontCache;
    const std::atomic<bool>* m_cancelled = nullptr;
    Work m_work;
};
