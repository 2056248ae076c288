#pragma once

#include <QByteArray>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// The language of the user interface. Every user-visible text is looked up by key with its English default; the
// texts of a language come from its table among the shipped resources, "lang/<code>.json", a flat JSON object
// of key -> text. A language without a table shows the English table; a key missing from the table shows the English
// default written beside the key.
//
// Before the first switch of the content locale the language is the system's first preferred language; from
// then on it is the two-letter code of the content locale. All members may be called from any thread.
class LanguageSwitcher {
public:
    LanguageSwitcher() = delete;

    // The text for `key` in the current language, else `fallback` unchanged.
    static QString get(const QString& key, const QString& fallback);

    // Fills the placeholders "%@" and "%d" of a table text with `values` in order, in one pass: a value is never
    // read as a placeholder itself (titles and versions come from the server). "%%" gives "%"; placeholders without
    // a value stay empty.
    static QString fillIn(const QString& format, const QStringList& values);

    // The table that the bytes of a "lang/<code>.json" file give: each text entry of the JSON object under its
    // key (entries that are not text are left out); nullopt when the bytes are not a JSON object.
    static std::optional<QHash<QString, QString>> textTableFromData(const QByteArray& bytes);
    // Makes `code` (such as "de") the current language and loads its table. `localeTag` (such as "en_GB", the content
    // locale's) names the country whose conventions dates and numbers follow, when it speaks that language.
    static void setLanguage(const QString& code, const QString& localeTag = QString());
    static QString getCurrentLanguage();
    // The language the interface speaks: the current one when the app has its table, else English (whose table then
    // serves). The PDF kit and the drawing layer are told this one, so that all words on a screen are of one language.
    static QString interfaceLanguage();
    // The language the interface starts in: the system's first preferred one.
    static QString systemLanguage();
    // The locale that dates, numbers and sizes on the screens are written in: the country's given with the language
    // when it speaks it, else the system's locale when that speaks the current language (so its region's
    // conventions hold), else the current language's own. Never the C locale of a process started without one.
    static QLocale locale();

    // The two-letter (or three-letter) code of a preferred-language tag ("de-DE" -> "de", "pt_BR" -> "pt");
    // "en" for tags that name no language (empty, "C", "POSIX").
    static QString languageCodeForTag(const QString& tag);
};

// The screens' lookup of their fixed texts: `key` (ASCII) in the current language, else `fallback`, the English
// default as written in the source (UTF-8). The screens bring it in with `using lang::text;`.
namespace lang {

QString text(const char* key, const char* fallback);

}  // namespace lang
