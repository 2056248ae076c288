#pragma once

#include <QString>
#include <QStringList>

// The whole documents the renderer is measured on, one per kind of document a salesperson carries, each large
// enough that rendering it all takes seconds. Made from scratch on every run (same bytes each time), never
// downloaded; bench/render-compare.sh passes small cuts of them through other programs' PDF writers as well.
namespace pdffixtures {

// 1,000 Letter pages of running text in three embedded fonts: a heading, some fifty lines of body text, a running
// header and a page number on each page.
inline constexpr char kCorpusText[] = "text-1000.pdf";
// 300 pages, each a generated photograph (smooth light, edges and sensor noise) over a plan and a caption.
inline constexpr char kCorpusPhotos[] = "photos-300.pdf";
// 200 pages of dense line art: a grid, contour lines of curves, filled and translucent shapes, dashes, clipping.
inline constexpr char kCorpusVector[] = "vector-200.pdf";
// About 117 A4 pages laid out as a typeset report: justified paragraphs, section headings, lists and tables.
inline constexpr char kCorpusTypeset[] = "typeset-117.pdf";

QStringList corpusNames();

// Writes the corpus document `name` (one of the names above) to `path`. Needs a QGuiApplication. False, with
// `error` set, on failure.
bool writeCorpusFile(const QString& path, const QString& name, QString* error = nullptr);

}  // namespace pdffixtures
