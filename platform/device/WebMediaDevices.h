#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace device {

class Camera;
class MediaEngine;

// What a document's web view reports to the screen that shows it.
struct DocumentWebViewHooks {
    std::function<void()> loadStarted;
    std::function<void(bool ok)> loadFinished;
    // A link to a web, mail or telephone address that the user followed (the caller decides what opens it).
    std::function<void(const QUrl& url)> linkActivated;
};

// The device layer's part of the web and media module (see WebMediaModule.h): the media player's engine, the system
// camera, and the web view of one stored document (a LocalFileWebView, already loading `path`).
class WebMediaDevices {
public:
    virtual ~WebMediaDevices() = default;

    virtual std::unique_ptr<MediaEngine> makeMediaEngine() = 0;
    virtual std::unique_ptr<Camera> makeSystemCamera(QObject* parent) = 0;
    virtual QWidget* makeDocumentWebView(const QString& path, DocumentWebViewHooks hooks, QWidget* parent) = 0;
};

}  // namespace device

#define FOLIORO_WEB_MEDIA_DEVICES_IID "folioro.device.WebMediaDevices/1"
Q_DECLARE_INTERFACE(device::WebMediaDevices, FOLIORO_WEB_MEDIA_DEVICES_IID)
