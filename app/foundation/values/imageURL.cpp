#include "app/foundation/values/imageURL.h"

#include "platform/log/Log.h"

#include <QStringList>

namespace imageURL {

QString getThumbnailURLForWidth(const QString& path, int width) {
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

}  // namespace imageURL
