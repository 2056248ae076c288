#pragma once

#include "platform/core/Error.h"

#include <QString>

#include <optional>

// What a user is told of a failed exchange with a server, in the interface language and in words a salesperson
// understands. The errors of an exchange describe it for the log (the transport's verdict, the request's method and
// address); those descriptions never reach a screen.
class ErrorWords {
public:
    ErrorWords() = delete;

    // The words for a failure of an exchange (the "net" domain): the server could not be reached, it refused the
    // request (401, 403), or it could not give a usable answer. Nothing for errors of other domains.
    static std::optional<QString> forExchange(const Error& error);
    // What an alert says of `error`: the words for a failed exchange (its description then goes to the log), else
    // the error's description, which the app's own failures write in the interface language.
    static QString forAlert(const Error& error);
};
