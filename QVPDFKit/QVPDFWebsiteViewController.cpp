/*
 * Runs the kit's in-app browser: a web engine view in a controller-owned profile with no storage
 * name, whose page sends every main-frame navigation through decide(), which maps scheme and host
 * to a Decision, and then apply(), which acts on it and returns whether the engine may go on. A
 * request guard on the profile blocks any request that carries the content server's secrets, and
 * the page gives credentials only to the content server, once per address. The page's load signals
 * drive the activity indicator, the back and forward buttons, the action button and the failure
 * notice. m_ownContentPending lets the browser's own HTML text or local file through decide()
 * until that content has loaded.
 */
#include "QVPDFKit/QVPDFWebsiteViewController.h"

#include "QVPDFKit/QVPDFKitImages.h"
#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "QVPDFKit/QVPDFLinkAnnotation.h"
#include "platform/device/SystemOpener.h"
#include "platform/log/Log.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"

#include <QAuthenticator>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <algorithm>

namespace {

// Compares case-sensitively, so callers lower-case a scheme first wherever its case may vary.
bool isWebScheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Used only when the kit-wide composer has no compose function; it can send mail when the system
// opener's program is found on the search path.
QVPDFWebsiteViewController::MailComposer defaultMailComposer() {
    QVPDFWebsiteViewController::MailComposer composer;
    composer.canSendMail = [] {
        return !QStandardPaths::findExecutable(QString::fromLatin1(device::SystemOpener::kProgram)).isEmpty();
    };
    composer.compose = [](const QString& subject, const QStringList& recipients,
                          std::function<void(QVPDFWebsiteViewController::MailResult)> finished) {
        // Several recipients join with commas into the path and the subject becomes a query item,
        // so two recipients give "mailto:one,two?subject=...".
        QUrl mail;
        mail.setScheme(QStringLiteral("mailto"));
        mail.setPath(recipients.join(QLatin1Char(',')));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("subject"), subject);
        mail.setQuery(query);
        // The system's mail program takes over; whether the mail leaves is its business, so never "sent".
        const bool started = device::SystemOpener::openURL(mail);
        finished(started ? QVPDFWebsiteViewController::MailResult::Saved
                         : QVPDFWebsiteViewController::MailResult::Failed);
    };
    return composer;
}

// Turns the key into a Latin-1 QString and the fallback into a UTF-8 QString for the language
// switcher.
QString browserText(const char* key, const char* fallback) {
    return QVPDFLanguageSwitcher::get(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

}  // namespace

// Blocks every request that would carry the server's token or credentials to another host, whatever asked for it:
// a link, an image, a script or a redirect.
class QVPDFWebsiteViewController::RequestGuard : public QWebEngineUrlRequestInterceptor {
public:
    // Parented to the controller; the destructor deletes the profile explicitly, before Qt deletes
    // the children, so the guard outlives the profile that calls it.
    explicit RequestGuard(QVPDFWebsiteViewController* owner) : QWebEngineUrlRequestInterceptor(owner) {}

    // Reads the kit-wide server settings on every request, so a server set later takes effect from
    // the next request; the content server's own addresses always pass.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (QVPDFWebsiteViewController::leaksServerSecrets(info.requestUrl())) {
            LOG_WARN(QStringLiteral("Blocked a request to %1 that carried the content server's secrets")
                         .arg(info.requestUrl().host()));
            info.block(true);
        }
    }
};

// The page: asks its browser about every navigation, never opens a window of its own, and answers script dialogs
// at once. A page made for a new window only catches the address it was meant to show.
class QVPDFWebsiteViewController::Page : public QWebEnginePage {
public:
    // A catcher belongs to the page that asked for the window, so it never outlives the profile.
    Page(QWebEngineProfile* profile, QVPDFWebsiteViewController* owner, bool catcher, QObject* parent = nullptr)
        : QWebEnginePage(profile, parent), m_owner(owner), m_catcher(catcher) {
        // Server challenges go to answerChallenge, and proxy challenges are always answered with
        // an empty authenticator, so no proxy gets credentials.
        connect(this, &QWebEnginePage::authenticationRequired, this,
                [this](const QUrl& url, QAuthenticator* auth) { answerChallenge(url, auth); });
        connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
                [](const QUrl&, QAuthenticator* auth, const QString&) { *auth = QAuthenticator(); });
    }

protected:
    // Returning false stops the engine from going to the address; only a Load decision that passes
    // the secrets check returns true.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        Q_UNUSED(type);
        // The owner is held by a QPointer; once the browser is gone, every navigation is refused.
        if (!m_owner) {
            return false;
        }
        // A catcher has no screen, so it never loads anything; it only reports the first address
        // it is given.
        if (m_catcher) {
            // The new window's address goes the way a new window's address goes; the window never shows.
            if (!m_caught) {
                // Later navigations of the same catcher, such as redirects, are ignored because
                // m_caught is already set, and the page deletes itself once it has reported.
                m_caught = true;
                // decide() always returns HandOver for a new window, so the address goes to
                // handToSystem, which still checks it for the server's secrets.
                m_owner->apply(m_owner->decide(url, true), url);
                deleteLater();
            }
            return false;
        }
        // Subframes bypass decide() and apply(); their requests still pass the request guard.
        if (!isMainFrame) {
            // Frames inside a page may show web content only.
            const QString scheme = url.scheme().toLower();
            return isWebScheme(scheme) || url == QUrl(QStringLiteral("about:blank")) ||
                   scheme == QLatin1String("about") || scheme == QLatin1String("data");
        }
        // A main-frame navigation: decide() picks the decision and apply() carries it out.
        return m_owner->apply(m_owner->decide(url, false), url);
    }

    QWebEnginePage* createWindow(WebWindowType type) override {
        Q_UNUSED(type);
        if (!m_owner) {
            return nullptr;
        }
        // Parented to the asking page, so the catcher goes with it whether or not it has reported
        // yet.
        return new Page(profile(), m_owner, true, this);
    }

    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override {
        Q_UNUSED(securityOrigin);
        if (m_owner) {
            // The signal lets the host observe script dialogs; the alert itself is always shown on
            // top of the browser.
            emit m_owner->scriptDialog(QStringLiteral("alert"), msg);
            // Shown by the alert host, which never waits; the page goes on at once.
            auto alert = ui::AlertController::create(QString(), msg);
            alert->addButton(browserText(QVPDFLanguageSwitcher::kOk, "Ok"), ui::AlertButtonStyle::Cancel);
            alert->show();
        }
    }

    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override {
        Q_UNUSED(securityOrigin);
        if (m_owner) {
            emit m_owner->scriptDialog(QStringLiteral("confirm"), msg);
        }
        // The script always sees its confirm dialog as cancelled.
        return false;
    }

    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override {
        Q_UNUSED(securityOrigin);
        Q_UNUSED(defaultValue);
        Q_UNUSED(result);
        if (m_owner) {
            emit m_owner->scriptDialog(QStringLiteral("prompt"), msg);
        }
        // The script's prompt is always cancelled and `result` is left untouched.
        return false;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override {
        // A page's own diagnostics do not belong in the app's log.
        Q_UNUSED(level);
        Q_UNUSED(message);
        Q_UNUSED(lineNumber);
        Q_UNUSED(sourceID);
    }

private:
    // Only the content server gets its credentials, and only once per address: a second challenge means they were
    // refused, and answering again would loop.
    void answerChallenge(const QUrl& url, QAuthenticator* auth) {
        // The server settings are read anew for each challenge.
        const QVPDFWebContentServer server = QVPDFWebsiteViewController::contentServer();
        // Query and fragment are stripped from the key, so "/a?x=1" and "/a?x=2" share a single
        // answer.
        const QString key = url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
        // An empty authenticator gives the engine no credentials: for a foreign host, a server
        // without a user, or an address already answered.
        if (!QVPDFWebsiteViewController::isContentServer(url) || server.user.isEmpty() || m_answered.contains(key)) {
            *auth = QAuthenticator();
            return;
        }
        // The record lives in this page, so a new browser tries the credentials once more.
        m_answered.insert(key, true);
        auth->setUser(server.user);
        auth->setPassword(server.password);
    }

    // A catcher can still be handling its address when the browser is deleted, so the owner is
    // guarded.
    QPointer<QVPDFWebsiteViewController> m_owner;
    bool m_catcher;
    bool m_caught = false;
    QHash<QString, bool> m_answered;
};

// Builds nothing: the profile, page and view are made in viewDidLoad.
QVPDFWebsiteViewController::QVPDFWebsiteViewController(QObject* parent) : ui::ViewController(parent) {}

QVPDFWebsiteViewController::QVPDFWebsiteViewController(const QString& nibName, QObject* parent)
    : QVPDFWebsiteViewController(parent) {
    // Only checks the name and logs a mismatch; no interface resource is ever loaded.
    if (nibName != QLatin1String(kNibName)) {
        LOG_WARN(QStringLiteral("The browser has no interface resource named %1").arg(nibName));
    }
}

QVPDFWebsiteViewController::~QVPDFWebsiteViewController() {
    // The page must go before its profile, and the view must not outlive the page it shows.
    if (m_page) {
        m_page->triggerAction(QWebEnginePage::Stop);
    }
    delete m_webView;
    delete m_page;
    delete m_profile;
}

// The address is only stored here; it is loaded in viewDidLoad.
QVPDFWebsiteViewController* QVPDFWebsiteViewController::withUrlString(const QString& urlString, QObject* parent) {
    auto* browser = new QVPDFWebsiteViewController(parent);
    browser->setUrlString(urlString);
    return browser;
}

QVPDFWebsiteViewController* QVPDFWebsiteViewController::withHtmlString(const QString& htmlString, QObject* parent) {
    auto* browser = new QVPDFWebsiteViewController(parent);
    browser->setHtmlString(htmlString);
    return browser;
}

QWebEngineView* QVPDFWebsiteViewController::webView() const {
    return m_webView;
}

// Turns the stored address into the first URL to load, or an empty URL when the address is
// refused.
QUrl QVPDFWebsiteViewController::initialUrl() const {
    const QString address = m_urlString.trimmed();
    if (address.isEmpty()) {
        return {};
    }
    // A local address is kept only as a file or web address.
    if (m_localURL) {
        const QUrl url(address);
        const QString scheme = url.scheme().toLower();
        // As given, but never a script or inline data.
        if (scheme == QLatin1String("file") || isWebScheme(scheme)) {
            return url;
        }
        return {};
    }
    const QString scheme = QVPDFLinkReader::schemeOf(address);
    if (scheme.isEmpty()) {
        return QUrl(QStringLiteral("http://%1").arg(address));
    }
    // mailto and tel are returned unchanged; at load time decide() sends mailto to the composer
    // and tel to the system.
    if (isWebScheme(scheme) || scheme == QLatin1String("mailto") || scheme == QLatin1String("tel")) {
        return QUrl(address);
    }
    // Any other scheme gives an empty URL, which viewDidLoad reports as a "scheme" refusal.
    LOG_WARN(QStringLiteral("The browser refused an address of scheme \"%1\"").arg(scheme));
    return {};
}

void QVPDFWebsiteViewController::viewDidLoad() {
    // The root view paints black behind the web view until the page draws.
    QWidget* root = view();
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Qt::black);
    root->setPalette(palette);

    // The interceptor is installed before any page exists, so every request of every page in this
    // profile passes the guard.
    m_profile = new QWebEngineProfile(this);  // no storage name: nothing of the page stays on disk
    m_guard = new RequestGuard(this);
    m_profile->setUrlRequestInterceptor(m_guard);
    // Every download is cancelled, then reported with the reason "download".
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest* download) {
        const QUrl url = download->url();
        download->cancel();
        LOG_INFO(QStringLiteral("The browser refused a download from %1").arg(url.host()));
        emit refused(url, QStringLiteral("download"));
    });

    // The main page, not a catcher: its navigations go through decide() and apply().
    m_page = new Page(m_profile, this, false);
    QWebEngineSettings* web = m_page->settings();
    // New windows opened by script are turned off here as well; any window that still arrives is
    // caught by createWindow.
    web->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    web->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    web->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    web->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    web->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    web->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    web->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    // The engine's own error page speaks English whatever the interface's language: a page that cannot be reached
    // gets the browser's notice instead (loadingChanged).
    web->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // The screen is black until the page paints; the page itself keeps the web's white canvas, or every page that
    // sets no background of its own would show black text on black.
    // A page that names no font (an imprint's bare HTML text) reads in the app's own font, not the web's serif.
    web->setFontFamily(QWebEngineSettings::StandardFont, QGuiApplication::font().family());

    // The web view fills the root; the event filter keeps it that size.
    m_webView = new QWebEngineView(root);
    m_webView->setPage(m_page);
    m_webView->setGeometry(root->rect());
    m_webView->setContextMenuPolicy(Qt::NoContextMenu);
    root->installEventFilter(this);

    connect(m_page, &QWebEnginePage::loadStarted, this, &QVPDFWebsiteViewController::loadStarted);
    connect(m_page, &QWebEnginePage::loadFinished, this, &QVPDFWebsiteViewController::loadFinished);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &QVPDFWebsiteViewController::loadingChanged);
    // The action button follows the page's address, so it is enabled only for web pages.
    connect(m_page, &QWebEnginePage::urlChanged, this, &QVPDFWebsiteViewController::updateActionButton);

    // Set as the only right item here; viewWillAppear later replaces it with the three-item row.
    auto* done = new ui::BarButtonItem(browserText(QVPDFLanguageSwitcher::kDone, "Done"));
    done->setAction([this] { btnCloseTouched(); });
    done->setClosesScreen(true);
    navigationItem()->setRightBarButtonItem(done);

    m_backItem = new ui::BarButtonItem(QVPDFKitImages::icon(QStringLiteral("web_back")));
    m_backItem->setAction([this] { btnWebBackTouched(); });
    m_forwardItem = new ui::BarButtonItem(QVPDFKitImages::icon(QStringLiteral("web_forward")));
    m_forwardItem->setAction([this] { btnWebForwardTouched(); });
    // Parented to the controller because they are on the bar only while there is history to move
    // through.
    m_backItem->setParent(this);
    m_forwardItem->setParent(this);

    // HTML text comes before an address; it loads as inline data with an empty base URL, which
    // decide() lets through only while m_ownContentPending is set.
    if (!m_htmlString.isEmpty()) {
        m_ownContentPending = true;
        m_page->setHtml(m_htmlString, QUrl());
        return;
    }
    const QUrl url = initialUrl();
    // A refused address is reported with the string as given, so the host can tell which address
    // failed.
    if (url.isEmpty()) {
        emit refused(QUrl(m_urlString), QStringLiteral("scheme"));
        return;
    }
    // Only a local file needs the flag: a web address passes decide() on its own.
    if (m_localURL && url.isLocalFile()) {
        m_ownContentPending = true;
    }
    m_page->load(url);
}

// On each resize the web view and the notice fill the view again and the indicator is centred
// anew.
bool QVPDFWebsiteViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && event->type() == QEvent::Resize) {
        if (m_webView) {
            m_webView->setGeometry(view()->rect());
        }
        if (m_failureNotice) {
            m_failureNotice->setGeometry(view()->rect());
        }
        layoutIndicator();
    }
    return ui::ViewController::eventFilter(watched, event);
}

// Shows the navigation bar; the right-hand items are made on the first appearance only and reused
// after that.
void QVPDFWebsiteViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, animated);
        // A page scrolls on its own: nothing of it may sit under the bar.
        navigation->setTranslucent(false);
    }
    if (!m_doneItem) {
        m_doneItem = new ui::BarButtonItem(ui::SystemItem::Done);
        m_doneItem->setTitle(browserText(QVPDFLanguageSwitcher::kDone, "Done"));
        m_doneItem->setAction([this] { btnCloseTouched(); });
        m_actionItem = new ui::BarButtonItem(ui::SystemItem::Action);
        m_actionItem->setAction([this] { btnOpenInSafariTouched(); });
        m_reloadItem = new ui::BarButtonItem(QVPDFKitImages::icon(QStringLiteral("web_reload")));
        m_reloadItem->setAction([this] { btnReloadTouched(); });
    }
    navigationItem()->setRightBarButtonItems({m_doneItem, m_actionItem, m_reloadItem});
    updateActionButton();
}

void QVPDFWebsiteViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (m_webView) {
        m_webView->setGeometry(view()->rect());
    }
    layoutIndicator();
}

// Stops any load still in progress when the screen goes, so no load finishes behind it.
void QVPDFWebsiteViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (m_page) {
        m_page->triggerAction(QWebEnginePage::Stop);
    }
}

// The order matters: new windows first, then mailto, web addresses (app-store hosts close the
// browser), about:blank, the browser's own data or file content, refused schemes, and the system
// for the rest, so "tel:" ends up as HandOver.
QVPDFWebsiteViewController::Decision QVPDFWebsiteViewController::decide(const QUrl& url, bool newWindow) const {
    const QString scheme = url.scheme().toLower();
    if (newWindow) {
        return Decision::HandOver;
    }
    if (scheme == QLatin1String("mailto")) {
        return Decision::MailComposer;
    }
    if (isWebScheme(scheme)) {
        for (const QString& host : appStoreHosts()) {
            if (url.host().compare(host, Qt::CaseInsensitive) == 0) {
                return Decision::CloseAndHandOver;
            }
        }
        return Decision::Load;
    }
    if (scheme == QLatin1String("about")) {
        return url.path() == QLatin1String("blank") ? Decision::Load : Decision::Refuse;
    }
    // Our own HTML text arrives as inline data, a local address as a file; a page may lead to neither.
    if (m_ownContentPending && (scheme == QLatin1String("data") || scheme == QLatin1String("file"))) {
        return Decision::Load;
    }
    if (scheme == QLatin1String("data") || scheme == QLatin1String("file") || scheme == QLatin1String("javascript")) {
        return Decision::Refuse;
    }
    return Decision::HandOver;
}

// Returns true only for Load, and only when the address does not carry the server's secrets.
bool QVPDFWebsiteViewController::apply(Decision decision, const QUrl& url) {
    switch (decision) {
        case Decision::Load:
            // The first data or file navigation that loads ends the pending state, so the page
            // cannot lead to another one.
            if (url.scheme() == QLatin1String("data") || url.isLocalFile()) {
                m_ownContentPending = false;
            }
            if (leaksServerSecrets(url)) {
                emit refused(url, QStringLiteral("secrets"));
                return false;
            }
            return true;
        case Decision::Refuse:
            LOG_WARN(QStringLiteral("The browser refused an address of scheme \"%1\"").arg(url.scheme()));
            emit refused(url, QStringLiteral("scheme"));
            return false;
        case Decision::MailComposer:
            openMailComposer(url);
            return false;
        case Decision::HandOver:
            handToSystem(url);
            return false;
        // The browser closes without animation before the address goes to the system.
        case Decision::CloseAndHandOver:
            dismiss(false);
            handToSystem(url);
            return false;
    }
    return false;
}

// The address is checked for the server's secrets before the system sees it; a leak and a failed
// open are both reported as "hand-over".
void QVPDFWebsiteViewController::handToSystem(const QUrl& url) {
    if (leaksServerSecrets(url) || !device::SystemOpener::openURL(url)) {
        emit refused(url, QStringLiteral("hand-over"));
    }
}

// The kit-wide composer is used unless it has no compose function; a missing canSendMail counts as
// unable to send.
void QVPDFWebsiteViewController::openMailComposer(const QUrl& url) {
    MailComposer composer;
    composer = mailComposer();
    if (!composer.compose) {
        composer = defaultMailComposer();
    }
    if (!composer.canSendMail || !composer.canSendMail()) {
        showAlert(QVPDFLanguageSwitcher::kEmail, "E-Mail", QVPDFLanguageSwitcher::kMailCheckAccount,
                  "Please make sure that your account is reachable and your configuration is correct.");
        return;
    }
    // The recipient is the address with its scheme taken off; anything after "?" is the page's, not ours.
    QString recipient = url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::PrettyDecoded);
    recipient.remove(0, recipient.indexOf(QLatin1Char(':')) + 1);
    // The composer may call back after the browser has gone; the guarded pointer makes the
    // callback do nothing then.
    QPointer<QVPDFWebsiteViewController> self(this);
    composer.compose(QStringLiteral("Email"), {recipient}, [self](MailResult result) {
        if (!self) {
            return;
        }
        // Any other result shows no alert; the default composer only ever reports Saved or Failed.
        if (result == MailResult::Sent) {
            self->showAlert(QVPDFLanguageSwitcher::kSuccess, "Success", QVPDFLanguageSwitcher::kMailSendSuccess,
                            "Your mail was sent successfully!");
        } else if (result == MailResult::Failed) {
            self->showAlert(QVPDFLanguageSwitcher::kError, "Error", QVPDFLanguageSwitcher::kMailSendError,
                            "An error occured while sending your mail!");
        }
    });
}

void QVPDFWebsiteViewController::showAlert(const char* titleKey, const char* titleDefault, const char* messageKey,
                                           const char* messageDefault) {
    auto alert =
        ui::AlertController::create(browserText(titleKey, titleDefault), browserText(messageKey, messageDefault));
    alert->addButton(browserText(QVPDFLanguageSwitcher::kOk, "Ok"), ui::AlertButtonStyle::Cancel);
    alert->show();
}

// A new load hides the failure notice and creates the indicator on first use, raised above the web
// view.
void QVPDFWebsiteViewController::loadStarted() {
    if (m_failureNotice) {
        m_failureNotice->hide();
    }
    if (!m_actView) {
        m_actView = new ui::ActivityIndicator(view());
        m_actView->setStyle(ui::ActivityIndicator::Style::Large);
        m_actView->setColor(Qt::gray);
    }
    layoutIndicator();
    m_actView->raise();
    m_actView->startAnimating();
}

// Clears m_ownContentPending on every finished load, so data or file addresses the page leads to
// later are refused.
void QVPDFWebsiteViewController::loadFinished(bool ok) {
    m_ownContentPending = false;
    updateHistoryButtons();
    if (m_actView) {
        m_actView->stopAnimating();
    }
    emit pageLoaded(ok);
}

// Only failed loads are handled; every other status returns at once.
void QVPDFWebsiteViewController::loadingChanged(const QWebEngineLoadingInfo& info) {
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) {
        return;
    }
    // A navigation the browser refused itself (a foreign host given the server's secrets, an address handed to the
    // system) and a load stopped by the user say nothing; neither does a server's error answer, whose own page shows.
    constexpr int kAborted = -3;
    constexpr int kBlockedByClient = -20;
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain ||
        (info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain &&
         (info.errorCode() == kAborted || info.errorCode() == kBlockedByClient))) {
        return;
    }
    // Logs the host only, so no query or credentials from the address reach the log.
    LOG_WARN(QStringLiteral("The browser could not load %1: %2 (%3)")
                 .arg(info.url().host(), info.errorString(), QString::number(info.errorCode())));
    // The notice is made once and reused; it is drawn white with black text whatever the browser's
    // background.
    if (!m_failureNotice) {
        m_failureNotice = new ui::Label(view());
        m_failureNotice->setObjectName(QStringLiteral("browserFailureNotice"));
        m_failureNotice->setNumberOfLines(0);
        m_failureNotice->setAlignment(Qt::AlignCenter);
        m_failureNotice->setContentsMargins(32, 0, 32, 0);
        m_failureNotice->setTextColor(Qt::black);
        m_failureNotice->setAutoFillBackground(true);
        QPalette palette = m_failureNotice->palette();
        palette.setColor(QPalette::Window, Qt::white);
        m_failureNotice->setPalette(palette);
        QFont font = m_failureNotice->font();
        font.setPixelSize(17);
        m_failureNotice->setFont(font);
    }
    m_failureNotice->setText(
        browserText("PAGE_LOAD_FAILED", "The page could not be loaded. Please check the connection and try again."));
    // It covers the whole view above the page until loadStarted hides it again.
    m_failureNotice->setGeometry(view()->rect());
    m_failureNotice->show();
    m_failureNotice->raise();
}

// The back and forward buttons are shown only when there is history; each is enabled for its own
// direction.
void QVPDFWebsiteViewController::updateHistoryButtons() {
    if (!m_page) {
        return;
    }
    QWebEngineHistory* history = m_page->history();
    if (history->canGoBack() || history->canGoForward()) {
        m_backItem->setEnabled(history->canGoBack());
        m_forwardItem->setEnabled(history->canGoForward());
        navigationItem()->setLeftBarButtonItems({m_backItem, m_forwardItem});
    } else {
        navigationItem()->setLeftBarButtonItems({});
    }
}

void QVPDFWebsiteViewController::updateActionButton() {
    if (m_actionItem) {
        // Only a web page has an address the system can open; an HTML text or a local file has none.
        m_actionItem->setEnabled(m_page && isWebScheme(m_page->url().scheme().toLower()));
    }
}

// For a 40x40 indicator in a 320x480 view, the rect's centre is (159,239), so the top-left corner
// lands at (139,219).
void QVPDFWebsiteViewController::layoutIndicator() {
    if (m_actView && isViewLoaded()) {
        const QSize size = m_actView->sizeHint();
        m_actView->setGeometry(QRect(view()->rect().center() - QPoint(size.width() / 2, size.height() / 2), size));
    }
}

// The Done button closes the browser with animation.
void QVPDFWebsiteViewController::btnCloseTouched() {
    dismiss(true);
}

// Only a web page goes to the system browser, and handToSystem still checks it for the server's
// secrets.
void QVPDFWebsiteViewController::btnOpenInSafariTouched() {
    if (!m_page) {
        return;
    }
    const QUrl current = m_page->url();
    if (current.isEmpty() || !isWebScheme(current.scheme().toLower())) {
        return;
    }
    handToSystem(current);
}

// Back, forward and reload do nothing once the page is gone.
void QVPDFWebsiteViewController::btnWebBackTouched() {
    if (m_page) {
        m_page->triggerAction(QWebEnginePage::Back);
    }
}

void QVPDFWebsiteViewController::btnWebForwardTouched() {
    if (m_page) {
        m_page->triggerAction(QWebEnginePage::Forward);
    }
}

void QVPDFWebsiteViewController::btnReloadTouched() {
    if (m_page) {
        m_page->triggerAction(QWebEnginePage::Reload);
    }
}

// Compiled here rather than with the kit's other meta-object code, which every program using the kit links.
#include "moc_QVPDFWebsiteViewController.cpp"
