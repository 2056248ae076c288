#pragma once

#include <QByteArray>
#include <QString>

namespace store {

// The one folding used for case- and diacritic-insensitive text matching, in SQL and in memory:
// canonical decomposition, combining marks removed, case folded ("Müller" -> "muller").
QString foldText(const QString& text);

// A binary key whose byte order is the localised, numeric-aware, case-insensitive order of texts
// in the current locale ("Apfel" < "apfel 2" < "Apfel 10" < "Äpfel"). Equal keys for texts that
// differ only in case. Thread-safe.
QByteArray localizedSortKey(const QString& text);

// The locale whose order localizedSortKey follows (a stored key is only valid for it).
QString sortKeyLocaleName();

}  // namespace store
