/*
 * Builds an Error by moving its strings and body into the fields, and formats its log line from
 * the code and description alone.
 */
#include "platform/core/Error.h"

Error::Error(QString errorDomain, int errorCode, QString errorDescription, int status, QByteArray replyBody)
    : domain(std::move(errorDomain)),
      code(errorCode),
      description(std::move(errorDescription)),
      httpStatus(status),
      body(std::move(replyBody)) {}

QString Error::logText() const {
    return QStringLiteral("Error[%1]: %2").arg(code).arg(description);
}
