#pragma once

#include <QObject>
#include <QString>

namespace ui {
class ViewController;
}

// The kit's part of the web and media module (platform/device/WebMediaModule.h): the browser screens, which the web
// engine draws. The module's object implements it.
class QVPDFBrowserFactory {
public:
    virtual ~QVPDFBrowserFactory() = default;
    // A QVPDFWebsiteViewController for a web address, and one for an HTML text.
    virtual ui::ViewController* browserWithUrlString(const QString& urlString) = 0;
    virtual ui::ViewController* browserWithHtmlString(const QString& htmlString) = 0;
};

#define FOLIORO_QVPDF_BROWSER_FACTORY_IID "folioro.qvpdf.BrowserFactory/1"
Q_DECLARE_INTERFACE(QVPDFBrowserFactory, FOLIORO_QVPDF_BROWSER_FACTORY_IID)

// The kit's browser as the rest of the program opens it: the screen is made by the web and media module, loaded on
// first use. Where the module cannot be loaded the screen says that the page cannot be shown (with a Done button),
// and the log says why.
namespace qvpdfbrowser {

ui::ViewController* withUrlString(const QString& urlString);
ui::ViewController* withHtmlString(const QString& htmlString);

}  // namespace qvpdfbrowser
