#pragma once

#include <QHash>
#include <QString>

#include <functional>

namespace qvpdf {

// qvpdf render-all FILE --width W [--out FOLDER] [--jobs N]: every page of the open document at `W` pixels across,
// kept in memory or written as opaque PNGs named by page number. The engine draws one page at a time per process,
// so with N above 1 the pages are shared out to N processes of qvpdf: this one and N - 1 workers started with
// "--worker COUNTER", each of which opens the file itself and takes the next pages from a counter they all map.
// `open` opens the file as the kit's document; 2 means the options are wrong.
int renderAll(const QString& file, const QHash<QString, QString>& options, const std::function<bool()>& open);

// The number of processes render-all uses unless told.
int defaultRenderJobs();

}  // namespace qvpdf
