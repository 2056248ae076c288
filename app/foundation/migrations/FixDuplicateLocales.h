#pragma once

#include <QString>

// Merges, once, the locale records that share a cmsID into one, which takes over the users, categories,
// documents and favourite folders of the others; then forgets every sync timestamp.
class FixDuplicateLocales {
public:
    static QString doneFlag();  // "FIX_DUPLICATE_LOCALES_DONE"

    FixDuplicateLocales() = delete;

    static bool migrateFixDuplicateLocales();
};
