#pragma once

#include "QVPDFKit/QVPDFBrowser.h"
#include "app/video/YouTubePlayerFactory.h"
#include "platform/device/WebMediaDevices.h"

#include <QObject>

// The web and media module's one object (see platform/device/WebMediaModule.h): it makes what draws web content or
// plays media for each layer that asks, through that layer's interface.
class WebMediaPlugin final : public QObject,
                             public device::WebMediaDevices,
                             public QVPDFBrowserFactory,
                             public YouTubePlayerFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "folioro.WebMediaModule/1")
    Q_INTERFACES(device::WebMediaDevices QVPDFBrowserFactory YouTubePlayerFactory)

public:
    explicit WebMediaPlugin(QObject* parent = nullptr) : QObject(parent) {}

    std::unique_ptr<device::MediaEngine> makeMediaEngine() override;
    std::unique_ptr<device::Camera> makeSystemCamera(QObject* parent) override;
    QWidget* makeDocumentWebView(const QString& path, device::DocumentWebViewHooks hooks, QWidget* parent) override;

    ui::ViewController* browserWithUrlString(const QString& urlString) override;
    ui::ViewController* browserWithHtmlString(const QString& htmlString) override;

    QWidget* makePlayerView(const QUrl& embedBase, const QUrl& address, QWidget* parent) override;
};
