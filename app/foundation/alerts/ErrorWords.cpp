/*
 * Turns errors into text for the user. forExchange picks one of three localized messages for
 * errors of the "net" domain and returns nothing for others. forAlert falls back to the error's
 * own description, and logs the technical description whenever it substitutes localized words.
 */
#include "app/foundation/alerts/ErrorWords.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "platform/log/Log.h"
#include "platform/net/HttpTypes.h"

std::optional<QString> ErrorWords::forExchange(const Error& error) {
    if (error.domain != QLatin1String("net")) {
        return std::nullopt;
    }
    if (net::isTransportFailure(error)) {
        return lang::text("SERVER_UNREACHABLE",
                          "The server could not be reached. Please check the connection and try again.");
    }
    // A 401 or 403 counts as a refusal only together with the not-accepted code; every other net
    // error gets the generic text below.
    if (error.code == net::kStatusNotAccepted && (error.httpStatus == 401 || error.httpStatus == 403)) {
        return lang::text("SERVER_REFUSED",
                          "The server refused the request. Please log in again or ask your administrator.");
    }
    return lang::text("SERVER_PROBLEM", "The server could not answer the request. Please try again later.");
}

QString ErrorWords::forAlert(const Error& error) {
    const std::optional<QString> words = forExchange(error);
    if (!words) {
        return error.description;
    }
    // Only the substituted case is logged, so the hidden technical description is kept somewhere.
    LOG_WARN(QStringLiteral("Told the user of a failed exchange: %1").arg(error.description));
    return *words;
}
