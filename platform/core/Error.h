#pragma once

#include <QByteArray>
#include <QString>

// A failure as the app reports it: a short domain ("QV", "Sync", ...), a code within that domain, a
// description that may be shown to the user, and for failures of an HTTP exchange the status and body.
struct Error {
    QString domain;
    int code = 0;
    QString description;
    int httpStatus = 0;
    QByteArray body;

    Error() = default;
    Error(QString errorDomain, int errorCode, QString errorDescription, int status = 0, QByteArray replyBody = {});

    // The app's log form of an error: "Error[<code>]: <description>".
    QString logText() const;

    friend bool operator==(const Error&, const Error&) = default;
};
