/*
 * Each factory method hands its request to one concrete implementation: the Qt media engine, the
 * system camera, a local-file web view, the PDF kit's website view controller and the YouTube
 * player view. The engine and camera come back owned by the caller. The widgets and view
 * controllers come back as raw pointers.
 */
#include "app/webmedia/WebMediaPlugin.h"

#include "QVPDFKit/QVPDFWebsiteViewController.h"
#include "app/video/YouTubePlayerView.h"
#include "platform/device/LocalFileWebView.h"
#include "platform/device/QtMediaEngine.h"
#include "platform/device/SystemCamera.h"

std::unique_ptr<device::MediaEngine> WebMediaPlugin::makeMediaEngine() {
    return std::make_unique<device::QtMediaEngine>();
}

std::unique_ptr<device::Camera> WebMediaPlugin::makeSystemCamera(QObject* parent) {
    return std::make_unique<device::SystemCamera>(parent);
}

// The hooks arrive by value, so each set callable can be moved into its own connection; unset
// hooks are left unconnected. The view is the context object, so each connection ends with the
// view. Connecting before loadFile means no signal from that load can come ahead of the hooks.
QWidget* WebMediaPlugin::makeDocumentWebView(const QString& path, device::DocumentWebViewHooks hooks, QWidget* parent) {
    auto* view = new device::LocalFileWebView(parent);
    if (hooks.loadStarted) {
        QObject::connect(view, &QWebEngineView::loadStarted, view, std::move(hooks.loadStarted));
    }
    if (hooks.loadFinished) {
        QObject::connect(view, &QWebEngineView::loadFinished, view, std::move(hooks.loadFinished));
    }
    if (hooks.linkActivated) {
        QObject::connect(view, &device::LocalFileWebView::linkActivated, view, std::move(hooks.linkActivated));
    }
    view->loadFile(path);
    return view;
}

ui::ViewController* WebMediaPlugin::browserWithUrlString(const QString& urlString) {
    return QVPDFWebsiteViewController::withUrlString(urlString);
}

ui::ViewController* WebMediaPlugin::browserWithHtmlString(const QString& htmlString) {
    return QVPDFWebsiteViewController::withHtmlString(htmlString);
}

QWidget* WebMediaPlugin::makePlayerView(const QUrl& embedBase, const QUrl& address, QWidget* parent) {
    return youtubeplayer::makePlayerView(embedBase, address, parent);
}
