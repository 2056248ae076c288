#pragma once

#include <QHash>
#include <QString>

// qvpdf links FILE [--page N]: the link entries of every page (or of page N) of the open document, one line per
// entry that carries an action or a destination, fields separated by tabs:
//   PAGE  INDEX  X1 Y1 X2 Y2  link|ignored: REASON  ACTION
// INDEX counts from 0 in the page's "Annots"; the rectangle is the entry's "Rect" as the finder reads it (first four
// numbers, anything else 0); ACTION is the action string ("goToPage://pageNumberN", "goToPage://NAME" or the
// address), empty when none could be read. The exit status is 2 for a bad page number.
int linksCommand(const QHash<QString, QString>& options);
