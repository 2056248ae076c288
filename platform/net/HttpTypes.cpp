/*
 * Helpers for the request and answer types: sorting an error into transport failure or refused
 * answer, naming a method for the wire, building each kind of body, and checking an answer's
 * status, media type and headers against the caller's options.
 */
#include "platform/net/HttpTypes.h"

namespace net {

bool isTransportFailure(const Error& error) {
    // Qt's own error codes pass through unchanged between 1 and 999; NoError (0) is excluded, and
    // a timeout counts as a transport failure too.
    return error.domain == QLatin1String("net") && ((error.code > 0 && error.code < 1000) || error.code == kTimedOut);
}

QByteArray methodName(Method method) {
    switch (method) {
        case Method::Get:
            return "GET";
        case Method::Head:
            return "HEAD";
        case Method::Post:
            return "POST";
        case Method::Put:
            return "PUT";
        case Method::Delete:
            return "DELETE";
    }
    // Reached only by a value outside the enum.
    return "GET";
}

Body Body::fromJson(QJsonDocument document) {
    Body body;
    body.kind = Kind::Json;
    body.json = std::move(document);
    return body;
}

Body Body::fromForm(QList<FormField> fields) {
    Body body;
    body.kind = Kind::Form;
    body.form = std::move(fields);
    return body;
}

Body Body::fromParts(QList<MultipartPart> parts) {
    Body body;
    body.kind = Kind::Multipart;
    body.parts = std::move(parts);
    return body;
}

Body Body::fromBytes(QByteArray bytes, QByteArray contentType) {
    Body body;
    body.kind = Kind::Raw;
    body.raw = std::move(bytes);
    body.rawContentType = std::move(contentType);
    return body;
}

bool RequestOptions::acceptsStatus(int status) const {
    return acceptedStatuses.isEmpty() ? status >= 200 && status <= 299 : acceptedStatuses.contains(status);
}

bool RequestOptions::acceptsContentType(const QByteArray& contentTypeHeader) const {
    if (acceptedContentTypes.isEmpty()) {
        return true;
    }
    // "text/html; charset=utf-8" becomes "text/html": parameters after the first semicolon are
    // dropped and spaces trimmed.
    const QString mediaType = QString::fromLatin1(contentTypeHeader.split(';').first()).trimmed();
    for (const QString& accepted : acceptedContentTypes) {
        if (mediaType.compare(accepted, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QByteArray Response::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        // A repeated header yields only its first value; an absent one yields an empty array.
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

}  // namespace net
