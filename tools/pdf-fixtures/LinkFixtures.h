#pragma once

#include <QString>
#include <QStringList>

// Files with link annotations, for the kit's link finder, the qvpdf links command and the benchmarks.
namespace pdffixtures {

// Five pages. Page 1 holds one entry of every kind in this order of its "Annots" (the link areas are drawn as
// filled rectangles):
//    0 Dest [page 3 /XYZ]              8 URI javascript:...          16 reversed Rect, Dest [page 2]
//    1 Dest [1 /Fit] (a page integer)   9 Launch action              17 the integer 42 (no dictionary)
//    2 Dest (chapter-two), name tree   10 JavaScript action          18 Dest [page 2] without Rect
//    3 GoTo [page 4]                   11 URI file:///...            19 text note without action
//    4 GoTo (chapter-two)              12 URI and GoTo together      20 an action that is the entry itself
//    5 URI https://...                 13 Dest /OldStyle (old Dests) 21 GoToR action
//    6 URI mailto:...                  14 Rect of two numbers        22 Dest to a dictionary that is no page
//    7 URI tel:...                     15 Rect of six numbers        23 URI ftp://...
// Page 2 is the target of "chapter-two"; page 3 (/Rotate 90) links [100 500 250 600] to page 5 and
// [400 100 500 150] to https://example.com/rotated; page 4 (/Rotate 270) links [100 100 200 200] to page 1;
// page 5 (/Rotate 180) links [50 50 150 100] to page 2 and is the target of /OldStyle.
inline constexpr char kLinks[] = "links.pdf";
// Two Letter pages; page 1 holds 500 links in a 20 x 25 grid: every fifth one an address, the others jumps to
// page 2.
inline constexpr char kLinks500[] = "links-500.pdf";

QStringList linkFixtureNames();
// Writes the link fixture `name` to `path`; throws what qpdf throws.
bool writeLinkFixture(const QString& path, const QString& name, QString* error);

}  // namespace pdffixtures
