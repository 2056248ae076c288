#pragma once

#include <QString>
#include <QUrl>

namespace pdfkittest {

// The path of the generated fixture `name` (see tools/pdf-fixtures), written on first request into a temporary
// folder that lives as long as the test binary. An empty path when the generator failed.
QString fixturePath(const char* name);
QUrl fixtureUrl(const char* name);

// Writes a PDF at `path` whose one page sits under `depth` nested page-tree nodes below the root's; with
// `listedTwice` every node lists the next one twice, so that the page is listed 2^depth times. False when it could
// not be written.
bool writeNestedPageTree(const QString& path, int depth, bool listedTwice);

// Writes a PDF at `path` whose page tree lists `pages` pages under a root that claims `claimed`: the object engine
// counts what is listed, the pixel engine believes the claim. False when it could not be written.
bool writeMiscountedPageTree(const QString& path, int pages, int claimed);

}  // namespace pdfkittest
