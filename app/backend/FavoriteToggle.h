#pragma once

class FavoriteFolder;
class FileState;

// The one way a document becomes a favourite or stops being one, whoever asks: the file-detail overlay, the folder
// chooser and the document screens' action menus. A change marks the relation for the favourite sync (synced off;
// a removal soft-deletes it), saves the store before it returns, and then sends the change to the server at once.
// A request that is refused (offline, favourite sync switched off) or fails leaves the marked relation for the next
// favourite sync, so nothing is lost; the server's answer marks it synced or deletes it.
//
// Main thread only.
class FavoriteToggle {
public:
    FavoriteToggle() = delete;

    // Whether the user has favourite folders: then a favourite goes into a chosen folder, and the caller shows the
    // folder chooser instead of toggling.
    static bool needsFolderChoice();

    // Puts the document into `folder` (nullptr: a favourite in no folder) or takes it out of it. Asking for what
    // already holds sends nothing.
    static void setInFolder(FileState* state, FavoriteFolder* folder, bool in);

    // For a user without folders: flips the favourite flag through the relation in no folder. Answers the new flag.
    static bool toggleWithoutFolder(FileState* state);
};
