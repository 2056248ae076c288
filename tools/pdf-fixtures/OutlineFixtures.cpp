/*
 * Builds the outline and named-destination fixtures with qpdf. OutlineFile creates numbered pages
 * and makes explicit destinations to them. It also builds name-tree leaves and the catalog's
 * /Dests name tree. From a tree of Entry values it links the outline items, with First, Last,
 * Prev, Next, Parent and Count. Each writeX function builds one file: pages first, then any name
 * tree or old /Dests dictionary, then the outline, then write(). Some then rewire objects by hand,
 * for example to form loops. writeOutlineFixture picks the builder by file name and throws
 * std::invalid_argument for an unknown name.
 */
#include "tools/pdf-fixtures/OutlineFixtures.h"

#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pdffixtures {

namespace {

// How an outline item reaches its target: a /Dest value or a GoTo /A holding an array, a name-tree
// string or an old-style name, or a URI action.
enum class TargetKind { Explicit, GoToArray, TreeName, GoToTreeName, LegacyName, GoToLegacyName, Uri };

// `page` is read only by Explicit and GoToArray; `name` holds the tree string, the name without
// its slash, or the URI.
struct Target {
    TargetKind kind = TargetKind::Explicit;
    int page = 1;
    std::string name;
};

// One outline item with its children, which appendList turns into nested outline dictionaries.
struct Entry {
    std::string title;
    Target target;
    std::vector<Entry> kids;
};

Target page(int number) {
    return {TargetKind::Explicit, number, {}};
}
Target treeName(std::string name) {
    return {TargetKind::TreeName, 0, std::move(name)};
}

// Left-pads with zeros to `width` digits, so that names sort by their bytes in numeric order:
// padded(7, 4) is "0007". A longer number is left whole, so padded(12345, 4) is "12345".
std::string padded(int number, int width) {
    std::string text = std::to_string(number);
    return std::string(static_cast<size_t>(std::max(0, width - static_cast<int>(text.size()))), '0') + text;
}

// One file under construction: pages that say which page they are, then destinations and an outline on them.
class OutlineFile {
public:
    // Pages are numbered from 1 and kept in m_pages in order, so destination(n) can find page n.
    explicit OutlineFile(int pageCount) {
        m_qpdf.emptyPDF();
        QPDFObjectHandle root = m_qpdf.getRoot().getKey("/Pages");
        QPDFObjectHandle font = m_qpdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
        // One resources dictionary with the indirect font, handed to every page.
        QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << >> >>");
        resources.getKey("/Font").replaceKey("/F1", font);
        QPDFObjectHandle kids = QPDFObjectHandle::newArray();
        for (int number = 1; number <= pageCount; ++number) {
            QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
            page.replaceKey("/Parent", root);
            page.replaceKey("/Resources", resources);
            const std::string content = "BT /F1 48 Tf 200 400 Td (Page " + std::to_string(number) + ") Tj ET\n";
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&m_qpdf, content));
            QPDFObjectHandle indirect = m_qpdf.makeIndirectObject(page);
            kids.appendItem(indirect);
            m_pages.push_back(indirect);
        }
        root.replaceKey("/Kids", kids);
        root.replaceKey("/Count", QPDFObjectHandle::newInteger(pageCount));
    }

    QPDF& qpdf() { return m_qpdf; }

    // [page /XYZ left top null], the form most producers write.
    QPDFObjectHandle destination(int number) {
        QPDFObjectHandle array = QPDFObjectHandle::newArray();
        // at() throws std::out_of_range for a number outside 1..pageCount, including 0.
        array.appendItem(m_pages.at(static_cast<size_t>(number - 1)));
        array.appendItem(QPDFObjectHandle::newName("/XYZ"));
        array.appendItem(QPDFObjectHandle::newInteger(0));
        array.appendItem(QPDFObjectHandle::newInteger(792));
        array.appendItem(QPDFObjectHandle::newNull());
        return array;
    }

    // A name tree leaf; `pairs` must be sorted by their bytes, as readers that search by halves expect.
    QPDFObjectHandle leaf(const std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>>& pairs) {
        QPDFObjectHandle names = QPDFObjectHandle::newArray();
        for (const auto& [key, value] : pairs) {
            names.appendItem(key);
            names.appendItem(value);
        }
        QPDFObjectHandle node = QPDFObjectHandle::newDictionary();
        node.replaceKey("/Names", names);
        // /Limits takes the first and last keys, so `pairs` must hold at least one pair.
        node.replaceKey("/Limits", QPDFObjectHandle::newArray({pairs.front().first, pairs.back().first}));
        return m_qpdf.makeIndirectObject(node);
    }

    void setNameTree(QPDFObjectHandle dests) {
        // Replaces the catalog's /Names with a new dictionary holding only /Dests.
        QPDFObjectHandle names = QPDFObjectHandle::newDictionary();
        names.replaceKey("/Dests", dests);
        m_qpdf.getRoot().replaceKey("/Names", names);
    }

    // Builds the outline and answers the "Outlines" dictionary.
    QPDFObjectHandle setOutline(const std::vector<Entry>& entries) {
        QPDFObjectHandle outlines = m_qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
        // The outline's /Count is the number of items at every level: for A (children A1, A2) and
        // B it is 2 + 1 + 1 = 4.
        const int count = appendList(outlines, entries);
        outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(count));
        m_qpdf.getRoot().replaceKey("/Outlines", outlines);
        return outlines;
    }

    void write(const QString& path) {
        // The writer keeps the name's pointer until write(), so the bytes must outlive it.
        const QByteArray fileName = QFile::encodeName(path);
        QPDFWriter writer(m_qpdf, fileName.constData());
        // Writes a fixed document ID, so that repeated runs do not differ in /ID.
        writer.setStaticID(true);
        writer.setDeterministicID(false);
        writer.write();
    }

private:
    QPDFObjectHandle goTo(QPDFObjectHandle destination) {
        QPDFObjectHandle action = QPDFObjectHandle::parse("<< /S /GoTo >>");
        action.replaceKey("/D", destination);
        return action;
    }

    void setTarget(QPDFObjectHandle item, const Target& target) {
        switch (target.kind) {
            case TargetKind::Explicit:
                item.replaceKey("/Dest", destination(target.page));
                break;
            case TargetKind::GoToArray:
                item.replaceKey("/A", goTo(destination(target.page)));
                break;
            case TargetKind::TreeName:
                item.replaceKey("/Dest", QPDFObjectHandle::newUnicodeString(target.name));
                break;
            case TargetKind::GoToTreeName:
                item.replaceKey("/A", goTo(QPDFObjectHandle::newUnicodeString(target.name)));
                break;
            case TargetKind::LegacyName:
                // Old-style names become PDF name objects, so "units" is written as /units.
                item.replaceKey("/Dest", QPDFObjectHandle::newName("/" + target.name));
                break;
            case TargetKind::GoToLegacyName:
                item.replaceKey("/A", goTo(QPDFObjectHandle::newName("/" + target.name)));
                break;
            case TargetKind::Uri: {
                QPDFObjectHandle action = QPDFObjectHandle::parse("<< /S /URI >>");
                action.replaceKey("/URI", QPDFObjectHandle::newString(target.name));
                item.replaceKey("/A", action);
                break;
            }
        }
    }

    // Appends `entries` as the children of `parent`; answers how many entries the list holds, all levels.
    int appendList(QPDFObjectHandle parent, const std::vector<Entry>& entries) {
        // The first item sets /First on `parent`. /Last is overwritten on every pass, so it ends
        // on the final item. The default-constructed `previous` is uninitialized until then.
        int total = 0;
        QPDFObjectHandle previous;
        for (const Entry& entry : entries) {
            QPDFObjectHandle item = m_qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(entry.title));
            item.replaceKey("/Parent", parent);
            setTarget(item, entry.target);
            // Children are built before this item joins its siblings. An item's /Count is the
            // total below it, and that total is also added to the parent's.
            if (!entry.kids.empty()) {
                const int below = appendList(item, entry.kids);
                item.replaceKey("/Count", QPDFObjectHandle::newInteger(below));
                total += below;
            }
            if (previous.isInitialized()) {
                previous.replaceKey("/Next", item);
                item.replaceKey("/Prev", previous);
            } else {
                parent.replaceKey("/First", item);
            }
            parent.replaceKey("/Last", item);
            previous = item;
            ++total;
        }
        return total;
    }

    QPDF m_qpdf;
    std::vector<QPDFObjectHandle> m_pages;
};

void writeNested(const QString& path) {
    OutlineFile file(12);
    // One string object serves both as the name-tree key and, through the outline, as its lookup
    // text.
    QPDFObjectHandle uberText = QPDFObjectHandle::newUnicodeString("Übersicht");
    QPDFObjectHandle root = file.qpdf().makeIndirectObject(QPDFObjectHandle::newDictionary());
    // The root has only /Kids, with two leaves whose keys run in byte order across both leaves.
    root.replaceKey(
        "/Kids",
        QPDFObjectHandle::newArray({
            file.leaf({{QPDFObjectHandle::newString("metric"), file.destination(5)},
                       {QPDFObjectHandle::newString("prices"), file.destination(10)}}),
            file.leaf({{QPDFObjectHandle::newString("terms"), file.destination(3)}, {uberText, file.destination(11)}}),
        }));
    file.setNameTree(root);
    // /units in the old /Dests dictionary, reached by the "Units" outline item.
    QPDFObjectHandle legacy = QPDFObjectHandle::newDictionary();
    legacy.replaceKey("/units", file.destination(4));
    file.qpdf().getRoot().replaceKey("/Dests", legacy);

    const std::vector<Entry> outline = {
        {"Introduction",
         page(1),
         {{"Scope",
           {TargetKind::GoToArray, 2, {}},
           {{"Terms",
             treeName("terms"),
             {{"Units",
               {TargetKind::LegacyName, 0, "units"},
               {{"Metric units", {TargetKind::GoToTreeName, 0, "metric"}, {}}, {"Imperial units", page(6), {}}}},
              {"Symbols", {TargetKind::Uri, 0, "https://example.com/symbols"}, {}}}}}},
          {"Audience", page(7), {}}}},
        {"Products", page(8), {{"Pumps", page(9), {}}}},
        {"Prices", treeName("prices"), {}},
        {"Übersicht", treeName("Übersicht"), {}},
        {"Contact", page(12), {}},
    };
    file.setOutline(outline);
    file.write(path);
}

// Builds a normal four-item outline, then rewires it so that each level loops. Counts written by
// setOutline stay as they were.
void writeCycle(const QString& path) {
    OutlineFile file(4);
    QPDFObjectHandle outlines =
        file.setOutline({{"A", page(1), {{"A1", page(2), {}}, {"A2", page(3), {}}}}, {"B", page(4), {}}});
    QPDFObjectHandle a = outlines.getKey("/First");
    QPDFObjectHandle a1 = a.getKey("/First");
    QPDFObjectHandle a2 = a1.getKey("/Next");
    QPDFObjectHandle b = a.getKey("/Next");
    // A1 had no children; it now names its own parent A as first and last child.
    a1.replaceKey("/First", a);
    a1.replaceKey("/Last", a);
    // Sibling loop: A2 leads back to A1.
    a2.replaceKey("/Next", a1);
    // Top-level loop: B leads back to A.
    b.replaceKey("/Next", a);
    file.write(path);
}

void writeNames2000(const QString& path) {
    constexpr int kPages = 40;
    OutlineFile file(kPages);
    std::vector<QPDFObjectHandle> leaves;
    for (int leafIndex = 0; leafIndex < 20; ++leafIndex) {
        std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> pairs;
        // Leaf k holds names k*100+1 to k*100+100. Name n goes to page ((n - 1) mod 40) + 1, so
        // name-1234 lands on page 34.
        for (int number = leafIndex * 100 + 1; number <= leafIndex * 100 + 100; ++number) {
            pairs.emplace_back(QPDFObjectHandle::newString("name-" + padded(number, 4)),
                               file.destination((number - 1) % kPages + 1));
        }
        leaves.push_back(file.leaf(pairs));
    }
    QPDFObjectHandle root = file.qpdf().makeIndirectObject(QPDFObjectHandle::newDictionary());
    QPDFObjectHandle first = file.qpdf().makeIndirectObject(QPDFObjectHandle::newDictionary());
    QPDFObjectHandle second = file.qpdf().makeIndirectObject(QPDFObjectHandle::newDictionary());
    first.replaceKey("/Kids",
                     QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>(leaves.begin(), leaves.begin() + 10)));
    first.replaceKey("/Limits", QPDFObjectHandle::newArray({QPDFObjectHandle::newString("name-0001"),
                                                            QPDFObjectHandle::newString("name-1000")}));
    // This node lists itself and the root ahead of its ten leaves, while its /Limits still covers
    // only name-1001 to name-2000.
    std::vector<QPDFObjectHandle> secondKids = {second, root};
    secondKids.insert(secondKids.end(), leaves.begin() + 10, leaves.end());
    second.replaceKey("/Kids", QPDFObjectHandle::newArray(secondKids));
    second.replaceKey("/Limits", QPDFObjectHandle::newArray({QPDFObjectHandle::newString("name-1001"),
                                                             QPDFObjectHandle::newString("name-2000")}));
    root.replaceKey("/Kids", QPDFObjectHandle::newArray({first, second}));
    file.setNameTree(root);
    file.setOutline({{"First name", treeName("name-0001"), {}},
                     {"Middle name", treeName("name-1234"), {}},
                     {"Late name", treeName("name-1999"), {}},
                     {"Unknown name", treeName("name-9999"), {}}});
    file.write(path);
}

void writeDestsLegacy(const QString& path) {
    OutlineFile file(6);
    QPDFObjectHandle legacy = QPDFObjectHandle::newDictionary();
    legacy.replaceKey("/chapter1", file.destination(1));
    legacy.replaceKey("/chapter2", file.destination(3));
    // The dictionary form, which the outline does not use: readers differ on it, the list of names shows it.
    QPDFObjectHandle wrapped = QPDFObjectHandle::newDictionary();
    wrapped.replaceKey("/D", file.destination(4));
    // A dictionary with /D instead of a bare array. No outline item points at it.
    legacy.replaceKey("/section2", wrapped);
    legacy.replaceKey("/appendix", file.destination(6));
    file.qpdf().getRoot().replaceKey("/Dests", legacy);
    file.setOutline({{"Chapter 1", {TargetKind::LegacyName, 0, "chapter1"}, {}},
                     {"Chapter 2", {TargetKind::LegacyName, 0, "chapter2"}, {}},
                     {"Appendix", {TargetKind::GoToLegacyName, 0, "appendix"}, {}},
                     {"Missing", {TargetKind::LegacyName, 0, "nowhere"}, {}}});
    file.write(path);
}

void writeOutline5000(const QString& path) {
    constexpr int kPages = 100;
    OutlineFile file(kPages);
    int index = 0;
    std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> names;
    // Every tenth entry goes through the name tree, so that the walk pays for name searches too.
    auto targetFor = [&](int entryIndex) {
        const int number = entryIndex % kPages + 1;
        if (entryIndex % 10 != 0) {
            return page(number);
        }
        const std::string name = "n-" + padded(entryIndex, 5);
        names.emplace_back(QPDFObjectHandle::newString(name), file.destination(number));
        return treeName(name);
    };
    std::vector<Entry> chapters;
    // Each chapter has 1 + 9 * (1 + 10) = 100 entries, so 50 chapters give 5,000 entries and 500
    // names.
    for (int chapter = 1; chapter <= 50; ++chapter) {
        Entry chapterEntry{"Chapter " + std::to_string(chapter), targetFor(index++), {}};
        for (int section = 1; section <= 9; ++section) {
            Entry sectionEntry{
                std::to_string(chapter) + "." + std::to_string(section) + " Section", targetFor(index++), {}};
            for (int sub = 1; sub <= 10; ++sub) {
                sectionEntry.kids.push_back({std::to_string(chapter) + "." + std::to_string(section) + "." +
                                                 std::to_string(sub) + " Subsection",
                                             targetFor(index++),
                                             {}});
            }
            chapterEntry.kids.push_back(std::move(sectionEntry));
        }
        chapters.push_back(std::move(chapterEntry));
    }
    QPDFObjectHandle root = file.qpdf().makeIndirectObject(QPDFObjectHandle::newDictionary());
    std::vector<QPDFObjectHandle> leaves;
    // Fifty names to a leaf, giving ten leaves directly under a root without /Limits.
    for (size_t start = 0; start < names.size(); start += 50) {
        leaves.push_back(file.leaf({names.begin() + static_cast<std::ptrdiff_t>(start),
                                    names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), start + 50))}));
    }
    root.replaceKey("/Kids", QPDFObjectHandle::newArray(leaves));
    file.setNameTree(root);
    file.setOutline(chapters);
    file.write(path);
}

void writeOutlineNames32000(const QString& path) {
    constexpr int kPages = 100;
    constexpr int kPerLeaf = 100;
    constexpr int kLeavesPerNode = 20;
    OutlineFile file(kPages);
    std::vector<Entry> entries;
    std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> pairs;
    std::vector<QPDFObjectHandle> leaves;
    // "dest-" plus five digits keeps byte order equal to numeric order. Entry 150 goes to page 50.
    for (int number = 1; number <= kOutlineNames32000Entries; ++number) {
        const std::string name = "dest-" + padded(number, 5);
        entries.push_back({"Entry " + std::to_string(number), treeName(name), {}});
        pairs.emplace_back(QPDFObjectHandle::newString(name), file.destination((number - 1) % kPages + 1));
        // A leaf is written only when 100 pairs are full, so a count that is not a multiple of
        // kPerLeaf would leave its last names out of the tree.
        if (pairs.size() == kPerLeaf) {
            leaves.push_back(file.leaf(pairs));
            pairs.clear();
        }
    }
    std::vector<QPDFObjectHandle> middles;
    // Twenty leaves to a middle node, giving 320 / 20 = 16 nodes. Each node's /Limits runs from
    // its first leaf's low key to its last leaf's high key, so node 0 covers dest-00001 to
    // dest-02000.
    for (size_t start = 0; start < leaves.size(); start += kLeavesPerNode) {
        const auto first = leaves.begin() + static_cast<std::ptrdiff_t>(start);
        const auto last = leaves.begin() + static_cast<std::ptrdiff_t>(std::min(leaves.size(), start + kLeavesPerNode));
        QPDFObjectHandle middle = file.qpdf().makeIndirectObject(QPDFObjectHandle::newDictionary());
        middle.replaceKey("/Kids", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>(first, last)));
        middle.replaceKey("/Limits", QPDFObjectHandle::newArray({first->getKey("/Limits").getArrayItem(0),
                                                                 (last - 1)->getKey("/Limits").getArrayItem(1)}));
        middles.push_back(middle);
    }
    QPDFObjectHandle root = file.qpdf().makeIndirectObject(QPDFObjectHandle::newDictionary());
    root.replaceKey("/Kids", QPDFObjectHandle::newArray(middles));
    file.setNameTree(root);
    file.setOutline(entries);
    file.write(path);
}

}  // namespace

QStringList outlineFixtureNames() {
    return {QString::fromLatin1(kOutlineNested), QString::fromLatin1(kOutlineCycle),
            QString::fromLatin1(kNames2000),     QString::fromLatin1(kDestsLegacy),
            QString::fromLatin1(kOutline5000),   QString::fromLatin1(kOutlineNames32000)};
}

void writeOutlineFixture(const QString& path, const QString& name) {
    if (name == QLatin1String(kOutlineNested)) {
        writeNested(path);
    } else if (name == QLatin1String(kOutlineCycle)) {
        writeCycle(path);
    } else if (name == QLatin1String(kNames2000)) {
        writeNames2000(path);
    } else if (name == QLatin1String(kDestsLegacy)) {
        writeDestsLegacy(path);
    } else if (name == QLatin1String(kOutline5000)) {
        writeOutline5000(path);
    } else if (name == QLatin1String(kOutlineNames32000)) {
        writeOutlineNames32000(path);
    } else {
        throw std::invalid_argument("Unknown outline fixture " + name.toStdString());
    }
}

}  // namespace pdffixtures
