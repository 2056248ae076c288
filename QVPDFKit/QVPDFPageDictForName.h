#pragma once

#include <QString>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

class QPDF;

// Resolves PDF destinations to the dictionary of the page they show: named destinations from the document's name
// tree ("Names" / "Dests") and from the older catalog dictionary "Dests", explicit destination arrays and
// dictionaries holding one under "D". Files come from outside, so every walk stops at a node it has seen before and
// at a depth no honest file reaches, and a damaged object reads as "no destination" instead of an error.
//
// The operations without a QPDF argument use the open document and take its qpdf lock themselves; the others
// expect the caller to hold the lock already (inside QVPDFEngines::withQpdf) or to own the instance. A page
// dictionary handed out belongs to the file and is valid while that stays open.
class QVPDFPageDictForName {
public:
    // Deeper name trees are treated as damaged; real ones are a handful of levels deep.
    static constexpr int kMaxTreeDepth = 64;

    QVPDFPageDictForName() = delete;

    // The page dictionary of the named destination `name` of the open document, or an uninitialised handle when
    // there is none (no document, no such name, a target that is not a page).
    static QPDFObjectHandle getForName(const QString& name);
    static QPDFObjectHandle getForName(QPDF& qpdf, const QString& name);
    // The page number (from 1) of the named destination of the open document, or -1: for callers that hold only
    // the name's text, so the name tree is asked first and the old dictionary after it.
    static int getPageNumberForName(const QString& name);

    // Searches a "Kids" array of the name tree for `name`; the page dictionary, or an uninitialised handle.
    static QPDFObjectHandle traverseKidsArray(QPDFObjectHandle kids, const QString& name);

    // Looks `name` up in the catalog's "Dests" dictionary, where older files keep their named destinations.
    static QPDFObjectHandle getForLegacyName(QPDF& qpdf, const QString& name);

    // The page dictionary that any destination value points to: an explicit array, a string (looked up in the name
    // tree), a name object (looked up in the old dictionary, as files from before name trees use them), or a
    // dictionary with "D". An uninitialised handle when it points nowhere in this file.
    static QPDFObjectHandle pageDictOfDestination(QPDF& qpdf, QPDFObjectHandle destination);

    // The name tree read once into a map, for walks that resolve many destinations of one file (the outline): a
    // search of the tree per destination would read the whole tree for each one. Read at the first lookup by the
    // same walk a search takes (bounded and loop-safe alike), so every name resolves to the page a search finds.
    // Holds the file's objects: use it under the file's lock, while the file stays open.
    class NameIndex {
    public:
        // The page dictionary of the named destination `name` (UTF-8), or an uninitialised handle.
        QPDFObjectHandle pageDictForName(QPDF& qpdf, const std::string& name);

    private:
        bool m_read = false;
        std::unordered_map<std::string, QPDFObjectHandle> m_pages;
    };
    // pageDictOfDestination, with names looked up in `names` (read from `qpdf` when first needed); none searches the
    // tree.
    static QPDFObjectHandle pageDictOfDestination(QPDF& qpdf, QPDFObjectHandle destination, NameIndex* names);

    // Leaf pairs of name trees read so far by this process's searches and indexes: what resolving destinations
    // costs, for tests and benchmarks.
    static std::uint64_t pairsRead();

    // Every name of the file's named destinations with the page dictionary it resolves to (uninitialised when the
    // target is not a page), name tree first, then the old dictionary, each in file order. Names that appear twice
    // are reported each time.
    struct NamedDestination {
        QString name;
        bool fromNameTree = true;
        QPDFObjectHandle pageDict;
    };
    static std::vector<NamedDestination> allNamedDestinations(QPDF& qpdf);
};

// Page numbers of the page dictionaries of one file, to turn a destination's page dictionary into its page number.
// Made once per walk; the object identity decides, and when a dictionary appears twice in the page tree the last
// page wins.
class QVPDFPageNumbers {
public:
    explicit QVPDFPageNumbers(QPDF& qpdf);
    // From 1, or -1 when `pageDict` is not one of the file's pages.
    int pageNumberOf(QPDFObjectHandle pageDict) const;
    int pageCount() const { return m_pageCount; }

private:
    struct ObjGenHash {
        std::size_t operator()(const QPDFObjGen& objGen) const {
            // A damaged file may number its objects below zero: the numbers are mixed as unsigned bits.
            const auto object = static_cast<unsigned long long>(static_cast<unsigned int>(objGen.getObj()));
            const auto generation = static_cast<unsigned long long>(static_cast<unsigned int>(objGen.getGen()));
            return std::hash<unsigned long long>()((object << 20) ^ generation);
        }
    };
    std::unordered_map<QPDFObjGen, int, ObjGenHash> m_numbers;
    int m_pageCount = 0;
};
