#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// Texts of the kit's screens in the language the app chooses, from the kit's resource bundle "QVPDFKitBundle"
// (one "<code>.lproj" folder per language), with the caller's default for anything the bundle lacks.
class QVPDFLanguageSwitcher {
public:
    QVPDFLanguageSwitcher() = delete;

    // Keys of the kit's texts; the defaults below are what a lookup answers without a table.
    inline static constexpr char kPdfToc[] = "PDF_TOC";
    inline static constexpr char kBookmarks[] = "BOOKMARKS";
    inline static constexpr char kEdit[] = "EDIT";
    inline static constexpr char kDone[] = "DONE";
    inline static constexpr char kCancel[] = "CANCEL";
    inline static constexpr char kBookmarkPage[] = "BOOKMARK_PAGE";
    inline static constexpr char kEmail[] = "EMAIL";
    inline static constexpr char kMailCheckAccount[] = "MAIL_CHECK_ACCOUNT";
    inline static constexpr char kOk[] = "OK";
    inline static constexpr char kSuccess[] = "SUCCESS";
    inline static constexpr char kMailSendSuccess[] = "MAIL_SEND_SUCCESS";
    inline static constexpr char kError[] = "ERROR";
    inline static constexpr char kMailSendError[] = "MAIL_SEND_ERROR";
    inline static constexpr char kBrowserUnavailable[] = "BROWSER_UNAVAILABLE";

    // The default of one of the keys above; empty for any other key.
    static QString defaultText(const QString& key);

    // Selects the language folder of `code` (none when the bundle has no such folder) and stores the code.
    static void setLanguage(const QString& code);
    // The text of `key` in the current language, else `alter`.
    static QString get(const QString& key, const QString& alter);
    // The stored code. Until setLanguage is called: the first of the user's preferred languages.
    static QString getCurrentLanguage();

    // The text table of one language folder of the bundle, for the kit's other text lookups (the drawing
    // layer keeps a language of its own); none when the bundle has no folder for `code`.
    static std::optional<QHash<QString, QString>> textTableForLanguage(const QString& code);
    // The table that the bytes of a folder's "Localizable.json" give: each text entry of its JSON object. Bytes
    // that are no JSON object give an empty table (the folder's lookups then give the defaults).
    static QHash<QString, QString> textTableFromData(const QByteArray& bytes);
};
