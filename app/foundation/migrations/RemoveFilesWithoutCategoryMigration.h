#pragma once

#include <QString>

// Removes, once, the documents that no category lists and the categories without a name, then forgets every
// sync timestamp so that the next sync brings back whatever the server still lists.
class RemoveFilesWithoutCategoryMigration {
public:
    static QString doneFlag();  // "FILES_WITHOUT_CATEGORY_MIGRATION_DONE"

    RemoveFilesWithoutCategoryMigration() = delete;

    static bool migrateRemoveFilesWithoutCategory();
};
