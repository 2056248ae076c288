// The browser's kit-wide settings and the checks made with them. The browser screen itself is drawn by the web
// engine and lives in the web and media module, loaded on first use; its settings are made long before (at
// start-up, when a document opens), so they are kept here, in the kit every program links.
#include "QVPDFKit/QVPDFWebsiteViewController.h"

#include <QMutex>
#include <QMutexLocker>
#include <QUrlQuery>

#include <algorithm>

namespace {

struct KitWideSettings {
    QMutex mutex;
    QVPDFWebContentServer server;
    QStringList appStoreHosts;
    QVPDFWebsiteViewController::MailComposer composer;
};

KitWideSettings& kitWideSettings() {
    static KitWideSettings instance;
    return instance;
}

int effectivePort(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

}  // namespace

void QVPDFWebsiteViewController::setContentServer(const QVPDFWebContentServer& server) {
    QMutexLocker lock(&kitWideSettings().mutex);
    kitWideSettings().server = server;
}

QVPDFWebContentServer QVPDFWebsiteViewController::contentServer() {
    QMutexLocker lock(&kitWideSettings().mutex);
    return kitWideSettings().server;
}

void QVPDFWebsiteViewController::setAppStoreHosts(const QStringList& hosts) {
    QMutexLocker lock(&kitWideSettings().mutex);
    kitWideSettings().appStoreHosts = hosts;
}

QStringList QVPDFWebsiteViewController::appStoreHosts() {
    QMutexLocker lock(&kitWideSettings().mutex);
    return kitWideSettings().appStoreHosts;
}

void QVPDFWebsiteViewController::setMailComposer(MailComposer composer) {
    QMutexLocker lock(&kitWideSettings().mutex);
    kitWideSettings().composer = std::move(composer);
}

QVPDFWebsiteViewController::MailComposer QVPDFWebsiteViewController::mailComposer() {
    QMutexLocker lock(&kitWideSettings().mutex);
    return kitWideSettings().composer;
}

bool QVPDFWebsiteViewController::isContentServer(const QUrl& url) {
    const QVPDFWebContentServer server = contentServer();
    return server.origin.isValid() && !server.origin.host().isEmpty() && sameOrigin(url, server.origin);
}

bool QVPDFWebsiteViewController::leaksServerSecrets(const QUrl& url) {
    if (isContentServer(url)) {
        return false;
    }
    const QVPDFWebContentServer server = contentServer();
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    auto inQuery = [&](const QString& secret) {
        return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.second == secret; });
    };
    if (!server.token.isEmpty()) {
        // A token is long and random, so finding it anywhere in the address means it is there; a short one only
        // counts as a whole query value.
        const bool longToken = server.token.size() >= 8;
        if (inQuery(server.token) ||
            (longToken && (url.toString(QUrl::FullyEncoded).contains(server.token) ||
                           QUrl::fromPercentEncoding(url.toEncoded()).contains(server.token)))) {
            return true;
        }
    }
    if (!server.password.isEmpty() && (url.password() == server.password || inQuery(server.password))) {
        return true;
    }
    return false;
}
