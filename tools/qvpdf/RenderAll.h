#pragma once

#include <QHash>
#include <QString>

#include <functional>

namespace qvpdf {

// qvpdf render-all FILE --width W [--out FOLDER] [--jobs N]: every page of the open document at `W` pixels across,
// kept in memory or written as opaque PNGs named by page number. The engine draws one page at a time per process,
// so the pages may be shared out to several processes: this one and workers forked from it once the document is
// open, all taking the next pages from a counter they share. With --jobs N there are N processes from the start.
// Without it this process starts alone, times its first pages and starts workers only where the rest of the
// document repays their start (workersWorthStarting()).
// A page that does not render is named on standard error and the others are rendered all the same; the run then ends
// with status 1 and says how many were left out.
// `open` opens the file as the kit's document; 2 means the options are wrong.
int renderAll(const QHash<QString, QString>& options, const std::function<bool()>& open);

}  // namespace qvpdf
