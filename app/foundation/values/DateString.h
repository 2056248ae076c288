#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Reads and writes the date texts that the content server exchanges with the app. The server's
// dates carry no zone: they are wall-clock times of the device's own time zone. An empty format
// argument stands for the server's "yyyy-MM-dd HH:mm:ss".
class DateString {
public:
    DateString() = delete;

    // Nullopt for an empty text, a text that does not match the format exactly, and a wall-clock time
    // that does not exist in the device's zone (the hour skipped when summer time starts).
    static std::optional<QDateTime> dateFromString(const QString& text, const QString& format = {});
    // Nullopt also for a null or non-text value.
    static std::optional<QDateTime> dateFromString(const nlohmann::json& value, const QString& format = {});

    // All three give an empty text for an invalid date.
    static QString stringRepresentation(const QDateTime& date);
    static QString stringRepresentationWithFormat(const QDateTime& date, const QString& format);
    static QString UTCString(const QDateTime& date);

    // How the screens write a day (the shelf's list rows, the file details, the lead form), the same in every
    // language: "16.12.2026".
    inline static constexpr char kDisplayDateFormat[] = "dd.MM.yyyy";
    static QString displayDate(const QDate& date);
};
