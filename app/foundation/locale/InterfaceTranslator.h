#pragma once

#include <QString>
#include <QTranslator>

// The words that the UI layer's own controls show (a search field's "Cancel", the "Done" and "Cancel" bar items,
// the back button's "Back"), those of the text fields' edit menu and those of Qt's file dialog (its labels, buttons,
// tooltips and column titles): they ask Qt's translation for them, as they know nothing of the app's text tables, and
// this translator answers from the interface language's table.
class InterfaceTranslator final : public QTranslator {
public:
    // Puts the translator in place, once per process; on the main thread.
    static void install();
    // Tells every widget that the interface language changed, so that those which take their words from Qt's
    // translation take them again; on the main thread.
    static void languageChanged();

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};
