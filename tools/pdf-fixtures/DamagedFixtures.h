#pragma once

#include <QString>
#include <QStringList>

class QImage;

// Damaged files: one healthy document of four pages, written by qpdf with a classic cross-reference table, then
// hurt in one way each. Page N of the healthy document is blank except for a black frame along its edges and a
// black bar across the N-th quarter of its height, counted from the top, so that a render shows which page it is. What
// each reader makes of them is what the kit's tests and qvpdf's tests check; the notes say what the engines find.
namespace pdffixtures {

// The cross-reference entry of the catalogue gives offset 0: read as written, the file has no catalogue.
inline constexpr char kDamagedCatalogueEntry[] = "damaged-catalogue-entry.pdf";
// The entry of the root page-tree node gives offset 0: read as written, the catalogue leads to no page.
inline constexpr char kDamagedPageTreeEntry[] = "damaged-page-tree-entry.pdf";
// Every offset of the table is a few bytes off.
inline constexpr char kDamagedOffsets[] = "damaged-offsets.pdf";
// No cross-reference table at all; "startxref" gives the offset where it was, now the trailer's.
inline constexpr char kDamagedNoXref[] = "damaged-no-xref.pdf";
// Cut off right after the trailer dictionary: "startxref" and "%%EOF" are gone.
inline constexpr char kDamagedCutAfterTrailer[] = "damaged-cut-after-trailer.pdf";
// Cut off in the middle: the pages are there in part, the table and the trailer are gone.
inline constexpr char kDamagedCutInHalf[] = "damaged-cut-in-half.pdf";
// The catalogue's /Pages names an object that is no page-tree node (the first page's content stream) while the
// four page objects are all in the file, reachable from nowhere.
inline constexpr char kDamagedPageTreeUnreachable[] = "damaged-page-tree-unreachable.pdf";
// The root page-tree node's /Count claims one page more than its four kids, or just one page: readers that trust the
// count load a page tree that disagrees with the pages listed.
inline constexpr char kDamagedPageCountHigh[] = "damaged-page-count-high.pdf";
inline constexpr char kDamagedPageCountLow[] = "damaged-page-count-low.pdf";
// The table entry of every page object gives the offset of the object after it in the file.
inline constexpr char kDamagedPageEntries[] = "damaged-page-entries.pdf";
// The catalogue's /Pages names the first page instead of the page-tree node; the four pages still name that node
// as their /Parent.
inline constexpr char kDamagedPagesNamesAPage[] = "damaged-pages-names-a-page.pdf";
// Well formed, but its page tree lists no page.
inline constexpr char kNoPages[] = "no-pages.pdf";
// No PDF at all: 30 KB of pseudo-random bytes without "%PDF-" anywhere.
inline constexpr char kNotAPdf[] = "not-a-pdf.pdf";
// The healthy document after 1,000 bytes of such junk: its header lies within the first kilobyte, where readers look
// for it, and they read it whole (its offsets count from the header).
inline constexpr char kHeaderWithinKilobyte[] = "header-within-kilobyte.pdf";
// The same after 1,100 bytes of junk: no header where readers look, so no PDF.
inline constexpr char kHeaderAfterKilobyte[] = "header-after-kilobyte.pdf";
// One page under a page tree nested 1,100 levels deep, deeper than the kit lists.
inline constexpr char kPageTreeTooDeep[] = "page-tree-too-deep.pdf";

// Page trees that other readers read in their own way. Each page shows the bar of one page of the healthy document;
// the notes say which pages poppler, mupdf and the pixel engine show (they agree on each), and qpdf's own listing.
// The root's /Count says 15 while its /Kids lists 100 pages (page N with the bar of page (N - 1) % 4 + 1): readers
// show the first 15; qpdf lists all 100.
inline constexpr char kPageTreeCountLow[] = "page-tree-count-low.pdf";
// The root lists itself after its four pages: readers skip the loop and show the four; qpdf refuses the loop.
inline constexpr char kPageTreeListsItself[] = "page-tree-lists-itself.pdf";
// The root lists page 1 and a node, which lists pages 2, 3 and 4 and then the root: readers skip the loop and show
// the four pages; qpdf refuses the loop.
inline constexpr char kPageTreeLoopsToRoot[] = "page-tree-loops-to-root.pdf";
// The root lists page 1 and then the same node twice, which lists pages 2 and 3: readers show pages 1, 2, 3, 2, 3;
// qpdf takes the node listed twice for a loop.
inline constexpr char kPageTreeNodeTwice[] = "page-tree-node-twice.pdf";
// Page 2 of four has no /Type: every reader takes it for the page it is.
inline constexpr char kPageWithoutType[] = "page-without-type.pdf";
// The healthy document linearized, then cut off before its main cross-reference table, so that its trailer and the
// table's entries are gone while every object is whole (the root page-tree node is the last of them, ending right
// at the end of the file). The first-page section still names the catalogue; poppler and mupdf show the four pages,
// qpdf, rebuilding the table, loses the object that the file ends with and lists none.
inline constexpr char kDamagedLinearizedCut[] = "damaged-linearized-cut.pdf";

// The root's /Count says 4 while its /Kids lists the four pages and then 36 entries that are no page at all (numbers,
// strings and names): readers show the four pages; qpdf lists all 40 entries as pages.
inline constexpr char kPageTreeKidsNotPages[] = "page-tree-kids-not-pages.pdf";

// Files that are hard on a reader in time or memory, and what each reader does with them (the copy fixtures are
// listed in costlyFixtureNames(), the others in damagedFixtureNames()).
// 26,064 lines of "%PDF-1.N" and nothing else: no object anywhere. poppler and mupdf refuse it at once; qpdf's
// recovery looks at every line and takes minutes to fail.
inline constexpr char kHeadersWithoutObject[] = "headers-without-object.pdf";
// Two pages of the healthy document (bars 1 and 2) under a root whose /Count claims three, so that the pixel engine
// and qpdf disagree and the pages are drawn from a copy; the trailer also holds 5,000 small objects that no page
// reaches, in object streams. mupdf draws a page in well under a second.
inline constexpr char kCopyBesideManyObjects[] = "copy-beside-many-objects.pdf";
// The same two pages, the first of which holds, among its resources, an array of 120,000 numbers (a few kilobytes
// compressed in an object stream): a copy of the pages reaches more objects than the kit copies.
inline constexpr char kCopyReachesTooMuch[] = "copy-reaches-too-much.pdf";
// Two pages in pure red: the first draws an image whose /Filter is [N 0 R], N holding the name /FlateDecode; the
// second's content stream is compressed under the same list. poppler and mupdf draw both red.
inline constexpr char kIndirectFilter[] = "indirect-filter.pdf";
// The same two pages, with 300,000 small objects in the trailer that no page reaches, in object streams: a copy that
// makes the pages drawable must not copy them, nor read them all.
inline constexpr char kIndirectFilterBesideManyObjects[] = "indirect-filter-beside-many-objects.pdf";
// The same two pages, the first of which holds, among its resources, an array of 120,000 numbers: a copy of the
// pages reaches more objects than the kit copies.
inline constexpr char kIndirectFilterReachesTooMuch[] = "indirect-filter-reaches-too-much.pdf";
// The healthy document's pages 1, 2 and 4 with a page between the first two whose media box is 14,400 by 3 points:
// drawn 120 pixels across it is no pixel high.
inline constexpr char kPageTooThin[] = "page-too-thin.pdf";

// The number of pages of the healthy document the damaged ones are made from.
inline constexpr int kDamagedSourcePages = 4;

// Which page of the healthy document `image` shows (the page anywhere in it, on transparency or on white): the
// quarter of the page's height, within its frame, that holds the bar, 1 to kDamagedSourcePages; 0 when the image
// shows no bar (blank or null).
int damagedPageShown(const QImage& image);

QStringList damagedFixtureNames();
// The fixtures above whose reading costs seconds in a reader that writes the whole file (the export): they seed only
// the fuzz targets that reach the copies the pages are drawn from (of damaged pages, and the drawable copy), where
// they cost little.
QStringList costlyFixtureNames();
// Writes the damaged fixture `name` to `path`; false, with `error` set, on failure. Throws what qpdf throws.
bool writeDamagedFixture(const QString& path, const QString& name, QString* error);

}  // namespace pdffixtures
