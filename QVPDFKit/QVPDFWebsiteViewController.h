#pragma once

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

// Where the content server lives and what it must never share with anyone else: the server token that travels in
// its addresses and the basic-authentication credentials of its protected web content.
struct QVPDFWebContentServer {
    QUrl origin;  // scheme, host and port; path and query are ignored
    QString token;
    QString user;
    QString password;
};

// The kit's small web browser screen: one page at an address or built from an HTML text, back and forward, reload,
// close, and the address handed to the system. Shown inside a navigation controller, presented as a page sheet.
//
// The page runs in a profile of its own that keeps nothing on disk. What the page may do is narrow: it never opens
// a window or downloads a file, its script dialogs never wait for an answer, only web pages load inside it, and
// mail, telephone and new-window addresses go to the system (which takes only http, https, mailto and tel). The
// content server's token and credentials never reach another host: requests elsewhere that carry them are
// blocked, and authentication challenges are answered only for the server itself, once.
class QVPDFWebsiteViewController : public ui::ViewController {
    Q_OBJECT

public:
    // The name of the interface resource in the kit bundle that the imprint screens load the browser from; the
    // browser builds its own view, so both ways of creating it give the same screen.
    inline static constexpr char kNibName[] = "QVPDFWebsiteViewController";

    // How a composed mail ended.
    enum class MailResult { Cancelled, Saved, Sent, Failed };
    // The mail composer the browser uses for "mailto:" links. The default one hands a mailto address to the
    // system's mail program; it cannot tell whether the mail was sent, so it answers Saved once the program
    // started and Failed when none did.
    struct MailComposer {
        std::function<bool()> canSendMail;
        std::function<void(const QString& subject, const QStringList& recipients,
                           std::function<void(MailResult)> finished)>
            compose;
    };

    explicit QVPDFWebsiteViewController(QObject* parent = nullptr);
    // The same screen made the way the imprint screens make it.
    QVPDFWebsiteViewController(const QString& nibName, QObject* parent);
    ~QVPDFWebsiteViewController() override;

    // A browser for a web address, and one for an HTML text (shown without a base address).
    static QVPDFWebsiteViewController* withUrlString(const QString& urlString, QObject* parent = nullptr);
    static QVPDFWebsiteViewController* withHtmlString(const QString& htmlString, QObject* parent = nullptr);

    QString urlString() const { return m_urlString; }
    void setUrlString(const QString& urlString) { m_urlString = urlString; }
    // When not empty it wins over the address. Set before the view loads.
    QString htmlString() const { return m_htmlString; }
    void setHtmlString(const QString& htmlString) { m_htmlString = htmlString; }
    // When set, the address is loaded as given (no "http://" is put in front); a local file may then load.
    bool localURL() const { return m_localURL; }
    void setLocalURL(bool localURL) { m_localURL = localURL; }

    QWebEngineView* webView() const;
    ui::ActivityIndicator* actView() const { return m_actView; }
    // The notice in the interface language that stands where a page that could not be reached would be (the web
    // engine's own error page speaks English); null until a load has failed.
    ui::Label* failureNotice() const { return m_failureNotice; }

    // The address the first load asks for: the address string with "http://" put in front when it names no
    // scheme. Empty when the address is refused (a scheme that must not load here, such as "javascript:").
    QUrl initialUrl() const;

    // Bar button actions.
    void btnCloseTouched();
    void btnOpenInSafariTouched();
    void btnWebBackTouched();
    void btnWebForwardTouched();
    void btnReloadTouched();

    // The back and forward items on the left, and the done, action and reload items on the right once shown; the
    // action item is enabled only while a web page (an http or https address) is shown.
    ui::BarButtonItem* backItem() const { return m_backItem; }
    ui::BarButtonItem* forwardItem() const { return m_forwardItem; }
    ui::BarButtonItem* reloadItem() const { return m_reloadItem; }
    ui::BarButtonItem* doneItem() const { return m_doneItem; }
    ui::BarButtonItem* actionItem() const { return m_actionItem; }

    // Kit-wide settings, made by the app at start-up or when it opens a document. They live with the program, not
    // with the web and media module that draws the browser (QVPDFWebsiteSettings.cpp), so that they can be set before
    // the module is loaded.
    static void setContentServer(const QVPDFWebContentServer& server);
    static QVPDFWebContentServer contentServer();
    // Hosts of the platform's app store: a link there closes the browser and goes to the system. This platform has
    // no store of its own, so the list is empty unless a deployment names one.
    static void setAppStoreHosts(const QStringList& hosts);
    static QStringList appStoreHosts();
    // An empty composer restores the default one.
    static void setMailComposer(MailComposer composer);
    static MailComposer mailComposer();

    // Whether `url` belongs to the content server (same scheme, host and port).
    static bool isContentServer(const QUrl& url);
    // Whether a request to `url` would carry the server's token or credentials to another host.
    static bool leaksServerSecrets(const QUrl& url);

signals:
    // A navigation, new window, download or hand-over that the browser did not allow.
    void refused(const QUrl& url, const QString& reason);
    // A page finished loading (ok false: it failed).
    void pageLoaded(bool ok);
    // A script dialog the page asked for; shown without waiting (alerts) or answered "no" at once.
    void scriptDialog(const QString& kind, const QString& message);

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Page;
    class RequestGuard;
    friend class Page;

    // What to do with a navigation the page asks for.
    enum class Decision { Load, Refuse, MailComposer, HandOver, CloseAndHandOver };
    Decision decide(const QUrl& url, bool newWindow) const;
    // Carries out a decision that keeps the address out of the page; answers whether the page may load it.
    bool apply(Decision decision, const QUrl& url);

    void loadStarted();
    void loadFinished(bool ok);
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void updateHistoryButtons();
    void updateActionButton();
    void handToSystem(const QUrl& url);
    void openMailComposer(const QUrl& url);
    void showAlert(const char* titleKey, const char* titleDefault, const char* messageKey, const char* messageDefault);
    void layoutIndicator();

    QString m_urlString;
    QString m_htmlString;
    bool m_localURL = false;
    // The one navigation to our own HTML text or local file that the page may make without the usual checks.
    bool m_ownContentPending = false;

    QWebEngineProfile* m_profile = nullptr;
    RequestGuard* m_guard = nullptr;
    QPointer<Page> m_page;
    QPointer<QWebEngineView> m_webView;
    QPointer<ui::ActivityIndicator> m_actView;
    QPointer<ui::Label> m_failureNotice;
    QPointer<ui::BarButtonItem> m_backItem;
    QPointer<ui::BarButtonItem> m_forwardItem;
    QPointer<ui::BarButtonItem> m_reloadItem;
    QPointer<ui::BarButtonItem> m_doneItem;
    QPointer<ui::BarButtonItem> m_actionItem;
};
