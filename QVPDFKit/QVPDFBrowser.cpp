/*
 * Hands out browser screens through the web and media module's factory object; where the module
 * gives no factory, both entry points return a screen that explains that the page cannot be shown
 * and offers a Done button that dismisses it.
 */
#include "QVPDFKit/QVPDFBrowser.h"

#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "platform/device/WebMediaModule.h"
#include "platform/log/Log.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ViewController.h"

#include <QVBoxLayout>

namespace {

// Looks up a localized string by key through QVPDFLanguageSwitcher, passing the English text as
// its fallback.
QString kitText(const char* key, const char* fallback) {
    return QVPDFLanguageSwitcher::get(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// In place of the browser when the module that draws it is missing: what happened, and the way back.
class BrowserUnavailableViewController final : public ui::ViewController {
public:
    BrowserUnavailableViewController() { setObjectName(QStringLiteral("BrowserUnavailable")); }

protected:
    // Builds the view once it loads: one centered label of up to three lines inside 16-pixel
    // margins, and a Done item on the right of the navigation bar.
    void viewDidLoad() override {
        ui::ViewController::viewDidLoad();
        auto* layout = new QVBoxLayout(view());
        layout->setContentsMargins(16, 16, 16, 16);
        auto* label = new ui::Label(view());
        label->setObjectName(QStringLiteral("browserUnavailableText"));
        label->setText(kitText(QVPDFLanguageSwitcher::kBrowserUnavailable,
                               "This page cannot be shown: the app's web viewer is missing."));
        label->setNumberOfLines(3);
        label->setMinimumHeight(66);
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setPixelSize(17);  // body text
        label->setFont(font);
        layout->addWidget(label);
        auto* done = new ui::BarButtonItem(kitText(QVPDFLanguageSwitcher::kDone, "Done"));
        // Done dismisses this controller, animated.
        done->setAction([this] { dismiss(true); });
        done->setClosesScreen(true);
        navigationItem()->setRightBarButtonItem(done);
    }
};

// Asks the module for its instance and casts it to the factory interface; qobject_cast yields null
// both when no instance came back and when the object lacks the interface, and either case is
// logged with the module's reason, or a generic one when it gave none.
QVPDFBrowserFactory* factory() {
    QString why;
    auto* browsers = qobject_cast<QVPDFBrowserFactory*>(device::webmedia::instance(&why));
    if (!browsers) {
        LOG_ERROR(QStringLiteral("No browser: %1").arg(why.isEmpty() ? QStringLiteral("the module has none") : why));
    }
    return browsers;
}

}  // namespace

namespace qvpdfbrowser {

// Each call asks factory() anew, so every miss is logged again and the caller gets a newly
// allocated fallback screen.
ui::ViewController* withUrlString(const QString& urlString) {
    if (QVPDFBrowserFactory* browsers = factory()) {
        return browsers->browserWithUrlString(urlString);
    }
    return new BrowserUnavailableViewController;
}

ui::ViewController* withHtmlString(const QString& htmlString) {
    if (QVPDFBrowserFactory* browsers = factory()) {
        return browsers->browserWithHtmlString(htmlString);
    }
    return new BrowserUnavailableViewController;
}

}  // namespace qvpdfbrowser
