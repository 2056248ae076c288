/*
 * Builds the fixed recognition query: queryItems gives the name/value pairs, and urlString joins
 * them as name=value pairs separated by & without encoding.
 */
#include "app/leads/ocr/ProcessingParams.h"

QList<QPair<QString, QString>> ProcessingParams::queryItems() const {
    return {{QStringLiteral("language"), QStringLiteral("German")},
            {QStringLiteral("exportFormat"), QStringLiteral("xml")}};
}

QString ProcessingParams::urlString() const {
    QStringList parts;
    for (const auto& [name, value] : queryItems()) {
        parts << name + QLatin1Char('=') + value;
    }
    return parts.join(QLatin1Char('&'));
}
