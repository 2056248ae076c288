#pragma once

#include <QString>

// Texts of the drawing layer, from the kit's resource bundle (one "<code>.lproj" folder per language), in the
// language the PDF screen hands over. The drawing layer keeps its language apart from the kit's other screens.
class RedliningLanguageSwitcher {
public:
    RedliningLanguageSwitcher() = delete;

    // Selects the language folder of `code` (none when the bundle has no such folder) and keeps the code.
    static void setLanguage(const QString& code);
    // The text of `key` in the current language, else `alter`.
    static QString get(const QString& key, const QString& alter);
    // The kept code. Until setLanguage is called: the first of the user's preferred languages.
    static QString getCurrentLanguage();

    // The help name of a toolbar button type (1000 undo ... 1015 help), empty for any other type. Its texts
    // are "HELP_" + name (the title) and "HELP_TEXT_" + name (the description).
    static QString helpNameForButtonType(int buttonType);
};
