#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineView>

// The web engine's preparation before the application object (prepareWebEngine) lives with the module's loader.
#include "platform/device/WebMediaModule.h"

class QWebEngineProfile;

namespace device {

// A web view that shows one stored document, a file of the app's container, and nothing else of it: the page may
// read no other local file (the request for any file address but its own is refused), it may load what it needs
// from the web, it opens no windows, and nothing of it stays on disk. A link the user follows to a web, mail or
// telephone address is offered through linkActivated (the caller decides whether the desktop opens it); any other
// navigation away from the document is refused. Main thread only.
class LocalFileWebView : public QWebEngineView {
    Q_OBJECT

public:
    explicit LocalFileWebView(QWidget* parent = nullptr);
    ~LocalFileWebView() override;

    // Shows the document at `path` (absolute); loadStarted and loadFinished report as for any web view.
    void loadFile(const QString& path);
    QUrl documentUrl() const { return m_document; }

signals:
    void linkActivated(const QUrl& url);

private:
    class Guard;
    class Page;

    QWebEngineProfile* m_profile = nullptr;
    Guard* m_guard = nullptr;
    QUrl m_document;
};

}  // namespace device
