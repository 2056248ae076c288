/*
 * Keeps one process-wide language state: a language code and an optional text table from
 * QVPDFLanguageSwitcher. The state is built on first use from the user's preferred language. After
 * that, setLanguage replaces both the table and the code, and get answers from the table, falling
 * back to the caller's text. helpNameForButtonType is separate from that state: it maps the
 * toolbar button types 1000–1015 to fixed names.
 */
#include "QVRedlining/RedliningLanguageSwitcher.h"

#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "platform/core/UserDefaults.h"

#include <QHash>
#include <QLocale>
#include <QStringList>

#include <array>
#include <optional>

namespace {

struct LanguageState {
    QString code;
    std::optional<QHash<QString, QString>> table;  // none: the bundle has no folder for the language
};

// The first "AppleLanguages" entry wins; only an empty list falls back to the system locale's
// language code.
QString preferredLanguage() {
    const QStringList preferred = core::UserDefaults::standard().value(QStringLiteral("AppleLanguages")).toStringList();
    if (!preferred.isEmpty()) {
        return preferred.first();
    }
    return QLocale::languageToCode(QLocale::system().language());
}

// Main thread only, like the rest of the drawing layer.
LanguageState& state() {
    // Built once, on the first call, so get and getCurrentLanguage already serve the preferred
    // language before any setLanguage.
    static LanguageState instance = [] {
        LanguageState made;
        made.code = preferredLanguage();
        made.table = QVPDFLanguageSwitcher::textTableForLanguage(made.code);
        return made;
    }();
    return instance;
}

}  // namespace

void RedliningLanguageSwitcher::setLanguage(const QString& code) {
    LanguageState& current = state();
    current.table = QVPDFLanguageSwitcher::textTableForLanguage(code);
    current.code = code;
}

QString RedliningLanguageSwitcher::get(const QString& key, const QString& alter) {
    const LanguageState& current = state();
    // Without a table, every key answers with the caller's fallback text.
    if (!current.table) {
        return alter;
    }
    return current.table->value(key, alter);
}

QString RedliningLanguageSwitcher::getCurrentLanguage() {
    return state().code;
}

QString RedliningLanguageSwitcher::helpNameForButtonType(int buttonType) {
    static constexpr std::array<const char*, 16> kNames = {
        "UNDO", "REDO",  "SELECT", "HIDE",      "PDFINTERACTION", "FREEHAND",   "RECTANGLE", "ELLIPSE",
        "TEXT", "IMAGE", "COLOR",  "LINESTYLE", "DELETE",         "DELETE_ALL", "MAIL",      "HELP",
    };
    constexpr int kFirstType = 1000;
    // Example: 1003 gives index 3, "HIDE"; 999 or 1016 fall outside and give an empty text.
    if (buttonType < kFirstType || buttonType >= kFirstType + static_cast<int>(kNames.size())) {
        return {};
    }
    return QString::fromLatin1(kNames[static_cast<std::size_t>(buttonType - kFirstType)]);
}
