#pragma once

#include <QString>
#include <QUrl>

namespace pdfkittest {

// The path of the generated fixture `name` (see tools/pdf-fixtures), written on first request into a temporary
// folder that lives as long as the test binary. An empty path when the generator failed.
QString fixturePath(const char* name);
QUrl fixtureUrl(const char* name);

}  // namespace pdfkittest
