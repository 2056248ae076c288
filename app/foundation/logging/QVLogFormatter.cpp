/*
 * Turns each log message into one line: the local date and UTC offset, a level letter, the source
 * file's base name and function, the line number and the text. The formatter keeps no state, so
 * clone makes a fresh one.
 */
#include "app/foundation/logging/QVLogFormatter.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

QString levelLetter(logging::Level level) {
    switch (level) {
        case logging::Level::Error:
            return QStringLiteral("E");
        case logging::Level::Warning:
            return QStringLiteral("W");
        case logging::Level::Info:
            return QStringLiteral("I");
        case logging::Level::Debug:
            return QStringLiteral("D");
        case logging::Level::Verbose:
            return QStringLiteral("V");
    }
    // The text an absent value prints as.
    return QStringLiteral("(null)");
}

// The offset's sign and size are written separately, so half-hour zones print correctly: an offset
// of -12600 s gives 210 minutes and "-0330", 3600 s gives "+0100", and UTC gives "+0000".
QString dateText(std::chrono::system_clock::time_point time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString QVLogFormatter::formatLogMessage(const logging::LogMessage& message) const {
    // completeBaseName drops the directory and only the last suffix: "src/log/Log.cpp" prints as
    // "Log".
    return QStringLiteral("%1 - [%2][%3 %4][Line %5] %6")
        .arg(dateText(message.time), levelLetter(message.level), QFileInfo(message.file).completeBaseName(),
             message.function, QString::number(message.line), message.text);
}

std::unique_ptr<logging::LineFormatter> QVLogFormatter::clone() const {
    return std::make_unique<QVLogFormatter>();
}
