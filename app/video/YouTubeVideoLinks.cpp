/*
 * Builds the player's embed address, decides where player navigations may go, and makes the share
 * mail's address and HTML body. Each function checks its input's shape first: a video id must
 * match the id pattern, a base or target must be an absolute http or https address with a host,
 * and anything failing gives no address, an empty string or Refuse.
 */
#include "app/video/YouTubeVideoLinks.h"

#include <QRegularExpression>

namespace youtubelinks {

namespace {

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // The scheme is lowered first, so "HTTPS" passes, while a relative address or one without a
    // host such as "http:" fails.
    return url.isValid() && !url.isRelative() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// HTML-escaped for text and for an attribute in either kind of quotes.
QString escaped(const QString& text) {
    // toHtmlEscaped leaves single quotes alone, and shareMailBody puts the address in a
    // single-quoted href, so they become &#39;.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

}  // namespace

PlayerNavigation playerNavigation(const QUrl& embedBase, const QUrl& target) {
    if (isWebAddress(embedBase) && isWebAddress(target) &&
        target.scheme().compare(embedBase.scheme(), Qt::CaseInsensitive) == 0 &&
        target.host().compare(embedBase.host(), Qt::CaseInsensitive) == 0 &&
        target.port(target.scheme().toLower() == QLatin1String("https") ? 443 : 80) ==
            embedBase.port(embedBase.scheme().toLower() == QLatin1String("https") ? 443 : 80)) {
        return PlayerNavigation::Load;
    }
    // A mailto address needs a path, the recipient part, to open outside; a bare "mailto:" is
    // refused.
    if (isWebAddress(target) || (target.scheme().toLower() == QLatin1String("mailto") && !target.path().isEmpty())) {
        return PlayerNavigation::OpenOutside;
    }
    return PlayerNavigation::Refuse;
}

bool isValidVideoId(const QString& videoId) {
    // \A and \z anchor the whole string, so a trailing newline or an id of 65 characters fails.
    static const QRegularExpression shape(QStringLiteral("\\A[A-Za-z0-9_-]{1,64}\\z"));
    return shape.match(videoId).hasMatch();
}

std::optional<QUrl> embedPlayerUrl(const QUrl& embedBase, const QString& videoId) {
    if (!isValidVideoId(videoId) || !isWebAddress(embedBase)) {
        return std::nullopt;
    }
    QUrl address = embedBase;
    // The base's own path and query are replaced and its fragment cleared, so only its scheme,
    // host and port remain.
    address.setPath(QStringLiteral("/embed/") + videoId);
    address.setQuery(QStringLiteral("autoplay=1"));
    address.setFragment(QString());
    return address;
}

QString shareableAddress(const QString& url) {
    // A string that does not parse as an absolute http or https address gives an empty result,
    // which leaves the mail's link target empty.
    const QUrl address(url, QUrl::TolerantMode);
    return isWebAddress(address) ? address.toString(QUrl::FullyEncoded) : QString();
}

QString shareMailBody(const YouTubeVideo& video) {
    return QStringLiteral("<html><head></head><body><a href='%1'>%2</a></body></html>")
        .arg(escaped(shareableAddress(video.url)), escaped(video.title));
}

}  // namespace youtubelinks
