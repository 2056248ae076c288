#include "app/foundation/locale/InterfaceTranslator.h"

#include "app/foundation/locale/LanguageSwitcher.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstring>

namespace {

struct Word {
    const char* source;  // as the control asks for it
    const char* key;
    const char* english;
};

// The edit menu's words carry Qt's accelerator marks; the table's words stand without them. The file dialog (for a
// picture, or to save a copy) asks for its labels, buttons, tooltips, column titles, context menu and its question
// before replacing a file the same way.
constexpr Word kWords[] = {
    {"Cancel", "CANCEL", "Cancel"},
    {"Done", "DONE", "Done"},
    {"Back", "BACK", "Back"},
    {"&Undo", "UNDO", "Undo"},
    {"&Redo", "REDO", "Redo"},
    {"Cu&t", "CUT", "Cut"},
    {"&Copy", "COPY", "Copy"},
    {"&Paste", "PASTE", "Paste"},
    {"Delete", "DELETE", "Delete"},
    {"Select All", "SELECT_ALL", "Select all"},
    {"Look in:", "FILE_DIALOG_LOOK_IN", "Look in:"},
    {"File &name:", "FILE_DIALOG_FILE_NAME", "File name:"},
    {"Files of type:", "FILE_DIALOG_FILE_TYPE", "Files of type:"},
    {"&Open", "OPEN", "Open"},
    {"Open", "OPEN", "Open"},
    {"Forward", "FILE_DIALOG_FORWARD", "Forward"},
    {"Parent Directory", "FILE_DIALOG_PARENT", "Parent folder"},
    {"Create New Folder", "FOLDER_NEW", "New Folder"},
    {"&New Folder", "FOLDER_NEW", "New Folder"},
    {"List View", "FILE_DIALOG_LIST_VIEW", "List"},
    {"Detail View", "DETAILS", "Details"},
    {"Computer", "FILE_DIALOG_COMPUTER", "Computer"},
    {"Name", "FILE_DIALOG_NAME", "Name"},
    {"Size", "FILE_DIALOG_SIZE", "Size"},
    {"Type", "FILE_DIALOG_TYPE", "Type"},
    {"Kind", "FILE_DIALOG_KIND", "Kind"},
    {"Date Modified", "FILE_DIALOG_MODIFIED", "Date modified"},
    {"Folder", "FILE_DIALOG_FOLDER", "Folder"},
    {"Drive", "FILE_DIALOG_DRIVE", "Drive"},
    {"%1 File", "FILE_DIALOG_FILE_KIND", "%1 file"},
    {"&Rename", "RENAME", "Rename"},
    {"&Delete", "DELETE", "Delete"},
    {"Show &hidden files", "FILE_DIALOG_HIDDEN_FILES", "Show hidden files"},
    // Saving a copy: the accept button, and the question before a file of that name is replaced.
    {"&Save", "FILE_DIALOG_SAVE", "Save"},
    {"Save", "FILE_DIALOG_SAVE", "Save"},
    {"&Choose", "FILE_DIALOG_CHOOSE", "Choose"},
    {"%1 already exists.\nDo you want to replace it?", "FILE_DIALOG_REPLACE",
     "%1 already exists.\nDo you want to replace it?"},
    {"&Yes", "YES", "Yes"},
    {"&No", "NO", "No"},
};

}  // namespace

void InterfaceTranslator::install() {
    static InterfaceTranslator* installed = nullptr;
    if (!installed && QCoreApplication::instance()) {
        installed = new InterfaceTranslator;
        installed->setParent(QCoreApplication::instance());
        QCoreApplication::installTranslator(installed);
    }
}

void InterfaceTranslator::languageChanged() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(application, &change);
    }
}

QString InterfaceTranslator::translate(const char*, const char* sourceText, const char*, int) const {
    if (!sourceText) {
        return {};
    }
    for (const Word& word : kWords) {
        if (std::strcmp(word.source, sourceText) == 0) {
            return lang::text(word.key, word.english);
        }
    }
    // Anything else keeps Qt's own words.
    return {};
}
