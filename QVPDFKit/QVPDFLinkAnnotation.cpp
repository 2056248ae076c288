#include "QVPDFKit/QVPDFLinkAnnotation.h"

#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFPageDictForName.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "platform/core/NotificationCenter.h"
#include "platform/log/Log.h"

#include <QRegularExpression>
#include <QUrl>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <limits>
#include <map>
#include <memory>

// --- QVPDFLinkReader

namespace {

QString goToPage(const QString& rest) {
    return QString::fromLatin1(QVPDFLinkAnnotation::kGoToPagePrefix) + rest;
}

// Page numbers by page dictionary, made only when a destination needs one; the first page wins when a damaged
// tree lists a dictionary twice.
class PageTable {
public:
    // The table keeps only a reference, so the qpdf instance must outlive it; readPage creates one
    // table per call on its own stack.
    explicit PageTable(QPDF& qpdf) : m_qpdf(qpdf) {}

    // A direct dictionary has no object number to look up, so it answers -1 at once without
    // building the table.
    int pageNumberOf(const QPDFObjectHandle& dictionary) {
        if (!dictionary.isIndirect()) {
            return -1;
        }
        // The page list is read at most once per table, on the first lookup of an indirect
        // dictionary; entries without a dictionary destination never pay for it.
        if (!m_built) {
            const std::vector<QPDFObjectHandle>& pages = m_qpdf.getAllPages();
            for (std::size_t index = 0; index < pages.size(); ++index) {
                // Numbers start at 1, so the dictionary at index 0 maps to 1; emplace leaves an
                // existing key as it is.
                m_numbers.emplace(pages[index].getObjGen(), static_cast<int>(index) + 1);
            }
            m_built = true;
        }
        const auto found = m_numbers.find(dictionary.getObjGen());
        return found == m_numbers.end() ? -1 : found->second;
    }

private:
    QPDF& m_qpdf;
    bool m_built = false;
    std::map<QPDFObjGen, int> m_numbers;
};

// A missing item or one that is not a number counts as 0; for example, a Rect of [10 20] gives x2
// = y2 = 0 and so a rectangle of (10, 20, -10, -20).
double numberOrZero(QPDFObjectHandle array, int index) {
    if (index >= array.getArrayNItems()) {
        return 0;
    }
    QPDFObjectHandle item = array.getArrayItem(index);
    return item.isNumber() ? item.getNumericValue() : 0;
}

// The action string of a destination value; empty with `reason` set when it gives none.
QString destinationAction(QPDFObjectHandle destination, PageTable& pages, QString* reason) {
    if (destination.isString()) {
        return goToPage(QString::fromStdString(destination.getUTF8Value()));
    }
    if (destination.isName()) {
        // Older files name their destinations by name objects, kept in the catalog's "Dests".
        return goToPage(QString::fromStdString(destination.getName()).mid(1));
    }
    if (destination.isArray()) {
        // An empty array leaves a null handle, which fails both checks below and ends in
        // "destination without a page".
        QPDFObjectHandle first = destination.getArrayNItems() > 0 ? destination.getArrayItem(0) : QPDFObjectHandle();
        if (first.isDictionary()) {
            // An explicit destination names its page by dictionary; a dictionary that is not in
            // this file's page list gives -1 and the entry is ignored.
            const int page = pages.pageNumberOf(first);
            if (page > 0) {
                return goToPage(QString::fromLatin1(QVPDFLinkAnnotation::kPageNumberMarker) + QString::number(page));
            }
            *reason = QStringLiteral("destination page is not a page of this file");
            return {};
        }
        // An integer first item is written after the marker exactly as the file gives it, with no
        // conversion and no range check.
        if (first.isInteger()) {
            return goToPage(QString::fromLatin1(QVPDFLinkAnnotation::kPageNumberMarker) +
                            QString::number(first.getIntValue()));
        }
        *reason = QStringLiteral("destination without a page");
        return {};
    }
    *reason = QStringLiteral("destination of an unknown type");
    return {};
}

// Fills the action string (or the reason for none) of one entry; false when the entry is no link at all.
bool readAction(QPDFObjectHandle annotation, PageTable& pages, QVPDFLinkRecord& record) {
    // An "/A" dictionary takes precedence: once it is present, "/Dest" is never read, even when
    // the action itself is refused.
    QPDFObjectHandle action = annotation.getKey("/A");
    if (action.isDictionary()) {
        QPDFObjectHandle uri = action.getKey("/URI");
        QPDFObjectHandle kind = action.getKey("/S");
        // The kind keeps its leading "/" and is empty when "/S" is missing or is not a name.
        const std::string kindName = kind.isName() ? kind.getName() : std::string();
        // "/URI" is checked before "/S", so any action that carries a URI string is treated as an
        // address, whatever its kind.
        if (uri.isString()) {
            record.actionString = QString::fromUtf8(uri.getStringValue());
            // A forbidden address stays in actionString for the log, and the reason marks the
            // record as no link; for example, "javascript:x" gives the reason "javascript:
            // address".
            if (QVPDFLinkReader::isForbiddenAddress(record.actionString)) {
                record.ignoredReason =
                    QStringLiteral("%1: address").arg(QVPDFLinkReader::schemeOf(record.actionString));
            }
            return true;
        }
        if (kindName == "/GoTo") {
            QPDFObjectHandle destination = action.getKey("/D");
            // A GoTo whose "/D" is a dictionary or is missing has nothing that destinationAction
            // can read.
            if (!destination.isArray() && !destination.isString() && !destination.isName()) {
                record.ignoredReason = QStringLiteral("GoTo action without a destination");
                return true;
            }
            record.actionString = destinationAction(destination, pages, &record.ignoredReason);
            return true;
        }
        // Every other kind still returns true, so the entry is listed and logged with its reason;
        // for example, "/SubmitForm" gives "SubmitForm action".
        if (kindName == "/Launch") {
            record.ignoredReason = QStringLiteral("launch action");
        } else if (kindName == "/JavaScript") {
            record.ignoredReason = QStringLiteral("JavaScript action");
        } else if (kindName.empty()) {
            record.ignoredReason = QStringLiteral("action without a kind");
        } else {
            record.ignoredReason = QStringLiteral("%1 action").arg(QString::fromStdString(kindName).mid(1));
        }
        return true;
    }
    QPDFObjectHandle destination = annotation.getKey("/Dest");
    if (!destination.isString() && !destination.isArray() && !destination.isName()) {
        // False means the entry is not listed at all (for example, a plain note), unlike an
        // ignored record that carries a reason.
        return false;
    }
    record.actionString = destinationAction(destination, pages, &record.ignoredReason);
    return true;
}

}  // namespace

namespace {

// Browsers drop leading blanks and control characters before they read the scheme; so must the checks.
QStringView withoutLeadingBlanks(const QString& address) {
    qsizetype start = 0;
    // Every code unit up to 0x20 is skipped, spaces and C0 controls alike; " \tjavascript:x" is
    // read from "javascript".
    while (start < address.size() && address.at(start).unicode() <= 0x20) {
        ++start;
    }
    return QStringView(address).mid(start);
}

}  // namespace

QString QVPDFLinkReader::schemeOf(const QString& address) {
    // A scheme is letters, digits, "+", "-" and "." after a letter, up to the first ":"; in "host:8080/path" the
    // number names a port, so that address has none.
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):(?!\\d+(/|$))"));
    const QRegularExpressionMatch match = pattern.match(withoutLeadingBlanks(address));
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

bool QVPDFLinkReader::isAllowedExternalAddress(const QString& address) {
    // The forbidden check comes first, so an address refused there never reaches the scheme rules
    // below.
    if (isForbiddenAddress(address)) {
        return false;
    }
    const QString scheme = schemeOf(address);
    if (scheme.isEmpty()) {
        // A host and a path without a scheme: the browser opens it over http. Blanks or control characters inside
        // are refused, since browsers drop some of them and would read another address than this check did.
        const QString trimmed = address.trimmed();
        // "example.com/a" passes, while "exa mple.com" and an all-blank address are refused.
        return !trimmed.isEmpty() &&
               std::none_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.unicode() <= 0x20; });
    }
    // Any other scheme, such as ftp, is refused.
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto") ||
           scheme == QLatin1String("tel");
}

bool QVPDFLinkReader::isForbiddenAddress(const QString& address) {
    // Read more widely than the scheme: "javascript:1" has none by the browser's rule (a port), yet it never
    // becomes a link either.
    const QString scheme = schemeOf(address);
    const QStringView text = withoutLeadingBlanks(address);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // This takes everything before the first colon, with no pattern at all; a colon at position 0,
    // or no colon, gives an empty string. For example, "file:80" has no scheme by schemeOf (it
    // reads as a port), but this gives "file".
    const QString beforeColon = colon > 0 ? text.first(colon).toString().toLower() : QString();
    for (const QString& candidate : {scheme, beforeColon}) {
        if (candidate == QLatin1String("javascript") || candidate == QLatin1String("file")) {
            return true;
        }
    }
    return false;
}

// For example, "  -42abc" gives -42, while "abc" and a lone "-" give 0.
int QVPDFLinkReader::leadingInt32(const QString& text) {
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace()) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text.at(at) == QLatin1Char('-') || text.at(at) == QLatin1Char('+'))) {
        negative = text.at(at) == QLatin1Char('-');
        ++at;
    }
    long long value = 0;
    for (; at < text.size() && text.at(at) >= QLatin1Char('0') && text.at(at) <= QLatin1Char('9'); ++at) {
        // Capping each step at INT_MAX + 1 keeps long long from overflowing on long digit runs;
        // "-2147483648" then negates exactly to INT_MIN.
        value = std::min<long long>(value * 10 + (text.at(at).unicode() - '0'),
                                    static_cast<long long>(std::numeric_limits<int>::max()) + 1);
    }
    value = negative ? -value : value;
    // A positive value capped at INT_MAX + 1 ends up as INT_MAX here.
    return static_cast<int>(
        std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

namespace {

// The page's "Annots" array; none (logged when the file is at fault) when the page has none.
QPDFObjectHandle annotsOfPage(QPDF& qpdf, int pageNumber) {
    // getAllPages can throw on a damaged page tree; only that case is logged. A page number out of
    // range and a non-array "Annots" give a null handle silently.
    try {
        const std::vector<QPDFObjectHandle>& allPages = qpdf.getAllPages();
        if (pageNumber < 1 || pageNumber > static_cast<int>(allPages.size())) {
            return {};
        }
        QPDFObjectHandle page = allPages[static_cast<std::size_t>(pageNumber) - 1];
        QPDFObjectHandle annots = page.getKey("/Annots");
        return annots.isArray() ? annots : QPDFObjectHandle();
    } catch (const std::exception& exception) {
        LOG_WARN(QStringLiteral("The links of page %1 cannot be read: %2")
                     .arg(pageNumber)
                     .arg(QString::fromLocal8Bit(exception.what())));
        return {};
    }
}

}  // namespace

int QVPDFLinkReader::entryCount(QPDF& qpdf, int pageNumber) {
    QPDFObjectHandle annots = annotsOfPage(qpdf, pageNumber);
    // A null handle means no array, or one that cannot be read, so the count is 0.
    return annots.isInitialized() ? std::max(0, annots.getArrayNItems()) : 0;
}

std::vector<QVPDFLinkRecord> QVPDFLinkReader::readPage(QPDF& qpdf, int pageNumber) {
    // An end of INT_MAX is clipped to the array size below, so this reads every entry.
    return readPage(qpdf, pageNumber, 0, std::numeric_limits<int>::max());
}

std::vector<QVPDFLinkRecord> QVPDFLinkReader::readPage(QPDF& qpdf, int pageNumber, int first, int end) {
    std::vector<QVPDFLinkRecord> records;
    QPDFObjectHandle annots = annotsOfPage(qpdf, pageNumber);
    if (!annots.isInitialized()) {
        return records;
    }
    // One table per call, so each background part builds its own page list at most once.
    PageTable pages(qpdf);
    // A negative first becomes 0; when first is at or past count, the loop does not run and the
    // result is empty.
    const int count = std::min(end, annots.getArrayNItems());
    first = std::max(first, 0);
    records.reserve(static_cast<std::size_t>(std::max(0, count - first)));
    for (int index = first; index < count; ++index) {
        QVPDFLinkRecord record;
        // The index is the position in the whole "Annots" array, not in this part, so joined parts
        // keep their true positions for the log.
        record.index = index;
        try {
            QPDFObjectHandle annotation = annots.getArrayItem(index);
            // continue skips push_back, so non-dictionary entries and non-link entries leave no
            // record.
            if (!annotation.isDictionary() || !readAction(annotation, pages, record)) {
                continue;
            }
            QPDFObjectHandle rect = annotation.getKey("/Rect");
            if (!rect.isArray()) {
                // An entry already ignored for another reason keeps that reason; the rectangle
                // stays a default QRectF.
                if (record.isLink()) {
                    record.ignoredReason = QStringLiteral("no Rect");
                }
            } else {
                const double x1 = numberOrZero(rect, 0);
                const double y1 = numberOrZero(rect, 1);
                const double x2 = numberOrZero(rect, 2);
                const double y2 = numberOrZero(rect, 3);
                // The corners are not sorted: a Rect of [100 200 50 150] gives (100, 200, -50,
                // -50).
                record.pdfRect = QRectF(x1, y1, x2 - x1, y2 - y1);
            }
        } catch (const std::exception& exception) {
            // A partly read action is dropped, and the record is still pushed as ignored, so the
            // loop goes on to the next entry.
            record.actionString.clear();
            record.ignoredReason = QStringLiteral("damaged entry (%1)").arg(QString::fromLocal8Bit(exception.what()));
        }
        records.push_back(std::move(record));
    }
    return records;
}

// --- QVPDFLinkAnnotation

namespace {

// The number of the page whose dictionary is `dictionary` in the open document, or none.
std::optional<int> openDocumentPageOf(QPDFObjectHandle dictionary) {
    // A direct or null handle has no object number to compare, and without an open document there
    // are no pages to scan.
    if (!dictionary.isInitialized() || !dictionary.isIndirect()) {
        return std::nullopt;
    }
    const std::shared_ptr<const QVPDFEngines> engines = QVPDFDocument::getInstance().getDocument();
    if (!engines) {
        return std::nullopt;
    }
    const QPDFObjGen wanted = dictionary.getObjGen();
    // The scan runs inside withQpdf on the open document's qpdf, a linear pass over its pages on
    // each call, and the lambda's result becomes the answer.
    return engines->withQpdf([&wanted](QPDF& qpdf) -> std::optional<int> {
        try {
            const std::vector<QPDFObjectHandle>& pages = qpdf.getAllPages();
            for (std::size_t index = 0; index < pages.size(); ++index) {
                if (pages[index].getObjGen() == wanted) {
                    return static_cast<int>(index) + 1;
                }
            }
        } catch (const std::exception& exception) {
            // A failed page listing is logged and gives no page.
            LOG_WARN(QStringLiteral("The pages cannot be listed: %1").arg(QString::fromLocal8Bit(exception.what())));
        }
        return std::nullopt;
    });
}

// Null when the annotation has no view yet; createViewForAnnotation then connects nothing, and a
// tap can never fire.
QVPDFAnnotationButton* addButton(QVPDFAnnotation& annotation) {
    QVPDFAnnotationView* view = annotation.viewForAnnotation();
    return view ? new QVPDFAnnotationButton(view) : nullptr;
}

}  // namespace

void QVPDFLinkAnnotation::createViewForAnnotation() {
    m_btn = addButton(*this);
    if (m_btn) {
        connect(m_btn, &QVPDFAnnotationButton::touchUpInside, this, &QVPDFLinkAnnotation::_btnTouched);
    }
}

// The target is resolved in this order: a page-number marker, then a named destination in the name
// tree, then the legacy "Dests", then the first item of the stored d-array. A dictionary found
// this way is mapped to a page of the open document.
std::optional<int> QVPDFLinkAnnotation::targetPage() const {
    QString rest = urlString();
    rest.remove(QString::fromLatin1(kGoToPagePrefix));
    if (rest.contains(QString::fromLatin1(kPageNumberMarker))) {
        rest.remove(QString::fromLatin1(kPageNumberMarker));
        return QVPDFLinkReader::leadingInt32(rest);
    }
    QPDFObjectHandle dictionary = QVPDFPageDictForName::getForName(rest);
    if (!dictionary.isInitialized()) {
        // Older files keep their named destinations in the catalog's "Dests" instead of the name tree.
        if (const std::shared_ptr<const QVPDFEngines> engines = QVPDFDocument::getInstance().getDocument()) {
            dictionary =
                engines->withQpdf([&rest](QPDF& qpdf) { return QVPDFPageDictForName::getForLegacyName(qpdf, rest); });
        }
    }
    // The stored d-array is a fallback only, used when both name lookups failed and its first item
    // is a dictionary.
    QPDFObjectHandle array = m_dArray;
    if (!dictionary.isInitialized() && array.isInitialized() && array.isArray() && array.getArrayNItems() > 0 &&
        array.getArrayItem(0).isDictionary()) {
        dictionary = array.getArrayItem(0);
    }
    return openDocumentPageOf(dictionary);
}

void QVPDFLinkAnnotation::_btnTouched() {
    // Resolution happens at tap time, so it uses whatever document is open at that moment.
    const std::optional<int> page = targetPage();
    if (!page) {
        LOG_INFO(QStringLiteral("The link target %1 is not in this document").arg(urlString()));
        return;
    }
    core::NotificationCenter::defaultCenter().post(QString::fromLatin1(kScrollToPageEvent), QVariant(*page));
}

void QVPDFLinkAnnotation::loadClass() {
    // Registers this kind under its class name in QVPDFAnnotationKinds.
    QVPDFAnnotationKinds::registerAnnotation<QVPDFLinkAnnotation>(QStringLiteral("QVPDFLinkAnnotation"));
}

// --- QVPDFExtLinkAnnotation

void QVPDFExtLinkAnnotation::createViewForAnnotation() {
    m_btn = addButton(*this);
    if (m_btn) {
        connect(m_btn, &QVPDFAnnotationButton::touchUpInside, this, &QVPDFExtLinkAnnotation::_btnTouched);
    }
}

void QVPDFExtLinkAnnotation::_btnTouched() {
    // The reader refuses only javascript: and file:, so this tap-time check is also what refuses
    // other schemes such as ftp:.
    if (!QVPDFLinkReader::isAllowedExternalAddress(urlString())) {
        LOG_WARN(QStringLiteral("A link to an address of the scheme \"%1\" was ignored")
                     .arg(QVPDFLinkReader::schemeOf(urlString())));
        return;
    }
    // The address is posted exactly as stored, including any leading blanks.
    core::NotificationCenter::defaultCenter().post(QString::fromLatin1(kExternLinkEvent), QVariant(urlString()));
}

void QVPDFExtLinkAnnotation::loadClass() {
    QVPDFAnnotationKinds::registerAnnotation<QVPDFExtLinkAnnotation>(QStringLiteral("QVPDFExtLinkAnnotation"));
}

// --- QVPDFLinkAnnotationFinder

namespace {

// qpdf reads a link's entry in some tens of microseconds: pages with more entries than this are read in parts.
constexpr int kEntriesPerPart = 128;

}  // namespace

int QVPDFLinkAnnotationFinder::addAnnotations(const std::vector<QVPDFLinkRecord>& links, int page,
                                              QVPDFRenderScrollView* renderView) {
    // The manager is fetched once and receives every annotation created below.
    QVPDFAnnotationManager& manager = QVPDFDocument::getInstance().annotationManager();
    // The map's entries taken apart and the page's placement worked out once for all of the page's links.
    const QVPDFAnnotationURLMapper::Rules rules =
        QVPDFAnnotationURLMapper::rulesOf(QVPDFAnnotationURLMapper::getArray());
    // A null view, or one that has moved to another page, gets a default placement instead of one
    // worked out for the view.
    const QVPDFAnnotationPlacement placement = renderView && renderView->pageNumber() == page
                                                   ? QVPDFAnnotationPlacement::forRenderView(renderView)
                                                   : QVPDFAnnotationPlacement();
    int added = 0;
    for (const QVPDFLinkRecord& link : links) {
        if (!link.isLink()) {
            LOG_INFO(
                QStringLiteral("Link %1 of page %2 ignored: %3").arg(link.index).arg(page).arg(link.ignoredReason));
            continue;
        }
        std::unique_ptr<QVPDFAnnotation> annotation =
            QVPDFAnnotationURLMapper::getAnnotationInstanceForActionString(link.actionString, rules);
        // No kind for this action string: the link is skipped silently and not counted.
        if (!annotation) {
            continue;
        }
        annotation->setUrlString(link.actionString);
        annotation->setPdfRect(link.pdfRect);
        // Placement and rectangle are set before the view and button are created, and the manager
        // receives the annotation only after that.
        annotation->placeView(placement);
        annotation->createViewForAnnotation();
        // Ownership moves to the manager for this page.
        manager.addPDFAnnotation(std::move(annotation), page);
        ++added;
    }
    return added;
}

// Reads synchronously through withQpdf on the calling thread; a null view or no open document does
// nothing.
void QVPDFLinkAnnotationFinder::parse(QVPDFRenderScrollView* renderView) {
    if (!renderView) {
        return;
    }
    const std::shared_ptr<const QVPDFEngines> engines = QVPDFDocument::getInstance().getDocument();
    if (!engines) {
        return;
    }
    const int page = renderView->pageNumber();
    const std::vector<QVPDFLinkRecord> links =
        engines->withQpdf([page](QPDF& qpdf) { return QVPDFLinkReader::readPage(qpdf, page); });
    addAnnotations(links, page, renderView);
}

void QVPDFLinkAnnotationFinder::parseInBackground(QVPDFRenderScrollView* renderView, std::function<void()> done) {
    if (!renderView) {
        // done is not called on this early return.
        return;
    }
    // The page is captured now, so the read follows this page even if the view later shows another
    // one.
    const int page = renderView->pageNumber();
    const QPointer<QVPDFRenderScrollView> view(renderView);
    // One list per part, each written by its own part only; joined in order once all are done.
    using Parts = std::array<std::vector<QVPDFLinkRecord>, QVPDFAnnotationManager::kReadLanes>;
    // The shared pointers keep the buffers alive for the three callbacks after this function
    // returns.
    auto parts = std::make_shared<Parts>();
    auto entries = std::make_shared<int>(0);
    QVPDFDocument::getInstance().annotationManager().readDocumentInParts(
        [entries, page](QPDF* qpdf) {
            // A page with a great many entries is read in parts, a few hundred links' worth of reading each.
            *entries = qpdf ? QVPDFLinkReader::entryCount(*qpdf, page) : 0;
            // This rounds up: 300 entries give (300 + 127) / 128 = 3 parts, and 0 entries or no
            // qpdf give 0 parts.
            return (*entries + kEntriesPerPart - 1) / kEntriesPerPart;
        },
        [parts, entries, page](QPDF* qpdf, int part, int count) {
            if (!qpdf) {
                return;
            }
            // This splits the entries evenly: with 300 entries and 3 parts, the bounds are 0, 100
            // and 200. qint64 keeps entries * at from overflowing int, and the last part runs to
            // INT_MAX so that rounding never drops tail entries.
            const auto bound = [&](int at) { return static_cast<int>(static_cast<qint64>(*entries) * at / count); };
            (*parts)[static_cast<std::size_t>(part)] = QVPDFLinkReader::readPage(
                *qpdf, page, bound(part), part + 1 == count ? std::numeric_limits<int>::max() : bound(part + 1));
        },
        [parts, page, view, done = std::move(done)] {
            // Joining the parts in order restores the "Annots" order.
            std::vector<QVPDFLinkRecord> links;
            for (std::vector<QVPDFLinkRecord>& part : *parts) {
                std::move(part.begin(), part.end(), std::back_inserter(links));
            }
            // If the view is gone, data() is null and addAnnotations uses a default placement.
            addAnnotations(links, page, view.data());
            if (done) {
                done();
            }
        });
}

void QVPDFLinkAnnotationFinder::loadClass() {
    // Registers the finder under its class name in QVPDFAnnotationKinds.
    QVPDFAnnotationKinds::registerFinder<QVPDFLinkAnnotationFinder>(QStringLiteral("QVPDFLinkAnnotationFinder"));
}
