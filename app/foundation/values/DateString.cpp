#include "app/foundation/values/DateString.h"

#include <QLocale>

#include <string>

namespace {

QString serverFormat() {
    return QStringLiteral("yyyy-MM-dd HH:mm:ss");
}

QString effectiveFormat(const QString& format) {
    return format.isEmpty() ? serverFormat() : format;
}

// The C locale keeps month and day names, digits and am/pm markers independent of the user's
// language, so a text written on one device reads back on any other.
QString formatDate(const QDateTime& date, const QString& format) {
    if (!date.isValid()) {
        return {};
    }
    return QLocale::c().toString(date, format);
}

bool readDigits(const QString& text, qsizetype from, qsizetype count, int* value) {
    int result = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return false;
        }
        result = result * 10 + (c - u'0');
    }
    *value = result;
    return true;
}

// The server's own format read by hand: Qt's general parser looks up the time zone several times per text, and
// a sync reads thousands of these. Only a plain, valid local time is decided here; anything else (a malformed
// text, a time skipped by a clock change) is left to the general parser, so both always agree.
std::optional<QDateTime> plainServerDate(const QString& text) {
    constexpr qsizetype kLength = 19;  // "yyyy-MM-dd HH:mm:ss"
    if (text.size() != kLength || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':' ||
        text[16] != u':') {
        return std::nullopt;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, 0, 4, &year) || !readDigits(text, 5, 2, &month) || !readDigits(text, 8, 2, &day) ||
        !readDigits(text, 11, 2, &hour) || !readDigits(text, 14, 2, &minute) || !readDigits(text, 17, 2, &second)) {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    const QDateTime local(date, time, Qt::LocalTime);
    if (!local.isValid() || local.date() != date || local.time() != time) {
        return std::nullopt;
    }
    return local;
}

}  // namespace

std::optional<QDateTime> DateString::dateFromString(const QString& text, const QString& format) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (format.isEmpty() || format == serverFormat()) {
        if (std::optional<QDateTime> plain = plainServerDate(text)) {
            return plain;
        }
    }
    // Without a zone in the format Qt reads the text as local time, which is what the server means.
    // Qt's parser already refuses extra or missing characters and out-of-range fields.
    const QDateTime date = QLocale::c().toDateTime(text, effectiveFormat(format));
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

std::optional<QDateTime> DateString::dateFromString(const nlohmann::json& value, const QString& format) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return dateFromString(QString::fromStdString(value.get_ref<const std::string&>()), format);
}

QString DateString::stringRepresentation(const QDateTime& date) {
    return formatDate(date.toLocalTime(), serverFormat());
}

QString DateString::stringRepresentationWithFormat(const QDateTime& date, const QString& format) {
    return formatDate(date.toLocalTime(), effectiveFormat(format));
}

QString DateString::UTCString(const QDateTime& date) {
    return formatDate(date.toUTC(), serverFormat());
}

QString DateString::displayDate(const QDate& date) {
    return date.isValid() ? date.toString(QString::fromLatin1(kDisplayDateFormat)) : QString();
}
