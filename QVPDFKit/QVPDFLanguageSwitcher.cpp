/*
 * Kit texts are looked up in a language chosen at runtime, from per-language JSON tables in the
 * resource bundle. One process-wide state holds the language code and its table behind a
 * read-write lock. The first use creates that state, registers the bundle and picks the user's
 * preferred language. setLanguage loads the new table before it takes the write lock, so readers
 * wait only for the swap. A lookup gives the caller's fallback when there is no table or the key
 * is missing.
 */
#include "QVPDFKit/QVPDFLanguageSwitcher.h"

#include "platform/core/UserDefaults.h"
#include "platform/log/Log.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QReadLocker>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QStringList>
#include <QWriteLocker>

#include <optional>

// Outside any namespace, where the resource's registration function is declared. The resources of a static
// library are registered by hand.
static void registerKitBundle() {
    Q_INIT_RESOURCE(QVPDFKitBundle);
}

namespace {

using TextTable = QHash<QString, QString>;

const QHash<QString, QString>& defaults() {
    // Built on the first call; the keys are the header's char constants turned into QString.
    static const QHash<QString, QString> table = {
        {QVPDFLanguageSwitcher::kPdfToc, QStringLiteral("PDF Content")},
        {QVPDFLanguageSwitcher::kBookmarks, QStringLiteral("Bookmarks")},
        {QVPDFLanguageSwitcher::kEdit, QStringLiteral("Edit")},
        {QVPDFLanguageSwitcher::kDone, QStringLiteral("Done")},
        {QVPDFLanguageSwitcher::kCancel, QStringLiteral("Cancel")},
        {QVPDFLanguageSwitcher::kBookmarkPage, QStringLiteral("Page %d")},
        {QVPDFLanguageSwitcher::kEmail, QStringLiteral("E-Mail")},
        {QVPDFLanguageSwitcher::kMailCheckAccount,
         QStringLiteral("Please make sure that your account is reachable and your configuration is correct.")},
        {QVPDFLanguageSwitcher::kOk, QStringLiteral("Ok")},
        {QVPDFLanguageSwitcher::kSuccess, QStringLiteral("Success")},
        {QVPDFLanguageSwitcher::kMailSendSuccess, QStringLiteral("Your mail was sent successfully!")},
        {QVPDFLanguageSwitcher::kError, QStringLiteral("Error")},
        {QVPDFLanguageSwitcher::kMailSendError, QStringLiteral("An error occured while sending your mail!")},
        {QVPDFLanguageSwitcher::kBrowserUnavailable,
         QStringLiteral("This page cannot be shown: the app's web viewer is missing.")},
    };
    return table;
}

// The code and the table are replaced together under the write lock, so a reader never sees the
// new code with the old table or the reverse.
struct LanguageState {
    QReadWriteLock lock;
    QString code;
    std::optional<TextTable> table;  // none: the bundle has no folder for the language
};

// The code names a folder inside the bundle, and it may come from stored preferences: only a language tag's
// letters, digits and separators ever reach the path.
bool isLanguageTag(const QString& code) {
    // Compiled once. For example "en", "pt-BR" and "zh_Hant" match, while "e" or anything with a
    // slash or a dot fails, so such a code never forms a resource path.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z]{2,8}([-_][A-Za-z0-9]{1,8})*$"));
    return pattern.match(code).hasMatch();
}

std::optional<TextTable> loadTable(const QString& code) {
    // A rejected code is treated like a language with no folder: every get() then returns the
    // caller's fallback.
    if (!isLanguageTag(code)) {
        return std::nullopt;
    }
    QFile file(QStringLiteral(":/QVPDFKitBundle/%1.lproj/Localizable.json").arg(code));
    // A missing file means there is no folder and is not logged; only a file that exists but
    // cannot be opened is logged.
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR(QStringLiteral("Cannot read the kit's text table %1: %2").arg(file.fileName(), file.errorString()));
        return std::nullopt;
    }
    // A folder without a readable table is still the language's folder; its lookups give the defaults.
    return QVPDFLanguageSwitcher::textTableFromData(file.readAll());
}

QString preferredLanguage() {
    // The first stored preferred language wins. With none stored, the system locale's language
    // code is used, for example "de" for German.
    const QStringList preferred = core::UserDefaults::standard().value(QStringLiteral("AppleLanguages")).toStringList();
    if (!preferred.isEmpty()) {
        return preferred.first();
    }
    return QLocale::languageToCode(QLocale::system().language());
}

LanguageState& state() {
    // Allocated once and never deleted, so no static destructor ever tears the state down. The
    // lambda runs only on the first call.
    static LanguageState* instance = [] {
        // The bundle is registered before the first loadTable, so that the resource path can be
        // found.
        registerKitBundle();
        auto* made = new LanguageState;
        made->code = preferredLanguage();
        // A regional code such as "en-US" needs its own "en-US.lproj" folder; nothing here falls
        // back to "en".
        made->table = loadTable(made->code);
        return made;
    }();
    return *instance;
}

}  // namespace

QString QVPDFLanguageSwitcher::defaultText(const QString& key) {
    // QHash::value gives an empty QString for any key that is not in the table.
    return defaults().value(key);
}

void QVPDFLanguageSwitcher::setLanguage(const QString& code) {
    LanguageState& current = state();
    // The load runs outside the lock. A failed load still stores the code, so getCurrentLanguage
    // reports it while lookups fall back.
    std::optional<TextTable> table = loadTable(code);
    QWriteLocker locker(&current.lock);
    current.code = code;
    current.table = std::move(table);
}

QString QVPDFLanguageSwitcher::get(const QString& key, const QString& alter) {
    LanguageState& current = state();
    // Several threads can read at once. With a table {"DONE":"Fertig"}, get("DONE","Done") gives
    // "Fertig" and get("EDIT","Edit") gives "Edit".
    QReadLocker locker(&current.lock);
    if (!current.table) {
        return alter;
    }
    return current.table->value(key, alter);
}

QString QVPDFLanguageSwitcher::getCurrentLanguage() {
    LanguageState& current = state();
    QReadLocker locker(&current.lock);
    return current.code;
}

QHash<QString, QString> QVPDFLanguageSwitcher::textTableFromData(const QByteArray& bytes) {
    // Bytes that are not valid JSON give a null document whose object() is empty, and a top-level
    // array gives an empty object too.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    TextTable table;
    const QJsonObject object = document.object();
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        // Non-string values such as numbers or nested objects are skipped and never reach the
        // table.
        if (entry.value().isString()) {
            table.insert(entry.key(), entry.value().toString());
        }
    }
    return table;
}

std::optional<QHash<QString, QString>> QVPDFLanguageSwitcher::textTableForLanguage(const QString& code) {
    // state() is called only for its side effect: the first call registers the bundle, so that
    // loadTable can see the resource files.
    state();  // registers the bundle
    return loadTable(code);
}
