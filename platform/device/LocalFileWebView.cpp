#include "platform/device/LocalFileWebView.h"

#include "platform/log/Log.h"

#include <QMutex>
#include <QMutexLocker>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace device {

namespace {

bool sameFile(const QUrl& a, const QUrl& b) {
    return a.isLocalFile() && b.isLocalFile() && a.toLocalFile() == b.toLocalFile();
}

}  // namespace

// A second fence behind the page's settings, which already keep a local page from other local files: whatever
// request reaches the profile for a local file other than the document, or for the app's own resources, is
// refused. Runs on WebEngine's IO thread while the document address is set on the main thread.
class LocalFileWebView::Guard : public QWebEngineUrlRequestInterceptor {
public:
    explicit Guard(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {}
    void setDocument(const QUrl& document) {
        QMutexLocker lock(&m_mutex);
        m_document = document;
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme().toLower();
        QUrl document;
        {
            QMutexLocker lock(&m_mutex);
            document = m_document;
        }
        const bool allowed = scheme == QLatin1String("file") ? sameFile(url, document) : scheme != QLatin1String("qrc");
        if (!allowed) {
            info.block(true);
        }
    }

private:
    QMutex m_mutex;
    QUrl m_document;
};

class LocalFileWebView::Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, LocalFileWebView* owner) : QWebEnginePage(profile, owner), m_owner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (sameFile(url, m_owner->m_document)) {
            return true;
        }
        const QString scheme = url.scheme().toLower();
        const bool outward = scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
        if (type == NavigationTypeLinkClicked && outward) {
            emit m_owner->linkActivated(url);
            return false;
        }
        // Frames inside the document may show web content; the document itself stays what is shown.
        return !isMainFrame && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                                scheme == QLatin1String("about") || scheme == QLatin1String("data"));
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    LocalFileWebView* m_owner;
};

LocalFileWebView::LocalFileWebView(QWidget* parent) : QWebEngineView(parent) {
    m_profile = new QWebEngineProfile(this);  // no storage name: nothing of the page stays on disk
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_guard = new Guard(this);
    m_profile->setUrlRequestInterceptor(m_guard);
    auto* page = new Page(m_profile, this);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    setPage(page);
}

LocalFileWebView::~LocalFileWebView() {
    // The page must go before its profile.
    QWebEnginePage* shown = page();
    setPage(nullptr);
    delete shown;
}

void LocalFileWebView::loadFile(const QString& path) {
    m_document = QUrl::fromLocalFile(path);
    m_guard->setDocument(m_document);
    LOG_INFO(QStringLiteral("fileURL: %1").arg(m_document.toString()));
    load(m_document);
}

}  // namespace device
