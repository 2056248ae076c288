#include "app/foundation/values/imageURL.h"

#include "platform/log/Log.h"

#include <QStringList>
#include <QUrl>

namespace imageURL {

namespace {

QString pathForWidth(const QString& path, int width) {
    QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() < 2) {
        LOG_ERROR(QStringLiteral("FileParts count < 2"));
        return {};
    }
    parts[parts.size() - 2] = QString::number(width);

    // Joined as path components, so doubled or trailing slashes of the server's text do not survive.
    QString result;
    for (const QString& part : parts) {
        if (!part.isEmpty()) {
            result += QLatin1Char('/') + part;
        }
    }
    return result;
}

}  // namespace

QString getThumbnailURLForWidth(const QString& path, int width) {
    // Split as text, the scheme and host of a whole address would become path components of their own.
    QUrl url(path);
    if (url.scheme().isEmpty() || url.host().isEmpty()) {
        return pathForWidth(path, width);
    }
    // The path is taken as it was written, so that an escaped "/" inside a file name stays part of that name.
    const QString widened = pathForWidth(url.path(QUrl::FullyEncoded), width);
    if (widened.isEmpty()) {
        return {};
    }
    url.setPath(widened, QUrl::TolerantMode);
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace imageURL
