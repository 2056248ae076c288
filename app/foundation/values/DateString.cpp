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

}  // namespace

std::optional<QDateTime> DateString::dateFromString(const QString& text, const QString& format) {
    if (text.isEmpty()) {
        return std::nullopt;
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
