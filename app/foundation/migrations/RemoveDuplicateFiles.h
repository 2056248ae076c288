#pragma once

#include <QString>

class TimestampManager;

// Merges the records that older versions of the app, or an interrupted sync, left twice in the store: the
// categories of one cmsID in the current locale, and the documents of one cmsID. The merge runs once as a
// migration, and the sync runs it again after importing. Main thread, main context.
//
// What a user made stays with the document: the survivor keeps its drawing files (named by cmsID and user name
// only) and the stored copy it takes over, and a duplicate's marks reach only the same user's state of the
// survivor.
class RemoveDuplicateFiles {
public:
    static QString doneFlag();  // "DUPLICATE_FILES_MIGRATION_DONE"

    RemoveDuplicateFiles() = delete;

    // The migration: the merge, then every sync timestamp is forgotten. `timestamps` is the REST client's
    // timestamp manager.
    static bool migrateRemoveDuplicateFilesAndCategories(TimestampManager& timestamps);

    // The categories, then the documents. Answers false when a merge could not be saved (logged).
    static bool removeDuplicateFilesAndCategories(TimestampManager& timestamps);

    // The categories of one cmsID in the current locale become the one modified last, which takes over the
    // documents of the others; the file-list timestamp of that id goes, so that the next sync fetches its whole
    // list. Nothing is saved when there are none.
    static bool removeDuplicateFileCategories(TimestampManager& timestamps);

    // The documents of one cmsID become the one modified last. It takes over a duplicate's downloaded copy of the
    // same location, its users' favourite, removal and read marks (where it has a state for that user), its
    // link-basket items and bookmarks; afterwards it counts as downloaded only while its copy is there and not
    // empty. Nothing is saved when there are none.
    static bool removeDuplicateFiles();

    // Lets the migration run again at the next start.
    static void shouldRemoveDuplicateFilesNextStart();
};
