#pragma once

#include <QString>

// "qvpdf outline FILE" and "qvpdf dests FILE" on the document that main() opened.
namespace qvpdf {

// Usage lines of both commands, each ending in a newline.
const char* outlineUsage();
bool isOutlineCommand(const QString& command);
// Prints to stdout; the exit status.
int runOutlineCommand(const QString& command);

}  // namespace qvpdf
