#pragma once

#include <QString>

namespace qvpdf {

// qvpdf search FILE TEXT: every match of TEXT as the kit's search finds it, page after page, one line per match in
// the order the page's matches ended, fields separated by tabs:
//   PAGE  X1  Y1  X2  Y2
// the match's box on the page in points of the page's user space (origin bottom left, y upwards; a turned match
// gives the box around it); a match that runs over line ends adds the box of each further line's part after it,
// X1 Y1 X2 Y2 again. The exit status is 0 whether or not anything was found, 1 when the file does not open.
int searchCommand(const QString& file, const QString& text);

}  // namespace qvpdf
