#include "QVPDFKit/QVPDFToc.h"

#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFPageDictForName.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <exception>

namespace {

// What one entry gives the walk, read under the qpdf lock in one go.
struct EntryStep {
    // The entry is not a dictionary, was met before or cannot be read: the list ends here.
    bool endOfList = true;
    std::optional<QVariantMap> element;
    QPDFObjectHandle first;
    QPDFObjectHandle next;
};

QString exceptionText(const std::exception& exception) {
    return QString::fromLocal8Bit(exception.what());
}

}  // namespace

std::shared_ptr<QVPDFToc> QVPDFToc::create() {
    return std::shared_ptr<QVPDFToc>(new QVPDFToc());
}

QVariantMap QVPDFToc::makeElement(const QString& title, int level, int page) {
    // Made once: a long outline would otherwise build the same three key strings for every entry.
    static const QString titleKey = QString::fromLatin1(kTitleKey);
    static const QString levelKey = QString::fromLatin1(kLevelKey);
    static const QString pageKey = QString::fromLatin1(kPageKey);
    return {{titleKey, title}, {levelKey, level}, {pageKey, page}};
}

std::optional<QList<QVariantMap>> QVPDFToc::getTOC() {
    return getTOC(QVPDFDocument::getInstance().getDocument());
}

std::optional<QList<QVariantMap>> QVPDFToc::getTOC(const std::shared_ptr<const QVPDFEngines>& engines) {
    m_tocArray.clear();
    m_visited.clear();
    m_level = 0;
    // Held to the end of the walk: a close on the main thread meanwhile does not free the file underneath it.
    const std::shared_ptr<const QVPDFEngines> file = engines;
    if (!file || file->pageCount() == 0) {
        return std::nullopt;
    }
    struct Start {
        QPDFObjectHandle first;
        std::unique_ptr<QVPDFPageNumbers> pages;
    };
    // Named destinations resolve through one reading of the name tree for the whole walk, made at the first entry
    // that needs it: an outline with an entry per name would otherwise read the whole tree once per entry.
    QVPDFPageDictForName::NameIndex names;
    Start start = file->withQpdf([](QPDF& qpdf) {
        Start result;
        try {
            QPDFObjectHandle outlines = qpdf.getRoot().getKey("/Outlines");
            if (!outlines.isDictionary()) {
                return result;
            }
            QPDFObjectHandle first = outlines.getKey("/First");
            if (!first.isDictionary()) {
                return result;
            }
            result.first = first;
            result.pages = std::make_unique<QVPDFPageNumbers>(qpdf);
        } catch (const std::exception& exception) {
            LOG_WARN(QStringLiteral("Outline unreadable: %1").arg(exceptionText(exception)));
        }
        return result;
    });
    if (!start.pages) {
        return std::nullopt;
    }
    getTOCElement(*file, start.first, *start.pages, names);
    flushReports();
    return m_tocArray;
}

void QVPDFToc::getTOCElement(const QVPDFEngines& engines, const QPDFObjectHandle& first, const QVPDFPageNumbers& pages,
                             QVPDFPageDictForName::NameIndex& names) {
    // Following entries are taken in a loop and only children recurse, so a long list costs no stack.
    QPDFObjectHandle entry = first;
    while (!m_cancel) {
        const EntryStep step = engines.withQpdf([&](QPDF& qpdf) {
            EntryStep result;
            try {
                if (!entry.isDictionary() || (entry.isIndirect() && !m_visited.insert(entry.getObjGen()).second)) {
                    return result;
                }
                result.endOfList = false;
                try {
                    QPDFObjectHandle title = entry.getKey("/Title");
                    if (title.isString()) {
                        result.element = makeElement(QString::fromStdString(title.getUTF8Value()), m_level,
                                                     getPageNumberOfTarget(qpdf, entry, pages, names));
                        QPDFObjectHandle children = entry.getKey("/First");
                        if (children.isDictionary()) {
                            result.first = children;
                        }
                    }
                } catch (const std::exception& exception) {
                    LOG_WARN(QStringLiteral("Outline entry skipped: %1").arg(exceptionText(exception)));
                    result.element.reset();
                    result.first = QPDFObjectHandle();
                }
                QPDFObjectHandle next = entry.getKey("/Next");
                if (next.isDictionary()) {
                    result.next = next;
                }
            } catch (const std::exception& exception) {
                LOG_WARN(QStringLiteral("Outline list ends early: %1").arg(exceptionText(exception)));
                result.endOfList = true;
            }
            return result;
        });
        if (step.endOfList) {
            return;
        }
        if (step.element) {
            m_tocArray.append(*step.element);
            report(*step.element);
            if (step.first.isInitialized() && m_level + 1 < kMaxDepth) {
                ++m_level;
                getTOCElement(engines, step.first, pages, names);
                --m_level;
            }
        }
        if (!step.next.isInitialized()) {
            return;
        }
        entry = step.next;
    }
}

int QVPDFToc::getPageNumberOfTarget(QPDF& qpdf, QPDFObjectHandle entry, const QVPDFPageNumbers& pages,
                                    QVPDFPageDictForName::NameIndex& names) {
    QPDFObjectHandle destination = entry.getKey("/Dest");
    if (!destination.isArray() && !destination.isString() && !destination.isName()) {
        destination = QPDFObjectHandle();
        QPDFObjectHandle action = entry.getKey("/A");
        if (action.isDictionary()) {
            QPDFObjectHandle kind = action.getKey("/S");
            if (kind.isName() && kind.getName() == "/GoTo") {
                destination = action.getKey("/D");
            }
        }
    }
    if (!destination.isInitialized() || destination.isDictionary()) {
        return -1;
    }
    return pages.pageNumberOf(QVPDFPageDictForName::pageDictOfDestination(qpdf, destination, &names));
}

void QVPDFToc::report(const QVariantMap& element) {
    if (m_delegate.load() == nullptr) {
        return;
    }
    // Elements travel to the main queue in batches, a new one at most once a frame: a long outline costs a few
    // dozen hops instead of one per entry, and wakes the main thread no more often than it can show anything. The
    // delegate still hears of every element, one call each, in order; the first comes at once and the walk's end
    // sends what is left (flushReports).
    std::lock_guard lock(m_reportMutex);
    m_unreported.append(element);
    if (!m_reportQueued && (!m_sinceReport.isValid() || m_sinceReport.elapsed() >= kReportIntervalMs)) {
        queueDelivery();
    }
}

void QVPDFToc::flushReports() {
    std::lock_guard lock(m_reportMutex);
    if (!m_reportQueued && !m_unreported.isEmpty()) {
        queueDelivery();
    }
}

void QVPDFToc::queueDelivery() {
    m_reportQueued = true;
    m_sinceReport.start();
    dispatch::mainQueue().async([self = shared_from_this()] { self->deliverReports(); });
}

void QVPDFToc::deliverReports() {
    QList<QVariantMap> batch;
    {
        std::lock_guard lock(m_reportMutex);
        batch.swap(m_unreported);
        m_reportQueued = false;
    }
    // Whoever is the delegate now: one that let go meanwhile gets nothing.
    if (PDFTocDelegate* delegate = m_delegate.load(); delegate != nullptr && !batch.isEmpty()) {
        delegate->tocElementsFound(*this, batch);
    }
}

void PDFTocDelegate::tocElementsFound(QVPDFToc& toc, const QList<QVariantMap>& elements) {
    for (const QVariantMap& element : elements) {
        // A delegate that lets go of the walker while told of one element hears of none after it.
        if (toc.delegate() != this) {
            return;
        }
        tocElementFound(toc, element);
    }
}
