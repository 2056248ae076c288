/*
 * Tests LanguageSwitcher's text lookup, its locale, its reduction of language tags and its
 * placeholder filling, plus InterfaceTranslator's answers to Qt's own dialog strings. The fixture
 * writes four small tables into a temporary lang folder and points ResourceBundle at it: a German
 * object, an English object, a JSON array and a cut-off file. The lookups show that a key comes
 * from the current language's table, or from the English table when the language has none, and
 * otherwise from the call's fallback. Language and bundle directory are set through static calls,
 * so each test restores them. Tests outside the fixture read the shipped tables from the build's
 * resources.
 */
#include "app/foundation/locale/InterfaceTranslator.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "tests/support/BuildPaths.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

class LanguageSwitcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("lang")));
        // The German table mixes a text, a number and an empty text, so lookups can be seen to
        // accept only strings, an empty one included. English holds OK, which German lacks.
        writeTable(QStringLiteral("de"), R"({"CANCEL": "Abbrechen", "YES": "Ja", "COUNT": 3, "EMPTY": ""})");
        writeTable(QStringLiteral("en"), R"({"YES": "Yes", "OK": "Ok"})");
        // xx is valid JSON but not an object, and yy breaks off inside a string; for CANCEL both
        // must give the call's fallback.
        writeTable(QStringLiteral("xx"), R"(["not", "an", "object"])");
        writeTable(QStringLiteral("yy"), R"({"CANCEL": "broken)");
        ResourceBundle::setDirectory(m_folder.path());
    }

    void TearDown() override {
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        ResourceBundle::setDirectory(QString());
    }

    void writeTable(const QString& code, const QByteArray& table) {
        QFile file(m_folder.filePath(QStringLiteral("lang/%1.json").arg(code)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(table);
    }

    QTemporaryDir m_folder;
};

// name becomes the suffix of each parameterised test through the lambda at the end of the
// instantiation, so it must be a valid test-name identifier.
struct LookupCase {
    std::string name;
    QString language;
    QString key;
    QString expected;  // with the fallback "Fallback"
};

// Lets GoogleTest print a failing case by its name instead of the raw bytes of the struct.
void PrintTo(const LookupCase& test, std::ostream* out) {
    *out << test.name;
}

class LanguageLookupTest : public LanguageSwitcherTest, public ::testing::WithParamInterface<LookupCase> {};

// getCurrentLanguage must give back the code exactly as set, 'DE', '../lang/de' and the empty code
// included, whatever table was found.
TEST_P(LanguageLookupTest, FallsBackToTheEnglishDefault) {
    const LookupCase& test = GetParam();
    LanguageSwitcher::setLanguage(test.language);
    EXPECT_EQ(LanguageSwitcher::getCurrentLanguage(), test.language);
    EXPECT_EQ(LanguageSwitcher::get(test.key, QStringLiteral("Fallback")), test.expected);
}

// DE finds de.json, so codes match without regard to case. fr has no table and reads en.json,
// which gives Ok for OK but the fallback for CANCEL, a key English lacks. de lacks OK and gives
// the fallback, not English's Ok. '../lang/de' is refused even though it would name the same file.
INSTANTIATE_TEST_SUITE_P(
    Lookups, LanguageLookupTest,
    ::testing::Values(
        LookupCase{"KeyInTheTable", QStringLiteral("de"), QStringLiteral("CANCEL"), QStringLiteral("Abbrechen")},
        LookupCase{"EmptyTextInTheTable", QStringLiteral("de"), QStringLiteral("EMPTY"), QString()},
        LookupCase{"KeyMissingFromTheTable", QStringLiteral("de"), QStringLiteral("NO"), QStringLiteral("Fallback")},
        LookupCase{"EntryThatIsNoText", QStringLiteral("de"), QStringLiteral("COUNT"), QStringLiteral("Fallback")},
        LookupCase{"UpperCaseCode", QStringLiteral("DE"), QStringLiteral("YES"), QStringLiteral("Ja")},
        LookupCase{"LanguageWithoutTable", QStringLiteral("fr"), QStringLiteral("CANCEL"), QStringLiteral("Fallback")},
        // A language without a table speaks the English table's words, not the defaults of the call sites.
        LookupCase{"LanguageWithoutTableSpeaksTheEnglishTable", QStringLiteral("fr"), QStringLiteral("OK"),
                   QStringLiteral("Ok")},
        LookupCase{"KeyMissingFromTheTableIsNotTakenFromEnglish", QStringLiteral("de"), QStringLiteral("OK"),
                   QStringLiteral("Fallback")},
        LookupCase{"TableThatIsNoObject", QStringLiteral("xx"), QStringLiteral("CANCEL"), QStringLiteral("Fallback")},
        LookupCase{"MalformedTable", QStringLiteral("yy"), QStringLiteral("CANCEL"), QStringLiteral("Fallback")},
        LookupCase{"CodeThatLeavesTheFolder", QStringLiteral("../lang/de"), QStringLiteral("CANCEL"),
                   QStringLiteral("Fallback")},
        LookupCase{"EmptyCode", QString(), QStringLiteral("CANCEL"), QStringLiteral("Fallback")}),
    [](const ::testing::TestParamInfo<LookupCase>& param) { return param.param.name; });

// Switching to a language with no table after German must drop the German table. The key itself is
// passed as the fallback, so a leftover Ja and a plain miss would both show up as wrong.
TEST_F(LanguageSwitcherTest, SwitchingBackAndForthReloadsTheTable) {
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    EXPECT_EQ(LanguageSwitcher::get(QStringLiteral("YES"), QStringLiteral("Yes")), QStringLiteral("Ja"));
    LanguageSwitcher::setLanguage(QStringLiteral("it"));
    EXPECT_EQ(LanguageSwitcher::get(QStringLiteral("YES"), QStringLiteral("YES")), QStringLiteral("Yes"));
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    EXPECT_EQ(LanguageSwitcher::get(QStringLiteral("YES"), QStringLiteral("Yes")), QStringLiteral("Ja"));
}

// Dates and numbers follow the interface's language, also where the system's locale speaks another one (the system's
// own locale is used only when it speaks the same language, for its region's conventions). A language without a table
// shows English words, and so English numbers, whatever its country writes.
TEST_F(LanguageSwitcherTest, TheLocaleFollowsTheInterfaceLanguage) {
    // Only de and en have tables here, so it and fr come out English with a decimal point, even
    // under fr_FR. interfaceLanguage names the table in use, while getCurrentLanguage keeps the
    // code as it was set.
    const struct {
        const char* code;
        const char* country;
        QLocale::Language language;
        const char* size;  // 551.3 written
    } cases[] = {
        {"de", "", QLocale::German, "551,3"},       {"en", "", QLocale::English, "551.3"},
        {"de", "de_DE", QLocale::German, "551,3"},  {"it", "", QLocale::English, "551.3"},
        {"fr", "fr_FR", QLocale::English, "551.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.country);
        LanguageSwitcher::setLanguage(QString::fromLatin1(c.code), QString::fromLatin1(c.country));
        EXPECT_EQ(LanguageSwitcher::locale().language(), c.language);
        EXPECT_EQ(LanguageSwitcher::locale().toString(551.3, 'f', 1), QString::fromLatin1(c.size));
        EXPECT_EQ(LanguageSwitcher::interfaceLanguage(),
                  c.language == QLocale::German ? QStringLiteral("de") : QStringLiteral("en"));
        EXPECT_EQ(LanguageSwitcher::getCurrentLanguage(), QString::fromLatin1(c.code));
    }
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    // A German short date starts with day and month separated by dots; only those first six
    // characters are compared.
    EXPECT_EQ(LanguageSwitcher::locale().toString(QDate(2026, 12, 14), QLocale::ShortFormat).left(6),
              QStringLiteral("14.12."));
}

// The country that comes with the language writes the dates: the United Kingdom day first, as the country chooser
// promised; a country of another language says nothing about this one.
TEST_F(LanguageSwitcherTest, TheCountryOfTheLanguageWritesTheDates) {
    // A country of the same language sets the region, as with en_GB, en_IE and de_AT. fr_CH given
    // with German is ignored, and plain German conventions apply.
    const QDate day(2026, 12, 14);
    const struct {
        const char* language;
        const char* country;
        QLocale expected;
    } cases[] = {
        {"en", "en_GB", QLocale(QLocale::English, QLocale::UnitedKingdom)},
        {"en", "en_IE", QLocale(QLocale::English, QLocale::Ireland)},
        {"de", "de_AT", QLocale(QLocale::German, QLocale::Austria)},
        {"de", "fr_CH", QLocale(QLocale::German)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.country);
        LanguageSwitcher::setLanguage(QString::fromLatin1(c.language), QString::fromLatin1(c.country));
        EXPECT_EQ(LanguageSwitcher::locale().toString(day, QLocale::ShortFormat),
                  c.expected.toString(day, QLocale::ShortFormat));
    }
    LanguageSwitcher::setLanguage(QStringLiteral("en"), QStringLiteral("en_GB"));
    // Under the UK region a short date reads day first with slashes and a four-digit year.
    EXPECT_EQ(LanguageSwitcher::locale().toString(day, QLocale::ShortFormat), QStringLiteral("14/12/2026"));
    // A switch without a country forgets the last one.
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
    // This only checks that the region is no longer the UK, not which region takes its place.
    EXPECT_NE(LanguageSwitcher::locale().country(), QLocale::UnitedKingdom);
}

// The screens' short form: a key and an English default written in the source (UTF-8, so "…" and umlauts stay).
TEST_F(LanguageSwitcherTest, TheScreensLookUpTextsByKeyWithTheirDefaultInUTF8) {
    // A key missing from the German table, and a language with no table whose English table lacks
    // the key, both return the fallback unchanged. So lang::text must read the char pointer as
    // UTF-8 for the ellipsis and umlaut to survive.
    const struct {
        const char* language;
        const char* key;
        const char* fallback;
        QString expected;
    } cases[] = {
        {"de", "CANCEL", "Cancel", QStringLiteral("Abbrechen")},
        {"de", "NO_SUCH_KEY", "Send by mail…", QStringLiteral("Send by mail…")},
        {"fr", "CANCEL", "Größe", QStringLiteral("Größe")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.key);
        LanguageSwitcher::setLanguage(QString::fromLatin1(testCase.language));
        EXPECT_EQ(lang::text(testCase.key, testCase.fallback), testCase.expected);
    }
}

// The expected code is the lowercased part before the first '-', '_' or '.', three-letter codes
// included. C, POSIX and the empty tag map to en.
TEST(LanguageCodeTest, PreferredLanguagesAreReducedToTheirLanguageCode) {
    const struct {
        const char* tag;
        const char* code;
    } cases[] = {
        {"de-DE", "de"}, {"de", "de"},      {"en_GB.UTF-8", "en"}, {"pt-BR", "pt"}, {"zh-Hans-CN", "zh"},
        {"FR", "fr"},    {"gsw-CH", "gsw"}, {"C", "en"},           {"POSIX", "en"}, {"", "en"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(LanguageSwitcher::languageCodeForTag(QString::fromLatin1(test.tag)), QString::fromLatin1(test.code))
            << test.tag;
    }
}

// Values come from the server (titles, versions): one that holds a placeholder itself is never filled in.
TEST(LanguageFillInTest, FillsPlaceholdersInOrderInOnePass) {
    // %@ and %d take the next value in order, %% gives one percent sign, a missing value gives
    // nothing, and a lone trailing % stays. %s is not a placeholder. A value holding %@ is
    // inserted as it is, because the format is filled in one pass.
    const struct {
        const char* format;
        QStringList values;
        const char* result;
    } cases[] = {
        {"Minimum %@, yours %@", {"2.0", "1.9"}, "Minimum 2.0, yours 1.9"},
        {"%d files", {"3"}, "3 files"},
        {"'%@' by '%@'", {"50%@ off", "x"}, "'50%@ off' by 'x'"},
        {"100%% of %@", {"it"}, "100% of it"},
        {"%@ and %@", {"one"}, "one and "},
        {"trailing %", {}, "trailing %"},
        {"%s stays", {"v"}, "%s stays"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(LanguageSwitcher::fillIn(QString::fromLatin1(test.format), test.values),
                  QString::fromLatin1(test.result))
            << test.format;
    }
}

// The shipped tables offer the same keys, German and English alike (what the defaults in the code say is checked
// against the English table by InterfaceTextKeysTest).
TEST(ShippedLanguageTablesTest, GermanAndEnglishOfferTheSameKeys) {
    // Reads the shipped tables from the build's resources, not from any fixture folder.
    const QDir resources(buildpaths::resources() + QStringLiteral("/lang"));
    auto read = [&](const QString& code) {
        QFile file(resources.filePath(code + QStringLiteral(".json")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        EXPECT_TRUE(document.isObject());
        return document.object();
    };
    const QJsonObject german = read(QStringLiteral("de"));
    const QJsonObject english = read(QStringLiteral("en"));
    // Each English key is removed once from the German key list; any key left over is German-only.
    // Together with the failed removals, this demands identical key sets.
    QStringList germanOnly = german.keys();
    for (const QString& key : english.keys()) {
        EXPECT_TRUE(germanOnly.removeOne(key)) << key.toStdString();
    }
    EXPECT_TRUE(germanOnly.isEmpty()) << germanOnly.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(english.isEmpty());
    EXPECT_EQ(english.value(QStringLiteral("CANCEL")).toString(), QStringLiteral("Cancel"));
    // Every German entry must be a non-empty string; English entries get no such check beyond
    // CANCEL.
    for (const QString& key : german.keys()) {
        EXPECT_TRUE(german.value(key).isString()) << key.toStdString();
        EXPECT_FALSE(german.value(key).toString().isEmpty()) << key.toStdString();
    }

    // resources/lang/.. is the resources folder, from which lookups read lang/<code>.json, as in
    // the fixture's layout.
    ResourceBundle::setDirectory(resources.filePath(QStringLiteral("..")));
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    EXPECT_EQ(LanguageSwitcher::get(QStringLiteral("CANCEL"), QStringLiteral("Cancel")), QStringLiteral("Abbrechen"));
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
    ResourceBundle::setDirectory(QString());
}

// Qt's own dialogs ask Qt's translation for their words; the translator answers them from the shipped tables in the
// interface's language: the copy saved through a file dialog is saved with "Speichern", and the question before a
// file is replaced is asked in German, with German answers.
TEST(InterfaceTranslatorTest, QtsDialogWordsComeFromTheInterfaceLanguagesTable) {
    struct Word {
        const char* source;
        const char* german;
        const char* english;
    };
    const Word words[] = {
        {"&Save", "Speichern", "Save"},
        {"&Choose", "Auswählen", "Choose"},
        {"&Open", "Öffnen", "Open"},
        {"&Yes", "Ja", "Yes"},
        {"&No", "Nein", "No"},
        {"%1 already exists.\nDo you want to replace it?", "%1 ist schon vorhanden.\nMöchten Sie die Datei ersetzen?",
         "%1 already exists.\nDo you want to replace it?"}};
    // After install, QCoreApplication::translate answers from the current language's table. fr has
    // no table and gets the English words, and in every language the ampersand accelerators are
    // dropped.
    ResourceBundle::setDirectory(buildpaths::resources());
    InterfaceTranslator::install();
    for (const char* language : {"de", "en", "fr"}) {
        LanguageSwitcher::setLanguage(QString::fromLatin1(language));
        for (const Word& word : words) {
            SCOPED_TRACE(std::string(language) + " " + word.source);
            const char* expected = std::string(language) == "de" ? word.german : word.english;
            EXPECT_EQ(QCoreApplication::translate("QFileDialog", word.source).toStdString(), expected);
        }
    }
    // This test runs outside the fixture, so it restores English and clears the bundle directory
    // itself.
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
    ResourceBundle::setDirectory(QString());
}

}  // namespace
