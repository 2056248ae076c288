#pragma once

#include <QString>

namespace logging {

// Keeps a text on one log line and shows it as it is: control characters (C0, DEL and C1), the Unicode line and
// paragraph separators, the bidirectional embedding, override and isolate marks and unpaired surrogates are written
// as escapes ("\n", "\r", "\t", "\xHH" below U+0100, "\u{HHHH}" above). Text from outside (a server's answer, a
// scanned code, an OCR reading, a file name) can then neither start a line of its own in the log, nor move a
// terminal's cursor, nor make a viewer show its characters in another order. Every other character, the backslash
// included, stays as it is: the app's own messages and the JSON of the traffic log read as before.
//
// write() passes every message through it, so each log line of the app is escaped in this one place.
QString escapeControlCharacters(const QString& text);

}  // namespace logging
