#include "emulator/generator/AnnotationUris.h"

#include <QRegularExpression>
#include <QUrl>

namespace emulator {

namespace {

bool isPlainPathCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '_' ||
           u == '~' || u == '-';
}

// Accepts relative paths of unreserved URL characters only, so they can be appended to the base
// unencoded. "slides/a.png" passes, while "/a.png", "a/", "a//b", "../a" and "a b.png" are
// refused.
bool isValidAssetPath(const QString& path) {
    if (path.isEmpty() || path.startsWith(u'/') || path.endsWith(u'/')) {
        return false;
    }
    const QStringList segments = path.split(u'/');
    for (const QString& segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")) {
            return false;
        }
        for (QChar c : segment) {
            if (!isPlainPathCharacter(c)) {
                return false;
            }
        }
    }
    return true;
}

// Normalised base address ending in "/", or empty when it cannot carry asset addresses safely.
QString normalisedBase(const QString& baseUrl) {
    const QUrl url(baseUrl, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        url.host().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) {
        return {};
    }
    QString path = url.path();
    if (!path.isEmpty() && path != QLatin1String("/")) {
        QString trimmed = path;
        if (trimmed.startsWith(u'/')) {
            trimmed.remove(0, 1);
        }
        if (trimmed.endsWith(u'/')) {
            trimmed.chop(1);
        }
        if (!isValidAssetPath(trimmed)) {
            return {};
        }
    }
    QString text = url.toString(QUrl::FullyEncoded);
    if (!text.endsWith(u'/')) {
        text += u'/';
    }
    return text;
}

QString directoryOf(const QString& address) {
    return address.left(address.lastIndexOf(u'/') + 1);
}

// A tap action is copied into the slideshow text unchanged, so it must not contain the app's separators or
// markers (the app looks for them anywhere in the text), and must be plain ASCII because a link URI in a PDF is a byte
// string.
bool isValidTapAction(const QString& action) {
    if (action.contains(u';') || action.contains(QLatin1String("%3B"), Qt::CaseInsensitive) ||
        action.contains(QLatin1String("?tapAction=")) || action.contains(QLatin1String("img://")) ||
        action.contains(QLatin1String("zIndex="), Qt::CaseInsensitive) ||
        action.contains(QLatin1String("transparent"))) {
        return false;
    }
    for (QChar c : action) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) {
            return false;
        }
    }
    return true;
}

// `first` is '?' when the query starts the address and '&' when it follows an existing one. Both
// options give "?autoplay=1&loop=1", and neither gives an empty string.
QString videoQuery(const VideoOptions& options, QChar first) {
    QString query;
    auto add = [&](const char* item) {
        query += query.isEmpty() ? first : QChar(u'&');
        query += QLatin1String(item);
    };
    if (options.autoplay) {
        add("autoplay=1");
    }
    if (options.loop) {
        add("loop=1");
    }
    return query;
}

}  // namespace

QString slideshowUri(const QString& baseUrl, const std::vector<SlideImage>& images, const SlideshowOptions& options) {
    const QString base = normalisedBase(baseUrl);
    if (base.isEmpty() || images.empty() || options.zIndex < -1 || options.zIndex > 9) {
        return {};
    }
    // The app takes an address containing "zIndex=" or "transparent" as carrying those markers, so the base must
    // not bring them in by accident.
    if (base.contains(QLatin1String("zIndex="), Qt::CaseInsensitive) || base.contains(QLatin1String("transparent"))) {
        return {};
    }

    QStringList entries;
    QString currentDirectory;
    for (const SlideImage& image : images) {
        if (!isValidAssetPath(image.path) || (!image.tapAction.isEmpty() && !isValidTapAction(image.tapAction))) {
            return {};
        }
        const QString address = base + image.path;
        const QString directory = directoryOf(address);
        QString entry;
        if (directory == currentDirectory) {
            entry = address.mid(directory.size());
        } else {
            entry = address;
            currentDirectory = directory;
        }
        entries.append(entry);
    }

    // A zIndex of −1 adds no marker, and 0–9 add "zIndex=N". The markers go onto the last entry
    // before any tap action, so that entry can read
    // "c.png?zIndex=3&background=transparent?tapAction=…".
    QString markers;
    if (options.zIndex >= 0) {
        markers += QStringLiteral("zIndex=%1").arg(options.zIndex);
    }
    if (options.transparent) {
        markers += markers.isEmpty() ? QString() : QStringLiteral("&");
        markers += QStringLiteral("background=transparent");
    }
    if (!markers.isEmpty()) {
        entries.last() += u'?' + markers;
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!images[static_cast<size_t>(i)].tapAction.isEmpty()) {
            entries[i] += QStringLiteral("?tapAction=") + images[static_cast<size_t>(i)].tapAction;
        }
    }

    return (options.reversed ? QStringLiteral("revimg://") : QStringLiteral("img://")) + entries.join(u';');
}

QString videoUri(const QString& baseUrl, const QString& path, const VideoOptions& options) {
    const QString base = normalisedBase(baseUrl);
    if (base.isEmpty() || !isValidAssetPath(path)) {
        return {};
    }
    const QString address = base + path;
    const QString withoutScheme = address.mid(address.indexOf(QLatin1String("://")) + 3);
    return QStringLiteral("video://") + withoutScheme + videoQuery(options, u'?');
}

QString videoServiceUri(const QString& baseUrl, const QString& videoId, const VideoOptions& options) {
    const QString base = normalisedBase(baseUrl);
    if (base.isEmpty() || videoId.isEmpty()) {
        return {};
    }
    for (QChar c : videoId) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!ok) {
            return {};
        }
    }
    const QString uri = base + QStringLiteral("youtube?v=") + videoId + videoQuery(options, u'&');
    // The app's id pattern, so that a base address that happens to contain one of its markers is refused
    // rather than handing the app another id.
    static const QRegularExpression idPattern(
        QStringLiteral(R"(((?<=(v|V)/)|(?<=be/)|(?<=(\?|\&)v=)|(?<=embed/))([\w-]++))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = idPattern.match(uri);
    if (!match.hasMatch() || match.captured(0) != videoId) {
        return {};
    }
    return uri;
}

bool isSlideshowUri(const QString& uri) {
    return uri.startsWith(QLatin1String("img://")) || uri.startsWith(QLatin1String("revimg://"));
}

bool isVideoUri(const QString& uri) {
    // Any address containing "/youtube?v=" counts as a video, whatever base it has.
    return uri.startsWith(QLatin1String("video://")) || uri.contains(QLatin1String("/youtube?v="));
}

}  // namespace emulator
