#pragma once

#include <QString>
#include <QStringList>

// Fixtures for outlines and named destinations. Pages show "Page N" so that a jump can be checked by eye.
namespace pdffixtures {

// 12 pages; an outline five levels deep whose entries reach their pages through every kind of destination:
//   Introduction (1, explicit)
//     Scope (2, GoTo action with an array)
//       Terms (3, string "terms" in the name tree)
//         Units (4, name /units in the old Dests dictionary)
//           Metric units (5, GoTo action with the string "metric")
//           Imperial units (6, explicit)
//         Symbols (-1, URI action)
//     Audience (7, explicit)
//   Products (8, explicit)
//     Pumps (9, explicit)
//   Prices (10, string "prices" in the name tree)
//   Übersicht (11, UTF-16 string "Übersicht" in the name tree)
//   Contact (12, explicit)
// The name tree has a root with Kids and two leaves.
inline constexpr char kOutlineNested[] = "outline-nested.pdf";
// 4 pages; an outline whose links loop: A (1) with children A1 (2) and A2 (3), where A1's First points back to
// A and A2's Next back to A1; then B (4), whose Next points back to A.
inline constexpr char kOutlineCycle[] = "outline-cycle.pdf";
// 40 pages; a name tree with 2,000 names "name-0001" .. "name-2000", name-i on page ((i - 1) mod 40) + 1, in
// 20 leaves of 100 under two middle nodes; the second middle node lists itself and the root among its Kids before
// its leaves. The outline points at name-0001 (1), name-1234 (34) and name-1999 (39) and at a name that does not
// exist.
inline constexpr char kNames2000[] = "names-2000.pdf";
// 6 pages; named destinations only in the catalog's old "Dests" dictionary: /chapter1 (1), /chapter2 (3),
// /section2 (4, as a dictionary with D), /appendix (6). Outline: Chapter 1 (/Dest /chapter1), Chapter 2
// (/Dest /chapter2), Appendix (GoTo /appendix), Missing (/Dest /nowhere).
inline constexpr char kDestsLegacy[] = "dests-legacy.pdf";
// 100 pages; an outline of 5,000 entries: 50 chapters of 9 sections of 10 subsections each; every tenth entry
// goes through the name tree, the others are explicit.
inline constexpr char kOutline5000[] = "outline-5000.pdf";
// 100 pages; 32,000 top-level outline entries "Entry 1" .. "Entry 32000", entry i going through the name tree
// to "dest-i" (five digits), on page ((i - 1) mod 100) + 1. The name tree holds the 32,000 names in 320 leaves of
// 100 under 16 middle nodes; an outline walk that searched the tree for each entry would read it 32,000 times.
inline constexpr char kOutlineNames32000[] = "outline-names-32000.pdf";
inline constexpr int kOutlineNames32000Entries = 32'000;

QStringList outlineFixtureNames();
// Writes the outline fixture `name` to `path`; throws on failure like the qpdf writer does.
void writeOutlineFixture(const QString& path, const QString& name);

}  // namespace pdffixtures
