#pragma once

#include <QString>

// Gives the drawing files of older versions, which had one drawing per document or link-basket copy, the
// per-user names of the present version: "<cmsID>_<user name>" for a document, "<salt>_<cmsID>_<user name>" for
// a link-basket copy.
class RedliningMigration {
public:
    static QString doneFlag();  // "REDLINING_MIGRATION_DONE"

    RedliningMigration() = delete;

    // An old file is copied to the new name of every user who has the document (of every record of its cmsID),
    // then removed; a file already under a new name is kept, never overwritten. An old file stays when one of its
    // copies failed, and the migration answers false and runs again at the next start.
    static bool migrateRedliningFiles();
};
