/*
 * Checks DateString, which reads server text in "yyyy-MM-dd HH:mm:ss" or a given format as
 * device-local time and writes dates back as local or UTC text. Expected instants are written as
 * UTC ISO text and compared through describeDate, so every check depends on the process time zone.
 * The fixture therefore stops unless local time has the expected winter and summer offsets. The
 * shortcut parser is compared with QLocale::c().toDateTime over whole days around the clock
 * changes, and round trips confirm that a parsed date writes back as its input text.
 */
#include "app/foundation/values/DateString.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The expectations below are Berlin wall-clock times: winter UTC+1, summer UTC+2.
class DateStringTest : public ::testing::Test {
protected:
    // Probes a winter and a summer noon. A fatal failure in SetUp keeps gtest from running the
    // test body, so no wall-clock expectation runs under another zone.
    void SetUp() override {
        const QDateTime winter(QDate(2019, 1, 15), QTime(12, 0), Qt::LocalTime);
        const QDateTime summer(QDate(2019, 7, 15), QTime(12, 0), Qt::LocalTime);
        ASSERT_TRUE(winter.offsetFromUtc() == 3600 && summer.offsetFromUtc() == 7200)
            << "these tests need TZ=Europe/Berlin";
    }
};

// Builds an exact instant in UTC, so the writing tests state their input apart from the local
// zone.
QDateTime utc(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// ISO text in UTC, so that a failure shows the instant rather than QDateTime's bytes; "none" for nullopt.
std::string describeDate(const std::optional<QDateTime>& date) {
    return date ? date->toUTC().toString(Qt::ISODate).toStdString() : std::string("none");
}

TEST_F(DateStringTest, ReadsServerTextAsDeviceLocalTime) {
    struct Case {
        const char* text;
        const char* expectedUtc;  // nullptr when the text must be refused
    };
    // Accepted texts move back one hour in winter and two in summer; for example, 23:59:59 local
    // on Dec 31 is 22:59:59 UTC. Refused texts include a missing time, month 13, Feb 29 in a
    // non-leap year, hour 24, unpadded fields, surrounding spaces and a 'T' separator.
    const Case cases[] = {
        {"2019-03-01 12:00:00", "2019-03-01T11:00:00Z"},
        {"2019-07-15 09:30:05", "2019-07-15T07:30:05Z"},  // summer time
        {"2019-12-31 23:59:59", "2019-12-31T22:59:59Z"},  // crosses into the next year in UTC
        {"2020-02-29 00:00:00", "2020-02-28T23:00:00Z"},  // leap day
        {"", nullptr},
        {"yesterday", nullptr},
        {"2019-03-01", nullptr},
        {"2019-13-01 00:00:00", nullptr},
        {"2019-02-29 00:00:00", nullptr},
        {"2019-03-01 24:00:00", nullptr},
        {"2019-3-1 12:00:00", nullptr},
        {" 2019-03-01 12:00:00", nullptr},
        {"2019-03-01 12:00:00 ", nullptr},
        {"2019-03-01T12:00:00", nullptr},
        {"2019-03-31 02:30:00", nullptr},  // skipped by the switch to summer time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QDateTime> date = DateString::dateFromString(QString::fromUtf8(c.text));
        EXPECT_EQ(describeDate(date), c.expectedUtc ? std::string(c.expectedUtc) : std::string("none"));
        // The instant already matched; this also demands the LocalTime spec rather than UTC or a
        // fixed offset.
        if (date) {
            EXPECT_EQ(date->timeSpec(), Qt::LocalTime);
        }
    }
}

// The server's format is read by a shortcut; it must agree with Qt's general parser on every text, around the
// clock changes too (a skipped hour in March, a repeated one in October).
TEST_F(DateStringTest, ReadsTheServerFormatAsTheGeneralParserDoes) {
    // Every quarter hour of four days, 96 texts each: the 2019 spring and autumn change days, a
    // leap day and 1970-01-01. Malformed and extreme texts are added below.
    QStringList texts;
    for (const QDate day : {QDate(2019, 3, 31), QDate(2019, 10, 27), QDate(2024, 2, 29), QDate(1970, 1, 1)}) {
        for (int minutes = 0; minutes < 24 * 60; minutes += 15) {
            // minutes stays under 1440, so addSecs never wraps past midnight. The ISO date, a
            // space and the ISO time together give the server format.
            texts << day.toString(Qt::ISODate) + u' ' + QTime(0, 0).addSecs(minutes * 60).toString(Qt::ISODate);
        }
    }
    texts << "2019-02-30 10:00:00"
          << "2019-00-10 10:00:00"
          << "2019-01-10 10:60:00"
          << "2019-01-10 10:00:60"
          << "2019-01-10 1a:00:00"
          << "2019-01-10_10:00:00"
          << "0000-01-01 00:00:00"
          << "9999-12-31 23:59:59";
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // The reference parser; its invalid result stands for a refusal, so it is compared as
        // nullopt.
        const QDateTime general = QLocale::c().toDateTime(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const std::optional<QDateTime> read = DateString::dateFromString(text);
        EXPECT_EQ(describeDate(read),
                  describeDate(general.isValid() ? std::optional<QDateTime>(general) : std::nullopt));
        if (read) {
            // Equal instants are not enough in the repeated October hour, where one wall-clock
            // text has two offsets; both parsers must pick the same one.
            EXPECT_EQ(read->offsetFromUtc(), general.offsetFromUtc());
        }
    }
}

TEST_F(DateStringTest, ReadsOnlyTextJsonValues) {
    struct Case {
        const char* name;
        nlohmann::json value;
        const char* expectedUtc;
    };
    // Only a JSON string is read. A number is refused, and so are an object or array that holds a
    // valid date text, so the reader never looks inside containers.
    const Case cases[] = {
        {"text", "2019-03-01 12:00:00", "2019-03-01T11:00:00Z"},
        {"null", nullptr, nullptr},
        {"empty text", "", nullptr},
        {"malformed text", "2019-13-01 00:00:00", nullptr},
        {"number", 1551438000, nullptr},
        {"boolean", true, nullptr},
        {"object", nlohmann::json::object({{"date", "2019-03-01 12:00:00"}}), nullptr},
        {"array", nlohmann::json::array({"2019-03-01 12:00:00"}), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describeDate(DateString::dateFromString(c.value)),
                  c.expectedUtc ? std::string(c.expectedUtc) : std::string("none"));
    }
}

TEST_F(DateStringTest, ReadsCustomFormats) {
    struct Case {
        const char* text;
        const char* format;
        const char* expectedUtc;
    };
    // "01 Mar 2019" has no time, so it reads as local midnight, which in winter is 23:00 UTC the
    // day before.
    const Case cases[] = {
        {"01.03.2019 12:00", "dd.MM.yyyy HH:mm", "2019-03-01T11:00:00Z"},
        {"01 Mar 2019", "dd MMM yyyy", "2019-02-28T23:00:00Z"},
        {"2019-03-01 12:00:00", "dd.MM.yyyy HH:mm", nullptr},  // the default format no longer applies
        {"01.03.2019 12:00", "", nullptr},                     // empty format means the default one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.format);
        const QString format = QString::fromUtf8(c.format);
        const std::string expected = c.expectedUtc ? std::string(c.expectedUtc) : std::string("none");
        // The QString and JSON overloads both take the format and must give the same result.
        EXPECT_EQ(describeDate(DateString::dateFromString(QString::fromUtf8(c.text), format)), expected);
        EXPECT_EQ(describeDate(DateString::dateFromString(nlohmann::json(c.text), format)), expected);
    }
}

TEST_F(DateStringTest, WritesDeviceLocalAndUtcText) {
    struct Case {
        QDateTime date;
        const char* local;
        const char* utcText;
    };
    // A UTC instant written locally gains one hour in winter and two in summer, so 23:30 UTC on
    // Dec 31 becomes 00:30 in the next year. An invalid QDateTime writes empty text in both forms.
    const Case cases[] = {
        {utc(2019, 3, 1, 11, 0, 0), "2019-03-01 12:00:00", "2019-03-01 11:00:00"},
        {utc(2019, 7, 15, 7, 30, 5), "2019-07-15 09:30:05", "2019-07-15 07:30:05"},
        {utc(2019, 12, 31, 23, 30, 0), "2020-01-01 00:30:00", "2019-12-31 23:30:00"},
        // A date held in another representation is still written as the device's wall-clock time.
        {QDateTime(QDate(2019, 3, 1), QTime(12, 0), Qt::LocalTime), "2019-03-01 12:00:00", "2019-03-01 11:00:00"},
        {QDateTime(QDate(2019, 3, 1), QTime(14, 0), Qt::OffsetFromUTC, 3 * 3600), "2019-03-01 12:00:00",
         "2019-03-01 11:00:00"},
        {QDateTime(), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        EXPECT_EQ(DateString::stringRepresentation(c.date).toStdString(), c.local);
        EXPECT_EQ(DateString::UTCString(c.date).toStdString(), c.utcText);
    }
}

TEST_F(DateStringTest, WritesCustomFormats) {
    const QDateTime date = utc(2019, 3, 1, 11, 5, 0);
    // 11:05 UTC is 12:05 in local winter time. An empty format falls back to the server format,
    // and an invalid date gives empty text whatever the format.
    EXPECT_EQ(DateString::stringRepresentationWithFormat(date, QStringLiteral("dd.MM.yyyy HH:mm")), "01.03.2019 12:05");
    EXPECT_EQ(DateString::stringRepresentationWithFormat(date, QString()), "2019-03-01 12:05:00");
    EXPECT_EQ(DateString::stringRepresentationWithFormat(QDateTime(), QStringLiteral("yyyy")), "");
}

TEST_F(DateStringTest, IgnoresTheUsersLanguage) {
    // Keeps the current default locale and restores it right after the two calls, so the German
    // setting reaches only the code under test and not later tests.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QDateTime date = utc(2019, 3, 1, 11, 0, 0);
    const QString written = DateString::stringRepresentationWithFormat(date, QStringLiteral("dd MMM yyyy HH:mm"));
    const std::optional<QDateTime> read = DateString::dateFromString(written, QStringLiteral("dd MMM yyyy HH:mm"));
    QLocale::setDefault(previous);

    // "Mar" is the C locale's abbreviation; the German one differs, so this text shows the writer
    // ignored QLocale::setDefault.
    EXPECT_EQ(written, "01 Mar 2019 12:00");
    EXPECT_EQ(describeDate(read), "2019-03-01T11:00:00Z");
}

TEST_F(DateStringTest, RoundTripsServerText) {
    // Includes the hour that occurs twice when summer time ends: the text must come back unchanged.
    const char* texts[] = {"2019-03-01 12:00:00", "2019-07-15 09:30:05", "2000-01-01 00:00:00", "2019-10-27 02:30:00"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const std::optional<QDateTime> date = DateString::dateFromString(QString::fromUtf8(text));
        ASSERT_TRUE(date.has_value());
        EXPECT_EQ(DateString::stringRepresentation(*date).toStdString(), text);
        // Parsing the written text again must give an equal QDateTime. For 02:30 on the October
        // change day, both passes must therefore pick the same of its two occurrences.
        EXPECT_EQ(DateString::dateFromString(DateString::stringRepresentation(*date)), date);
    }
}

}  // namespace
