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

// The edit menu's words carry Qt's accelerator marks; the table's words stand without them.
constexpr Word kWords[] = {
    {"Cancel", "CANCEL", "Cancel"}, {"Done", "DONE", "Done"},
    {"Back", "BACK", "Back"},       {"&Undo", "UNDO", "Undo"},
    {"&Redo", "REDO", "Redo"},      {"Cu&t", "CUT", "Cut"},
    {"&Copy", "COPY", "Copy"},      {"&Paste", "PASTE", "Paste"},
    {"Delete", "DELETE", "Delete"}, {"Select All", "SELECT_ALL", "Select all"},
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
