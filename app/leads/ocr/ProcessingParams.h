#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The recognition parameters of a business-card reading: German cards, the result as XML.
class ProcessingParams {
public:
    // "language=German&exportFormat=xml".
    QString urlString() const;
    // The same as query pairs for the HTTP client, which encodes them.
    QList<QPair<QString, QString>> queryItems() const;
};
