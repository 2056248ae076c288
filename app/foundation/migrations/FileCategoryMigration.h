#pragma once

#include <QString>

// Removes, once, the categories of a retired form that belong to no locale (localeID 0); their documents that
// no other category lists go with them.
class FileCategoryMigration {
public:
    static QString doneFlag();  // "FILECATEGORY_MIGRATION_DONE"

    FileCategoryMigration() = delete;

    static bool migrateFileCategories();
};
