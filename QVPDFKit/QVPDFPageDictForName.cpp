#include "QVPDFKit/QVPDFPageDictForName.h"

#include "QVPDFKit/QVPDFDocument.h"
#include "platform/log/Log.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <atomic>
#include <exception>

namespace {

// A destination name in the file is a byte string: plain ASCII for almost every producer, sometimes UTF-16 with a
// byte order mark or PDFDocEncoding with accents. The raw bytes are compared first because a name tree is
// searched linearly and decoding every candidate would dominate the search.
bool stringIsName(QPDFObjectHandle candidate, const std::string& name) {
    if (!candidate.isString()) {
        return false;
    }
    const std::string raw = candidate.getStringValue();
    if (raw == name) {
        return true;
    }
    bool plain = true;
    for (const char byte : raw) {
        if (static_cast<unsigned char>(byte) >= 0x80) {
            plain = false;
            break;
        }
    }
    return !plain && candidate.getUTF8Value() == name;
}

// The page dictionary an explicit destination starts with: [page /XYZ ...], or << /D [page ...] >>. A first
// element that is a number addresses a page of another file and does not count.
QPDFObjectHandle pageDictOfExplicit(QPDFObjectHandle value) {
    if (value.isDictionary()) {
        value = value.getKey("/D");
    }
    if (!value.isArray() || value.getArrayNItems() < 1) {
        return {};
    }
    QPDFObjectHandle page = value.getArrayItem(0);
    return page.isDictionary() ? page : QPDFObjectHandle();
}

bool firstVisit(QPDFObjectHandle node, std::set<QPDFObjGen>& visited) {
    // Direct objects cannot be reached twice except through an indirect one, which is what gets counted.
    return !node.isIndirect() || visited.insert(node.getObjGen()).second;
}

QPDFObjectHandle nameTreeRoot(QPDF& qpdf) {
    QPDFObjectHandle names = qpdf.getRoot().getKey("/Names");
    if (!names.isDictionary()) {
        return {};
    }
    QPDFObjectHandle dests = names.getKey("/Dests");
    return dests.isDictionary() ? dests : QPDFObjectHandle();
}

// Leaf pairs read by the searches and indexes of name trees, all documents and threads together.
std::atomic<std::uint64_t> g_pairsRead{0};

// Offers the pairs of a "Names" array to `visit` in order until it answers true; answers whether it did.
template <typename Visit>
bool visitPairs(QPDFObjectHandle names, const Visit& visit) {
    const int count = names.getArrayNItems();
    for (int index = 0; index + 1 < count; index += 2) {
        g_pairsRead.fetch_add(1, std::memory_order_relaxed);
        if (visit(names.getArrayItem(index), names.getArrayItem(index + 1))) {
            return true;
        }
    }
    return false;
}

// Offers the leaf pairs below a "Kids" array to `visit` in the order a search for one name reads them, until it
// answers true: a kid with Kids of its own is descended into, any other kid's Names are read. A node met before or
// deeper than kMaxTreeDepth is passed over, so a loop or an absurd depth ends the walk. Answers whether `visit`
// stopped it.
template <typename Visit>
bool visitKids(QPDFObjectHandle kids, int depth, std::set<QPDFObjGen>& visited, const Visit& visit) {
    if (!kids.isArray() || depth > QVPDFPageDictForName::kMaxTreeDepth || !firstVisit(kids, visited)) {
        return false;
    }
    const int count = kids.getArrayNItems();
    for (int index = 0; index < count; ++index) {
        QPDFObjectHandle kid = kids.getArrayItem(index);
        if (!kid.isDictionary() || !firstVisit(kid, visited)) {
            continue;
        }
        QPDFObjectHandle grandKids = kid.getKey("/Kids");
        if (grandKids.isArray()) {
            if (visitKids(grandKids, depth + 1, visited, visit)) {
                return true;
            }
            continue;
        }
        QPDFObjectHandle names = kid.getKey("/Names");
        if (names.isArray() && visitPairs(names, visit)) {
            return true;
        }
    }
    return false;
}

// The document's name tree as a search reads it: the root's own Names when it has them, else the leaves below its
// Kids. One walk for the search of one name and for the index of all of them, so both find the same pair.
template <typename Visit>
bool visitNameTree(QPDF& qpdf, const Visit& visit) {
    QPDFObjectHandle dests = nameTreeRoot(qpdf);
    if (!dests.isInitialized()) {
        return false;
    }
    QPDFObjectHandle names = dests.getKey("/Names");
    if (names.isArray()) {
        return visitPairs(names, visit);
    }
    QPDFObjectHandle kids = dests.getKey("/Kids");
    if (!kids.isArray() || kids.getArrayNItems() == 0) {
        return false;
    }
    std::set<QPDFObjGen> visited;
    if (dests.isIndirect()) {
        visited.insert(dests.getObjGen());
    }
    return visitKids(kids, 1, visited, visit);
}

// Walks every leaf pair of the name tree under `node` in file order.
template <typename Visit>
void walkNameTree(QPDFObjectHandle node, int depth, std::set<QPDFObjGen>& visited, const Visit& visit) {
    if (depth > QVPDFPageDictForName::kMaxTreeDepth || !node.isDictionary() || !firstVisit(node, visited)) {
        return;
    }
    QPDFObjectHandle names = node.getKey("/Names");
    if (names.isArray()) {
        const int count = names.getArrayNItems();
        for (int index = 0; index + 1 < count; index += 2) {
            QPDFObjectHandle key = names.getArrayItem(index);
            if (key.isString()) {
                visit(key, names.getArrayItem(index + 1));
            }
        }
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (kids.isArray()) {
        const int count = kids.getArrayNItems();
        for (int index = 0; index < count; ++index) {
            walkNameTree(kids.getArrayItem(index), depth + 1, visited, visit);
        }
    }
}

}  // namespace

QPDFObjectHandle QVPDFPageDictForName::getForName(const QString& name) {
    const std::shared_ptr<const QVPDFEngines> engines = QVPDFDocument::getInstance().getDocument();
    if (!engines) {
        return {};
    }
    return engines->withQpdf([&name](QPDF& qpdf) { return getForName(qpdf, name); });
}

QPDFObjectHandle QVPDFPageDictForName::getForName(QPDF& qpdf, const QString& name) {
    try {
        const std::string key = name.toStdString();
        QPDFObjectHandle found;
        visitNameTree(qpdf, [&key, &found](QPDFObjectHandle candidate, QPDFObjectHandle value) {
            if (!stringIsName(candidate, key)) {
                return false;
            }
            found = pageDictOfExplicit(value);
            return true;
        });
        return found;
    } catch (const std::exception& exception) {
        LOG_WARN(
            QStringLiteral("Named destination %1 unreadable: %2").arg(name, QString::fromLocal8Bit(exception.what())));
    }
    return {};
}

int QVPDFPageDictForName::getPageNumberForName(const QString& name) {
    const std::shared_ptr<const QVPDFEngines> engines = QVPDFDocument::getInstance().getDocument();
    if (!engines) {
        return -1;
    }
    return engines->withQpdf([&name](QPDF& qpdf) {
        try {
            QPDFObjectHandle page = getForName(qpdf, name);
            if (!page.isInitialized()) {
                page = getForLegacyName(qpdf, name);
            }
            return page.isInitialized() ? QVPDFPageNumbers(qpdf).pageNumberOf(page) : -1;
        } catch (const std::exception&) {
            return -1;
        }
    });
}

QPDFObjectHandle QVPDFPageDictForName::traverseKidsArray(QPDFObjectHandle kids, const QString& name) {
    try {
        const std::string key = name.toStdString();
        QPDFObjectHandle found;
        std::set<QPDFObjGen> visited;
        visitKids(kids, 1, visited, [&key, &found](QPDFObjectHandle candidate, QPDFObjectHandle value) {
            if (!stringIsName(candidate, key)) {
                return false;
            }
            found = pageDictOfExplicit(value);
            return true;
        });
        return found;
    } catch (const std::exception& exception) {
        LOG_WARN(QStringLiteral("Name tree unreadable while looking for %1: %2")
                     .arg(name, QString::fromLocal8Bit(exception.what())));
        return {};
    }
}

std::uint64_t QVPDFPageDictForName::pairsRead() {
    return g_pairsRead.load(std::memory_order_relaxed);
}

QPDFObjectHandle QVPDFPageDictForName::NameIndex::pageDictForName(QPDF& qpdf, const std::string& name) {
    if (!m_read) {
        m_read = true;
        try {
            visitNameTree(qpdf, [this](QPDFObjectHandle candidate, QPDFObjectHandle value) {
                if (!candidate.isString()) {
                    return false;
                }
                // The first pair that a search would have stopped at wins, under its bytes and, for text that is
                // not plain ASCII, under its decoded form too: the two ways stringIsName matches.
                QPDFObjectHandle page = pageDictOfExplicit(value);
                const std::string raw = candidate.getStringValue();
                m_pages.try_emplace(raw, page);
                const bool plain = std::all_of(raw.begin(), raw.end(),
                                               [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
                if (!plain) {
                    m_pages.try_emplace(candidate.getUTF8Value(), page);
                }
                return false;
            });
        } catch (const std::exception& exception) {
            // What was read before the damage stays usable, as a search would have found it too.
            LOG_WARN(QStringLiteral("Name tree unreadable: %1").arg(QString::fromLocal8Bit(exception.what())));
        }
    }
    const auto found = m_pages.find(name);
    return found == m_pages.end() ? QPDFObjectHandle() : found->second;
}

QPDFObjectHandle QVPDFPageDictForName::getForLegacyName(QPDF& qpdf, const QString& name) {
    try {
        QPDFObjectHandle dests = qpdf.getRoot().getKey("/Dests");
        if (!dests.isDictionary() || name.isEmpty()) {
            return {};
        }
        return pageDictOfExplicit(dests.getKey("/" + name.toStdString()));
    } catch (const std::exception& exception) {
        LOG_WARN(QStringLiteral("Destination /%1 unreadable: %2").arg(name, QString::fromLocal8Bit(exception.what())));
        return {};
    }
}

QPDFObjectHandle QVPDFPageDictForName::pageDictOfDestination(QPDF& qpdf, QPDFObjectHandle destination) {
    return pageDictOfDestination(qpdf, destination, nullptr);
}

QPDFObjectHandle QVPDFPageDictForName::pageDictOfDestination(QPDF& qpdf, QPDFObjectHandle destination,
                                                             NameIndex* names) {
    try {
        QPDFObjectHandle target = destination;
        if (target.isDictionary()) {
            // One level only: a "D" that holds yet another dictionary is not a destination.
            target = target.getKey("/D");
        }
        if (target.isArray()) {
            return pageDictOfExplicit(target);
        }
        if (target.isString()) {
            // Through the text, as a caller holding only the name's text looks it up.
            const QString name = QString::fromStdString(target.getUTF8Value());
            return names ? names->pageDictForName(qpdf, name.toStdString()) : getForName(qpdf, name);
        }
        if (target.isName()) {
            return getForLegacyName(qpdf, QString::fromStdString(target.getName().substr(1)));
        }
    } catch (const std::exception& exception) {
        LOG_WARN(QStringLiteral("Destination unreadable: %1").arg(QString::fromLocal8Bit(exception.what())));
    }
    return {};
}

std::vector<QVPDFPageDictForName::NamedDestination> QVPDFPageDictForName::allNamedDestinations(QPDF& qpdf) {
    std::vector<NamedDestination> result;
    try {
        std::set<QPDFObjGen> visited;
        walkNameTree(nameTreeRoot(qpdf), 0, visited, [&result](QPDFObjectHandle key, QPDFObjectHandle value) {
            result.push_back({QString::fromStdString(key.getUTF8Value()), true, pageDictOfExplicit(value)});
        });
        QPDFObjectHandle legacy = qpdf.getRoot().getKey("/Dests");
        if (legacy.isDictionary()) {
            for (const std::string& key : legacy.getKeys()) {
                result.push_back(
                    {QString::fromStdString(key.substr(1)), false, pageDictOfExplicit(legacy.getKey(key))});
            }
        }
    } catch (const std::exception& exception) {
        LOG_WARN(QStringLiteral("Named destinations unreadable: %1").arg(QString::fromLocal8Bit(exception.what())));
    }
    return result;
}

QVPDFPageNumbers::QVPDFPageNumbers(QPDF& qpdf) {
    try {
        const std::vector<QPDFObjectHandle>& pages = qpdf.getAllPages();
        m_pageCount = static_cast<int>(pages.size());
        int number = 1;
        for (QPDFObjectHandle page : pages) {
            m_numbers[page.getObjGen()] = number++;
        }
    } catch (const std::exception& exception) {
        LOG_WARN(QStringLiteral("Page tree unreadable: %1").arg(QString::fromLocal8Bit(exception.what())));
        m_numbers.clear();
        m_pageCount = 0;
    }
}

int QVPDFPageNumbers::pageNumberOf(QPDFObjectHandle pageDict) const {
    if (!pageDict.isInitialized() || !pageDict.isIndirect()) {
        return -1;
    }
    const auto found = m_numbers.find(pageDict.getObjGen());
    return found == m_numbers.end() ? -1 : found->second;
}
