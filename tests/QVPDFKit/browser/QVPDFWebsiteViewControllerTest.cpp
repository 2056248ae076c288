// The kit's browser against pages served over real loopback HTTP: what loads inside, what goes to the system, what is
// refused, and that the content server's token and credentials never reach another host.
#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "QVPDFKit/QVPDFWebsiteViewController.h"
#include "platform/device/SystemOpener.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVPDFKit/browser/LocalWebServer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

namespace testkit = ui::testkit;

const char kToken[] = "tok-3f9c2a7e51d04b88";
const char kUser[] = "webuser";
const char kPassword[] = "pw-71c0ffee";

// "Basic " and the Base64 of "webuser:pw-71c0ffee".
std::string basicAuthorization() {
    return "Basic " + QByteArray(QByteArray(kUser) + ":" + kPassword).toBase64().toStdString();
}

std::string page(const std::string& title, const std::string& body) {
    return "<html><head><title>" + title + "</title></head><body style='margin:0'>" + body + "</body></html>";
}

LocalWebServer::Reply reply(const std::string& type, const std::string& body) {
    LocalWebServer::Reply result;
    result.contentType = type;
    result.body = body;
    return result;
}

LocalWebServer::Reply html(const std::string& body, const std::string& requiredAuthorization = {}) {
    LocalWebServer::Reply result = reply("text/html; charset=utf-8", body);
    result.requiredAuthorization = requiredAuthorization;
    return result;
}

constexpr int kLinkHeight = 80;

// A link as a block of kLinkHeight pixels, so that links stack from the top and a click finds each by its index.
std::string bigLink(const std::string& href, const std::string& extra = {}) {
    return "<a href='" + href + "' " + extra + " onmousedown='window.presses = (window.presses || 0) + 1'" +
           " style='display:block;width:400px;height:" + std::to_string(kLinkHeight) +
           "px;background:#cde;border-bottom:1px solid #fff'>link</a>";
}

class QVPDFWebsiteViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::useStableRendering();
        QVPDFLanguageSwitcher::setLanguage(QStringLiteral("en"));
        ui::AlertHost::shared().reset();
        device::SystemOpener::setLauncher([this](const QString& program, const QStringList& arguments) {
            m_launches.push_back(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
            return true;
        });
        QVPDFWebsiteViewController::setContentServer({QUrl(m_server.url(QString())), QString::fromLatin1(kToken),
                                                      QString::fromLatin1(kUser), QString::fromLatin1(kPassword)});

        m_server.serve("/first", html(page("First", bigLink("/second"))));
        m_server.serve("/second", html(page("Second", "<p>second page</p>")));
        m_server.serve("/protected", html(page("Inside", "<p>members only</p>"), basicAuthorization()));
        m_other.serve("/protected", html(page("Inside", "<p>other</p>"), basicAuthorization()));
        m_other.serve("/pixel.png", reply("image/png", std::string()));
    }

    void TearDown() override {
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        device::SystemOpener::setLauncher(nullptr);
        QVPDFWebsiteViewController::setContentServer({});
        QVPDFWebsiteViewController::setAppStoreHosts({});
        QVPDFWebsiteViewController::setMailComposer({});
        ui::AlertHost::shared().reset();
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
    }

    // The browser the way the viewer shows it: in a navigation controller presented as a page sheet.
    QVPDFWebsiteViewController* present(QVPDFWebsiteViewController* browser, ui::Idiom idiom = ui::Idiom::Tablet) {
        const QSize size = idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844);
        ui::Device::set(idiom, size);
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_window = std::make_unique<ui::Window>();
        m_window->resize(size);
        auto* root = new ui::ViewController;
        root->setTitle(QStringLiteral("Viewer"));
        m_window->setRootViewController(root);
        m_window->show();
        m_window->makeKey();
        QApplication::setActiveWindow(m_window.get());
        m_loads = 0;
        QObject::connect(browser, &QVPDFWebsiteViewController::pageLoaded, browser, [this](bool) { ++m_loads; });
        QObject::connect(browser, &QVPDFWebsiteViewController::refused, browser,
                         [this](const QUrl& url, const QString& reason) {
                             m_refusals.push_back(reason + QLatin1Char(' ') + url.toString());
                         });
        auto* navigation = new ui::NavigationController(browser);
        root->present(navigation, ui::PresentationStyle::PageSheet, false);
        testkit::settle(m_clock);
        return browser;
    }

    void waitForLoads(int count) {
        ASSERT_TRUE(testsupport::spinUntil([&] { return m_loads >= count; }, std::chrono::seconds(30)))
            << "loads: " << m_loads;
    }

    // Lets the page's own work (clicks, scripts, refused navigations) run to its end.
    void waitFor(const std::function<bool()>& done) {
        ASSERT_TRUE(testsupport::spinUntil(done, std::chrono::seconds(30)));
    }

    static QString title(QVPDFWebsiteViewController* browser) { return browser->webView()->page()->title(); }

    // A real click, as a user makes it: pages may leave the browser only on the user's gesture.
    static void clickLink(QVPDFWebsiteViewController* browser, int index = 0) {
        QWidget* target = browser->webView()->focusProxy();
        ASSERT_NE(target, nullptr);
        const QPoint pos(40, 40 + index * kLinkHeight);
        // Input reaches the page only once its first frame is on screen; until then the screen's black shows.
        ASSERT_TRUE(testsupport::spinUntil(
            [&] {
                const QImage frame = browser->webView()->grab().toImage();
                return frame.valid(pos) && frame.pixelColor(pos) != QColor(Qt::black);
            },
            std::chrono::seconds(30)));
        // Even then the renderer may drop an early press while it sets up its input handling; the links count the
        // presses they get, so a press that never arrived is repeated.
        const int before = evaluate(browser, QStringLiteral("window.presses || 0")).toInt();
        const QUrl page = browser->webView()->page()->url();
        // A press that led to another page is no longer counted there, but the page changed.
        auto arrived = [&] {
            return browser->webView()->page()->url() != page ||
                   evaluate(browser, QStringLiteral("window.presses || 0")).toInt() > before;
        };
        for (int attempt = 0; attempt < 20; ++attempt) {
            QTest::mouseMove(target, pos);
            QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, pos);
            if (testsupport::spinUntil(arrived, std::chrono::milliseconds(500))) {
                return;
            }
        }
        FAIL() << "the page never got the click";
    }

    static QVariant evaluate(QVPDFWebsiteViewController* browser, const QString& script) {
        QVariant result;
        bool done = false;
        browser->webView()->page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        testsupport::spinUntil([&] { return done; }, std::chrono::seconds(30));
        return result;
    }

    LocalWebServer m_server;  // plays the content server
    LocalWebServer m_other;   // any other host
    dispatch::ManualClock m_clock;
    std::unique_ptr<ui::Window> m_window;
    std::vector<QString> m_launches;
    std::vector<QString> m_refusals;
    int m_loads = 0;
};

// Addresses without a scheme get "http://" in front; web, mail and telephone addresses stay as they are; a script,
// inline data or a local file is refused unless the caller asked for a local address.
TEST_F(QVPDFWebsiteViewControllerTest, FirstAddressIsCompletedOrRefused) {
    struct Case {
        const char* given;
        bool local;
        const char* expected;  // empty: refused
    };
    const Case cases[] = {
        {"example.org/catalogue/2026", false, "http://example.org/catalogue/2026"},
        {"localhost:8080/start", false, "http://localhost:8080/start"},
        {"  https://example.org/a?b=c  ", false, "https://example.org/a?b=c"},
        {"HTTP://example.org/", false, "http://example.org/"},
        {"mailto:sales@example.org", false, "mailto:sales@example.org"},
        {"tel:+49301234567", false, "tel:+49301234567"},
        {"javascript:alert('http://example.org')", false, ""},
        {"JavaScript:void(0)", false, ""},
        {"data:text/html,<b>https://x</b>", false, ""},
        {"file:///etc/passwd", false, ""},
        {"ftp://example.org/file", false, ""},
        {"file:///tmp/imprint.html", true, "file:///tmp/imprint.html"},
        {"javascript:alert(1)", true, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        QVPDFWebsiteViewController browser;
        browser.setUrlString(QString::fromUtf8(c.given));
        browser.setLocalURL(c.local);
        EXPECT_EQ(browser.initialUrl(), QUrl(QString::fromUtf8(c.expected)));
    }
}

// A page served over loopback HTTP loads with the Done, action and reload buttons; a link to a second page stays in
// the browser and brings back and forward buttons; back, forward and reload do what they say.
TEST_F(QVPDFWebsiteViewControllerTest, BrowsesPagesAndHistory) {
    auto* browser = present(QVPDFWebsiteViewController::withUrlString(m_server.url(QStringLiteral("/first"))));
    waitForLoads(1);
    EXPECT_EQ(title(browser), QStringLiteral("First"));
    EXPECT_EQ(m_server.countOf("/first"), 1);
    ASSERT_EQ(browser->navigationItem()->rightBarButtonItems().size(), 3);
    EXPECT_EQ(browser->navigationItem()->rightBarButtonItems().at(0), browser->doneItem());
    EXPECT_EQ(browser->doneItem()->title(), QStringLiteral("Done"));
    EXPECT_EQ(browser->navigationItem()->rightBarButtonItems().at(1), browser->actionItem());
    EXPECT_TRUE(browser->actionItem()->isEnabled());
    EXPECT_TRUE(browser->navigationItem()->leftBarButtonItems().isEmpty());
    EXPECT_FALSE(browser->actView()->isAnimating());

    clickLink(browser);
    waitForLoads(2);
    EXPECT_EQ(title(browser), QStringLiteral("Second"));
    ASSERT_EQ(browser->navigationItem()->leftBarButtonItems().size(), 2);
    EXPECT_TRUE(browser->backItem()->isEnabled());
    EXPECT_FALSE(browser->forwardItem()->isEnabled());

    browser->backItem()->trigger();
    waitFor([&] { return title(browser) == QStringLiteral("First"); });
    waitFor([&] { return browser->forwardItem()->isEnabled(); });
    browser->forwardItem()->trigger();
    waitFor([&] { return title(browser) == QStringLiteral("Second"); });

    const int before = m_server.countOf("/second");
    const int loads = m_loads;
    browser->reloadItem()->trigger();
    waitForLoads(loads + 1);
    EXPECT_EQ(m_server.countOf("/second"), before + 1);

    browser->actionItem()->trigger();
    EXPECT_EQ(m_launches,
              (std::vector<QString>{QStringLiteral("xdg-open ") + m_server.url(QStringLiteral("/second"))}));

    browser->doneItem()->trigger();
    testkit::settle(m_clock);
    EXPECT_TRUE(testkit::presented().isEmpty()) << testkit::presented().join(QLatin1Char('\n')).toStdString();
}

// An HTML text wins over an address; a javascript: address loads nothing and runs nothing.
TEST_F(QVPDFWebsiteViewControllerTest, ShowsHtmlTextAndRefusesScriptAddresses) {
    auto* imprint = QVPDFWebsiteViewController::withHtmlString(
        QStringLiteral("<html><head><title>Imprint</title></head><body><h1>Imprint</h1></body></html>"));
    imprint->setUrlString(m_server.url(QStringLiteral("/first")));
    present(imprint);
    waitForLoads(1);
    EXPECT_EQ(title(imprint), QStringLiteral("Imprint"));
    EXPECT_EQ(m_server.countOf("/first"), 0);
    // An HTML text has no address to hand to the system.
    EXPECT_FALSE(imprint->actionItem()->isEnabled());
    imprint->actionItem()->trigger();
    EXPECT_TRUE(m_launches.empty());

    auto* empty = QVPDFWebsiteViewController::withHtmlString(QString());
    empty->setUrlString(m_server.url(QStringLiteral("/second")));
    present(empty);
    waitForLoads(1);
    EXPECT_EQ(title(empty), QStringLiteral("Second"));
    EXPECT_TRUE(empty->actionItem()->isEnabled());

    // A local file loads when the caller asked for a local address.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("imprint.html"));
    ASSERT_TRUE(testsupport::writeFile(file, page("Local imprint", "<p>stored</p>")));
    auto* local = new QVPDFWebsiteViewController;
    local->setUrlString(QUrl::fromLocalFile(file).toString());
    local->setLocalURL(true);
    present(local);
    waitForLoads(1);
    EXPECT_EQ(title(local), QStringLiteral("Local imprint"));

    int dialogs = 0;
    auto* script = new QVPDFWebsiteViewController;
    QObject::connect(script, &QVPDFWebsiteViewController::scriptDialog, script, [&] { ++dialogs; });
    script->setUrlString(QStringLiteral("javascript:alert('http://example.org')"));
    present(script);
    testsupport::drainMainQueue();
    EXPECT_EQ(m_refusals.size(), 1u);
    EXPECT_TRUE(script->webView()->page()->url().isEmpty() ||
                script->webView()->page()->url() == QUrl(QStringLiteral("about:blank")));
    // A page that is already open cannot be led to a script or a local file either.
    auto* web = present(QVPDFWebsiteViewController::withUrlString(m_server.url(QStringLiteral("/first"))));
    waitForLoads(1);
    m_refusals.clear();
    m_server.serve("/local", html(page("Local", bigLink("file:///etc/passwd") + bigLink("javascript:void(0)"))));
    evaluate(web, QStringLiteral("location.href = '/local'; 1"));
    waitForLoads(2);
    clickLink(web, 0);
    // The click's navigation is settled once the page has answered a script after it.
    EXPECT_EQ(evaluate(web, QStringLiteral("document.title")).toString(), QStringLiteral("Local"));
    EXPECT_EQ(web->webView()->page()->url(), QUrl(m_server.url(QStringLiteral("/local"))));
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(m_launches.empty());
}

// What a page's navigation does by scheme: mail and telephone leave through the system (mail through the mail
// composer), other schemes are refused, a new window is never opened but its web address goes to the system, and
// the page stays where it was in every case.
TEST_F(QVPDFWebsiteViewControllerTest, HandsOverOnlyAllowedSchemes) {
    std::vector<QString> mails;
    QVPDFWebsiteViewController::setMailComposer(
        {[] { return true; },
         [&](const QString& subject, const QStringList& recipients,
             std::function<void(QVPDFWebsiteViewController::MailResult)> finished) {
             mails.push_back(subject + QLatin1Char(' ') + recipients.join(QLatin1Char(',')));
             finished(QVPDFWebsiteViewController::MailResult::Sent);
         }});
    struct Case {
        const char* href;
        const char* launched;  // what the system was asked to open; empty: nothing
        const char* mailed;    // what the mail composer got; empty: nothing
        bool refused;
    };
    const Case cases[] = {
        {"tel:+49301234567", "xdg-open tel:+49301234567", "", false},
        {"mailto:sales@example.org?subject=hi", "", "Email sales@example.org", false},
        {"sms:+49301234567", "", "", true},
        {"ftp://example.org/file", "", "", true},
        {"intent://scan/#Intent;scheme=zxing;end", "", "", true},
    };
    const std::string links = [&] {
        std::string body;
        for (const Case& c : cases) {
            body += bigLink(c.href);
        }
        return body;
    }();
    m_server.serve("/schemes", html(page("Schemes", links)));
    auto* browser = present(QVPDFWebsiteViewController::withUrlString(m_server.url(QStringLiteral("/schemes"))));
    waitForLoads(1);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        m_launches.clear();
        mails.clear();
        m_refusals.clear();
        clickLink(browser, index++);
        waitFor([&] { return !m_launches.empty() || !mails.empty() || !m_refusals.empty(); });
        testsupport::drainMainQueue();
        EXPECT_EQ(m_launches.empty() ? QString() : m_launches.front(), QString::fromLatin1(c.launched));
        EXPECT_EQ(mails.empty() ? QString() : mails.front(), QString::fromLatin1(c.mailed));
        EXPECT_EQ(!m_refusals.empty(), c.refused);
        EXPECT_EQ(title(browser), QStringLiteral("Schemes"));
    }
    // The composer reported the mail sent: the success alert, which never waits.
    EXPECT_EQ(testkit::visibleAlerts(), QStringList{QStringLiteral("Success")});
    EXPECT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));

    // A link that opens a new window: the address goes to the system, no window appears, the page stays.
    m_server.serve("/popup", html(page("Popup", bigLink("/second", "target='_blank'"))));
    auto* popup = present(QVPDFWebsiteViewController::withUrlString(m_server.url(QStringLiteral("/popup"))));
    waitForLoads(1);
    m_launches.clear();
    clickLink(popup);
    waitFor([&] { return !m_launches.empty(); });
    EXPECT_EQ(m_launches.front(), QStringLiteral("xdg-open ") + m_server.url(QStringLiteral("/second")));
    EXPECT_EQ(title(popup), QStringLiteral("Popup"));
    EXPECT_EQ(m_server.countOf("/second"), 0);

    // An app-store link closes the browser and goes to the system.
    QVPDFWebsiteViewController::setAppStoreHosts({QStringLiteral("store.example")});
    m_launches.clear();
    evaluate(popup, QStringLiteral("location.href = 'https://store.example/app/42'; 1"));
    waitFor([&] { return !m_launches.empty(); });
    testkit::settle(m_clock);
    EXPECT_EQ(m_launches.front(), QStringLiteral("xdg-open https://store.example/app/42"));
    EXPECT_TRUE(testkit::presented().isEmpty());
}

// Without a mail account the browser says so; a failed mail says so too.
TEST_F(QVPDFWebsiteViewControllerTest, MailComposerOutcomes) {
    QVPDFLanguageSwitcher::setLanguage(QStringLiteral("de"));
    struct Case {
        bool canSend;
        QVPDFWebsiteViewController::MailResult result;
        QString alert;  // empty: none
    };
    const Case cases[] = {
        {false, QVPDFWebsiteViewController::MailResult::Sent, QStringLiteral("E-Mail")},
        {true, QVPDFWebsiteViewController::MailResult::Failed, QStringLiteral("Fehler")},
        {true, QVPDFWebsiteViewController::MailResult::Cancelled, QString()},
        {true, QVPDFWebsiteViewController::MailResult::Saved, QString()},
    };
    m_server.serve("/mail", html(page("Mail", bigLink("mailto:a@example.org"))));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alert.toStdString());
        int composed = 0;
        QVPDFWebsiteViewController::setMailComposer(
            {[&] { return c.canSend; },
             [&](const QString&, const QStringList&, std::function<void(QVPDFWebsiteViewController::MailResult)> done) {
                 ++composed;
                 done(c.result);
             }});
        auto* browser = present(QVPDFWebsiteViewController::withUrlString(m_server.url(QStringLiteral("/mail"))));
        waitForLoads(1);
        clickLink(browser);
        waitFor([&] { return composed > 0 || !testkit::visibleAlerts().isEmpty(); });
        testsupport::drainMainQueue();
        EXPECT_EQ(composed, c.canSend ? 1 : 0);
        EXPECT_EQ(testkit::visibleAlerts(), c.alert.isEmpty() ? QStringList() : QStringList{c.alert});
        if (!c.alert.isEmpty()) {
            EXPECT_TRUE(testkit::pressAlertButton(QStringLiteral("OK")));
        }
    }
}

// Downloads are cancelled; script dialogs never hold the page: an alert shows without waiting and a question is
// answered "no" at once.
TEST_F(QVPDFWebsiteViewControllerTest, RefusesDownloadsAndNeverWaitsForScriptDialogs) {
    LocalWebServer::Reply attachment = reply("application/pdf", "%PDF-1.4 not really");
    attachment.headers["Content-Disposition"] = "attachment; filename=\"report.pdf\"";
    m_server.serve("/report.pdf", attachment);
    m_server.serve("/dialogs", html(page("Dialogs",
                                         "<script>alert('Welcome'); var ok = confirm('Leave?');"
                                         "var name = prompt('Name?', 'x');"
                                         "document.title = 'after ' + ok + ' ' + name;</script>")));
    auto* browser = present(QVPDFWebsiteViewController::withUrlString(m_server.url(QStringLiteral("/first"))));
    waitForLoads(1);
    m_refusals.clear();
    evaluate(browser, QStringLiteral("location.href = '/report.pdf'; 1"));
    waitFor([&] { return !m_refusals.empty(); });
    EXPECT_TRUE(m_refusals.front().startsWith(QStringLiteral("download ")));
    EXPECT_EQ(m_server.countOf("/report.pdf"), 1);
    EXPECT_EQ(title(browser), QStringLiteral("First"));

    std::vector<QString> dialogs;
    QObject::connect(browser, &QVPDFWebsiteViewController::scriptDialog, browser,
                     [&](const QString& kind, const QString& message) { dialogs.push_back(kind + ": " + message); });
    evaluate(browser, QStringLiteral("location.href = '/dialogs'; 1"));
    waitFor([&] { return title(browser).startsWith(QStringLiteral("after")); });
    EXPECT_EQ(title(browser), QStringLiteral("after false null"));
    EXPECT_EQ(dialogs, (std::vector<QString>{QStringLiteral("alert: Welcome"), QStringLiteral("confirm: Leave?"),
                                             QStringLiteral("prompt: Name?")}));
    EXPECT_EQ(testkit::visibleAlerts(), QStringList{QStringLiteral("(untitled)")});
}

// The content server's credentials answer only its own challenges; another host's challenge gets nothing, and a
// request that would carry the token or the password to another host never leaves.
TEST_F(QVPDFWebsiteViewControllerTest, ServerSecretsStayWithTheServer) {
    auto* own = present(QVPDFWebsiteViewController::withUrlString(m_server.url(QStringLiteral("/protected"))));
    waitFor([&] { return title(own) == QStringLiteral("Inside"); });
    bool authorized = false;
    for (const LocalWebServer::Request& request : m_server.requests()) {
        authorized = authorized || (request.path == "/protected" && request.authorization == basicAuthorization());
    }
    EXPECT_TRUE(authorized);

    auto* other = present(QVPDFWebsiteViewController::withUrlString(m_other.url(QStringLiteral("/protected"))));
    waitForLoads(1);
    EXPECT_NE(title(other), QStringLiteral("Inside"));
    ASSERT_FALSE(m_other.requests().empty());
    for (const LocalWebServer::Request& request : m_other.requests()) {
        EXPECT_TRUE(request.authorization.empty()) << request.authorization;
    }

    // A page of the server that links images elsewhere with the token and the password in their
    // addresses, and one without: only the harmless one arrives.
    m_other.clearLog();
    const std::string base = m_other.url(QString()).toStdString();
    m_server.serve("/leak", html(page("Leak", "<img src='" + base + "/pixel.png?token=" + kToken + "'>" + "<img src='" +
                                                  base + "/pixel.png?p=" + kPassword + "'>" + "<img src='" + base +
                                                  "/pixel.png?plain=1'>")));
    auto* leak = present(QVPDFWebsiteViewController::withUrlString(m_server.url(QStringLiteral("/leak"))));
    waitForLoads(1);
    EXPECT_EQ(title(leak), QStringLiteral("Leak"));
    std::vector<std::string> queries;
    for (const LocalWebServer::Request& request : m_other.requests()) {
        if (request.path == "/pixel.png") {
            queries.push_back(request.query);
        }
    }
    EXPECT_EQ(queries, std::vector<std::string>{"plain=1"});

    // Nor does the browser hand such an address to the system.
    m_refusals.clear();
    evaluate(leak, QStringLiteral("window.open('%1/pixel.png?token=%2'); 1")
                       .arg(QString::fromStdString(base), QString::fromLatin1(kToken)));
    testsupport::drainMainQueue();
    for (const QString& launch : m_launches) {
        EXPECT_FALSE(launch.contains(QString::fromLatin1(kToken))) << launch.toStdString();
    }
    EXPECT_TRUE(QVPDFWebsiteViewController::leaksServerSecrets(
        QUrl(QStringLiteral("https://elsewhere.example/?t=") + QString::fromLatin1(kToken))));
    EXPECT_FALSE(QVPDFWebsiteViewController::leaksServerSecrets(
        QUrl(m_server.url(QStringLiteral("/doc?token=")) + QString::fromLatin1(kToken))));
}

// The browser at both idioms, showing a served page, for the eye.
TEST_F(QVPDFWebsiteViewControllerTest, LooksFinishedAtBothIdioms) {
    m_server.serve("/catalogue",
                   html(page("Catalogue",
                             "<a href='/second' onmousedown='window.presses = (window.presses || 0) + 1' "
                             "style='display:block;height:80px;background:#f2f2f2;"
                             "font:20px sans-serif;line-height:80px;padding-left:24px;color:#06c'>Next page</a>"
                             "<div style='font-family:sans-serif;padding:0 24px'><h1>Spring catalogue</h1>"
                             "<p>Our new range of products, served over loopback for the browser test.</p></div>")));
    struct Case {
        ui::Idiom idiom;
        const char* shot;
    };
    for (const Case& c :
         {Case{ui::Idiom::Tablet, "browser-tablet-landscape"}, Case{ui::Idiom::Phone, "browser-phone"}}) {
        SCOPED_TRACE(c.shot);
        auto* browser = new QVPDFWebsiteViewController;
        browser->setTitle(QStringLiteral("Catalogue"));
        browser->setUrlString(m_server.url(QStringLiteral("/catalogue")));
        present(browser, c.idiom);
        waitForLoads(1);
        clickLink(browser);
        waitForLoads(2);
        ASSERT_NE(browser->backItem(), nullptr);
        browser->backItem()->trigger();
        waitForLoads(3);
        EXPECT_EQ(title(browser), QStringLiteral("Catalogue"));
        EXPECT_FALSE(browser->actView()->isAnimating());
        EXPECT_FALSE(browser->backItem()->isEnabled());
        EXPECT_TRUE(browser->forwardItem()->isEnabled());
        // The compositor delivers the page's frame after the load: wait until the page's white shows.
        waitFor([&] {
            const QImage frame = browser->webView()->grab().toImage();
            return !frame.isNull() && frame.pixelColor(frame.width() / 2, frame.height() - 4) == QColor(Qt::white);
        });
        EXPECT_EQ(browser->webView()->geometry(), browser->view()->rect());
        EXPECT_FALSE(testkit::grabPng(m_window.get(), QString::fromLatin1(c.shot)).isEmpty());
    }
}

// A page that cannot be reached is told in the interface language by the browser's own notice, not by the web
// engine's English error page; the next page that loads takes its place. In German, English and a language the kit
// has no table for (which reads the English one), at both idioms, with nothing of the other table and no key of the
// tables on the browser's bar or notice.
TEST_F(QVPDFWebsiteViewControllerTest, APageThatCannotBeReachedIsToldInTheInterfaceLanguage) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1/catalogue").arg(closed.serverPort());
    closed.close();
    const auto english = QVPDFLanguageSwitcher::textTableForLanguage(QStringLiteral("en"));
    const auto german = QVPDFLanguageSwitcher::textTableForLanguage(QStringLiteral("de"));
    ASSERT_TRUE(english && german);
    const QString before = QVPDFLanguageSwitcher::getCurrentLanguage();
    static const QRegularExpression rawKey(QStringLiteral("\\b[A-Z][A-Z0-9]*(_[A-Z0-9]+)+\\b"));
    for (const char* language : {"de", "en", "fr"}) {
        QVPDFLanguageSwitcher::setLanguage(QString::fromLatin1(language));
        const bool inGerman = std::string(language) == "de";
        const auto& table = inGerman ? *german : *english;
        const auto& other = inGerman ? *english : *german;
        for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
            const QString shot =
                QStringLiteral("browser-unreachable-%1-%2")
                    .arg(idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone"),
                         QString::fromLatin1(language));
            SCOPED_TRACE(shot.toStdString());
            auto* browser = present(QVPDFWebsiteViewController::withUrlString(unreachable), idiom);
            waitForLoads(1);
            waitFor([&] { return browser->failureNotice() && browser->failureNotice()->isVisible(); });
            EXPECT_EQ(browser->failureNotice()->text(), table.value(QStringLiteral("PAGE_LOAD_FAILED")));
            EXPECT_EQ(browser->failureNotice()->geometry(), browser->view()->rect());
            EXPECT_FALSE(evaluate(browser, QStringLiteral("document.body ? document.body.innerText : ''"))
                             .toString()
                             .contains(QStringLiteral("ERR_")))
                << "the engine's own error page";
            // What the user reads: the notice and the titles of the bar's items (their tooltips).
            QStringList shown{browser->failureNotice()->text()};
            for (ui::BarButtonItem* item : {browser->backItem(), browser->forwardItem(), browser->reloadItem(),
                                            browser->doneItem(), browser->actionItem()}) {
                if (item) {
                    shown << item->title();
                }
            }
            for (const QString& text : shown) {
                EXPECT_FALSE(rawKey.match(text).hasMatch()) << text.toStdString();
                for (auto it = other.cbegin(); it != other.cend(); ++it) {
                    if (!text.isEmpty() && text == it.value() && table.value(it.key()) != it.value()) {
                        ADD_FAILURE() << "the other table's \"" << text.toStdString() << "\"";
                    }
                }
            }
            EXPECT_FALSE(testkit::grabPng(m_window.get(), shot).isEmpty());
            // A page that loads afterwards is shown, not the notice.
            browser->webView()->page()->load(QUrl(m_server.url(QStringLiteral("/first"))));
            waitForLoads(2);
            EXPECT_FALSE(browser->failureNotice()->isVisible());
            browser->doneItem()->trigger();
            testkit::settle(m_clock);
        }
    }
    QVPDFLanguageSwitcher::setLanguage(before);
}

}  // namespace
