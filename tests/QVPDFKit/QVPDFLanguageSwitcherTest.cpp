/*
 * Checks the kit's text lookup: built-in defaults for every key in kKeys, defaults answered for
 * languages with no table, full coverage of the shipped English and German tables, and the
 * caller's fallback for unknown keys. The current language is process-wide, so the fixture saves
 * it in SetUp and restores it in TearDown.
 */
#include "QVPDFKit/QVPDFLanguageSwitcher.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The keys every table must provide; each test loops over all of them.
const QStringList kKeys = {"PDF_TOC",
                           "BOOKMARKS",
                           "EDIT",
                           "DONE",
                           "CANCEL",
                           "BOOKMARK_PAGE",
                           "EMAIL",
                           "MAIL_CHECK_ACCOUNT",
                           "OK",
                           "SUCCESS",
                           "MAIL_SEND_SUCCESS",
                           "ERROR",
                           "MAIL_SEND_ERROR"};

class KitTexts : public ::testing::Test {
protected:
    void SetUp() override { m_previous = QVPDFLanguageSwitcher::getCurrentLanguage(); }
    void TearDown() override { QVPDFLanguageSwitcher::setLanguage(m_previous); }

    QString m_previous;
};

TEST_F(KitTexts, EveryKeyHasItsDefault) {
    EXPECT_EQ(QVPDFLanguageSwitcher::defaultText("PDF_TOC"), "PDF Content");
    EXPECT_EQ(QVPDFLanguageSwitcher::defaultText("BOOKMARK_PAGE"), "Page %d");
    EXPECT_EQ(QVPDFLanguageSwitcher::defaultText("MAIL_SEND_ERROR"), "An error occured while sending your mail!");
    for (const QString& key : kKeys) {
        EXPECT_FALSE(QVPDFLanguageSwitcher::defaultText(key).isEmpty()) << key.toStdString();
    }
}

TEST_F(KitTexts, LanguagesWithoutAFolderAnswerTheDefaults) {
    // A relative code naming the German folder and an empty code must both answer defaults rather
    // than a shipped table, while getCurrentLanguage still reports each code exactly as set.
    for (const QString& code : {QStringLiteral("xx"), QStringLiteral("../de"), QString()}) {
        QVPDFLanguageSwitcher::setLanguage(code);
        EXPECT_EQ(QVPDFLanguageSwitcher::getCurrentLanguage(), code);
        for (const QString& key : kKeys) {
            EXPECT_EQ(QVPDFLanguageSwitcher::get(key, QVPDFLanguageSwitcher::defaultText(key)),
                      QVPDFLanguageSwitcher::defaultText(key))
                << code.toStdString() << " " << key.toStdString();
        }
    }
}

TEST_F(KitTexts, EveryShippedTableHasEveryKey) {
    for (const QString& code : {QStringLiteral("en"), QStringLiteral("de")}) {
        QVPDFLanguageSwitcher::setLanguage(code);
        for (const QString& key : kKeys) {
            // A sentinel fallback that no table contains exposes any key a table lacks.
            EXPECT_NE(QVPDFLanguageSwitcher::get(key, QStringLiteral("<missing>")), QStringLiteral("<missing>"))
                << code.toStdString() << " " << key.toStdString();
        }
    }
}

TEST_F(KitTexts, LooksUpTheChosenLanguageAndFallsBackForUnknownKeys) {
    QVPDFLanguageSwitcher::setLanguage("de");
    EXPECT_EQ(QVPDFLanguageSwitcher::get("DONE", "Done"), "Fertig");
    EXPECT_EQ(QVPDFLanguageSwitcher::get("NO_SUCH_KEY", "fallback"), "fallback");
    QVPDFLanguageSwitcher::setLanguage("en");
    EXPECT_EQ(QVPDFLanguageSwitcher::get("DONE", "Done"), "Done");
    // The empty fallback shows that the English text comes from the table, not from the caller.
    EXPECT_EQ(QVPDFLanguageSwitcher::get("MAIL_SEND_ERROR", ""), "An error occured while sending your mail!");
}

}  // namespace
