#include "app/foundation/locale/LanguageSwitcher.h"

#include "app/foundation/settings/ResourceBundle.h"
#include "app/foundation/values/JsonText.h"
#include "platform/log/Log.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QReadLocker>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QWriteLocker>

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>

namespace {

using TextTable = QHash<QString, QString>;

struct LanguageState {
    QReadWriteLock lock;
    QString code;
    QString localeTag;               // the country whose conventions dates and numbers follow; may be empty
    std::optional<TextTable> table;  // the language's own, else the English one; none when neither is shipped
    bool ownTable = false;           // `table` is the language's own
};

LanguageState& switcherState() {
    static LanguageState instance;
    return instance;
}

// Codes come from server text (a locale's iso2), so only plain letters ever reach a file name.
bool isPlainLanguageCode(const QString& code) {
    static const QRegularExpression pattern(QStringLiteral("^[a-z]{2,3}$"));
    return pattern.match(code).hasMatch();
}

std::optional<TextTable> loadTable(const QString& code) {
    const QString lowered = code.toLower();
    if (!isPlainLanguageCode(lowered)) {
        return std::nullopt;
    }
    const QString path = ResourceBundle::pathForResource(QStringLiteral("lang/") + lowered, QStringLiteral("json"));
    if (path.isEmpty()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR(QStringLiteral("Cannot read the text table %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    std::optional<TextTable> table = LanguageSwitcher::textTableFromData(file.readAll());
    if (!table) {
        LOG_ERROR(QStringLiteral("The text table %1 is not a JSON object").arg(path));
    }
    return table;
}

void apply(const QString& code, const QString& localeTag) {
    std::optional<TextTable> table = loadTable(code);
    const bool own = table.has_value();
    // A language without a table speaks English, all of it: the English table's words, not the defaults written in
    // the source, which differ here and there in case ("YES", "OK").
    if (!own) {
        table = loadTable(QStringLiteral("en"));
    }
    LanguageState& current = switcherState();
    const QWriteLocker locker(&current.lock);
    current.code = code;
    current.localeTag = localeTag;
    current.table = std::move(table);
    current.ownTable = own;
}

// The language starts as the system's before anything reads or sets it, so that an early explicit switch is
// never overwritten by a late start-up.
void ensureStarted() {
    static std::once_flag started;
    std::call_once(started, [] { apply(LanguageSwitcher::systemLanguage(), QString()); });
}

}  // namespace

std::optional<QHash<QString, QString>> LanguageSwitcher::textTableFromData(const QByteArray& bytes) {
    const std::optional<nlohmann::json> parsed = jsontext::parse(bytes);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    TextTable table;
    for (const auto& [key, value] : parsed->items()) {
        // An entry that is not text would show as garbage; its key keeps its English default instead.
        if (value.is_string()) {
            table.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
        }
    }
    return table;
}

QString LanguageSwitcher::get(const QString& key, const QString& fallback) {
    ensureStarted();
    LanguageState& current = switcherState();
    const QReadLocker locker(&current.lock);
    if (!current.table) {
        return fallback;
    }
    const auto found = current.table->constFind(key);
    return found == current.table->cend() ? fallback : found.value();
}

void LanguageSwitcher::setLanguage(const QString& code, const QString& localeTag) {
    ensureStarted();
    apply(code, localeTag);
}

QString LanguageSwitcher::systemLanguage() {
    const QStringList preferred = QLocale::system().uiLanguages();
    return languageCodeForTag(preferred.isEmpty() ? QString() : preferred.first());
}

QString LanguageSwitcher::getCurrentLanguage() {
    ensureStarted();
    LanguageState& current = switcherState();
    const QReadLocker locker(&current.lock);
    return current.code;
}

QString LanguageSwitcher::interfaceLanguage() {
    ensureStarted();
    LanguageState& current = switcherState();
    const QReadLocker locker(&current.lock);
    return current.ownTable ? current.code : QStringLiteral("en");
}

QLocale LanguageSwitcher::locale() {
    ensureStarted();
    QString code;
    QString localeTag;
    {
        LanguageState& current = switcherState();
        const QReadLocker locker(&current.lock);
        // Numbers and dates stand among the interface's words: a country without a table of its own reads English,
        // and so its numbers too.
        code = current.ownTable ? current.code : QStringLiteral("en");
        localeTag = current.localeTag;
    }
    const QLocale language(code);
    if (!localeTag.isEmpty()) {
        // "en_GB" is English written the British way; a tag of another language says nothing about this one.
        const QLocale country(localeTag);
        if (country.language() == language.language()) {
            return country;
        }
    }
    const QLocale system = QLocale::system();
    return system.language() == language.language() ? system : language;
}

QString LanguageSwitcher::languageCodeForTag(const QString& tag) {
    static const QRegularExpression separator(QStringLiteral("[-_.@]"));
    const QString language = tag.section(separator, 0, 0).toLower();
    return isPlainLanguageCode(language) ? language : QStringLiteral("en");
}

QString LanguageSwitcher::fillIn(const QString& format, const QStringList& values) {
    QString result;
    result.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            result.append(c);
            continue;
        }
        const QChar kind = format.at(i + 1);
        if (kind == QLatin1Char('@') || kind == QLatin1Char('d')) {
            if (next < values.size()) {
                result.append(values.at(next));
            }
            ++next;
            ++i;
        } else if (kind == QLatin1Char('%')) {
            result.append(QLatin1Char('%'));
            ++i;
        } else {
            result.append(c);
        }
    }
    return result;
}

namespace lang {

QString text(const char* key, const char* fallback) {
    return LanguageSwitcher::get(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

}  // namespace lang
