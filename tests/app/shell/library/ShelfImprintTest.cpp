// The shelf's imprint against the emulator: the logo opens it in the kit's browser, from the server or from the
// store, its contact links leave through the system while refused schemes go nowhere, and screenshots at both
// idioms with the built-in and the demo's server theme.
#include "QVPDFKit/QVPDFWebsiteViewController.h"
#include "app/foundation/entities/Imprint.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/start/CustomNavigationController.h"
#include "app/shell/start/CustomTabBarController.h"
#include "platform/device/SystemOpener.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/shell/LibraryTestWorld.h"
#include "tests/support/ServerThemes.h"

#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <string>
#include <vector>

namespace backendtest {
namespace {

namespace testkit = ui::testkit;

// Lets the screens come to rest after a tap: what it queued has run and no slide or fade is under way.
void settleImprintScreens() {
    testsupport::drainMainQueue();
    EXPECT_TRUE(testsupport::spinUntil([] { return ui::Animation::runningCount() == 0; }));
    testsupport::drainMainQueue();
}

// The kit's browser showing the imprint over the shelf, if any.
QVPDFWebsiteViewController* shownImprint(ShelfViewController* shelf) {
    return qobject_cast<QVPDFWebsiteViewController*>(CustomTabBarController::findScreen(
        shelf->presentedViewController(), QStringLiteral("QVPDFWebsiteViewController")));
}

// Taps the shelf's logo, as a user opens the imprint, and waits until the imprint's page sheet is in place.
QVPDFWebsiteViewController* openImprint(ShelfViewController* shelf) {
    ui::BarButtonItem* logo = shelf->navigationItem()->leftBarButtonItem();
    EXPECT_NE(logo, nullptr);
    if (logo == nullptr) {
        return nullptr;
    }
    EXPECT_NE(logo->customView(), nullptr);
    logo->trigger();
    EXPECT_TRUE(testsupport::spinUntil([shelf] { return shownImprint(shelf) != nullptr; }));
    settleImprintScreens();
    return shownImprint(shelf);
}

QVariant evaluate(QVPDFWebsiteViewController* browser, const QString& script) {
    QVariant result;
    bool done = false;
    browser->webView()->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    testsupport::spinUntil([&] { return done; }, std::chrono::seconds(30));
    return result;
}

QString pageText(QVPDFWebsiteViewController* browser) {
    return evaluate(browser, QStringLiteral("document.body ? document.body.innerText : ''")).toString();
}

// Until the page's frame is on screen the browser's black shows; the imprint is dark text drawn on white, so the page
// is there once both show.
bool waitForImprintPage(QVPDFWebsiteViewController* imprint) {
    auto painted = [imprint] {
        const QImage frame = imprint->webView()->grab().toImage();
        if (!frame.valid(8, 8) || frame.pixelColor(8, 8) != QColor(Qt::white)) {
            return false;
        }
        // The heading's first line, in the page's upper left.
        for (int y = 0; y < std::min(frame.height(), 120); y += 2) {
            for (int x = 0; x < std::min(frame.width(), 300); x += 2) {
                if (frame.pixelColor(x, y).lightness() < 96) {
                    return true;
                }
            }
        }
        return false;
    };
    return testsupport::spinUntil([&] { return !pageText(imprint).isEmpty() && painted(); }, std::chrono::seconds(30));
}

// A real click on the middle of the first link whose address starts with `prefix`. The renderer may drop an early
// press while it sets up its input handling, so the page counts the presses it gets and a lost one is repeated.
void tapLink(QVPDFWebsiteViewController* imprint, const QString& prefix) {
    const QVariantList centre =
        evaluate(imprint, QStringLiteral("(() => { const r = document.querySelector(\"a[href^='%1']\")"
                                         ".getBoundingClientRect();"
                                         " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];"
                                         " })()")
                              .arg(prefix))
            .toList();
    ASSERT_EQ(centre.size(), 2);
    const QPoint pos(centre.at(0).toInt(), centre.at(1).toInt());
    const int before =
        evaluate(imprint, QStringLiteral("if (window.presses === undefined) {"
                                         " window.presses = 0;"
                                         " document.addEventListener('mousedown', () => { ++window.presses; }, true); }"
                                         " window.presses"))
            .toInt();
    QWidget* target = imprint->webView()->focusProxy();
    ASSERT_NE(target, nullptr);
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTest::mouseMove(target, pos);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, pos);
        if (testsupport::spinUntil([&] { return evaluate(imprint, QStringLiteral("window.presses")).toInt() > before; },
                                   std::chrono::milliseconds(500))) {
            return;
        }
    }
    FAIL() << "the page never got the tap on " << prefix.toStdString();
}

class ShelfImprintTest : public LibraryTestWorld {
protected:
    void TearDown() override {
        device::SystemOpener::setLauncher(nullptr);
        QVPDFWebsiteViewController::setMailComposer({});
        LibraryTestWorld::TearDown();
    }

    // The highlights shelf inside its navigation stack in a shown window, once its first server reload is over.
    ShelfViewController* showShelf() {
        ShelfViewController* shelf = ShelfViewController::initWithShelfType(ShelfViewController::Highlights);
        showWindow(new CustomNavigationController(shelf));
        EXPECT_TRUE(testsupport::spinUntil([shelf] { return shelf->busyView() == nullptr; }));
        testsupport::drainMainQueue();
        return shelf;
    }
};

// The logo opens the imprint in the kit's browser, from the server when reachable and from the store in offline
// mode: titled in the UI language, the server's HTML text on the page, the Done and action buttons on the right, and
// a tap on Done closes it.
TEST_F(ShelfImprintTest, TheLogoOpensTheImprintOfTheCurrentLocale) {
    struct Case {
        bool offline;
        const char* language;
        const char* title;
        const char* done;
    };
    const Case cases[] = {
        {false, "en", "Imprint", "Done"},
        {true, "en", "Imprint", "Done"},
        {false, "de", "Impressum", "Fertig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.offline ? "offline " : "online ") + c.language);
        ShelfViewController* shelf = showShelf();
        LanguageSwitcher::setLanguage(QString::fromLatin1(c.language));
        setOfflineMode(c.offline);
        clearRequestLog();
        QVPDFWebsiteViewController* imprint = openImprint(shelf);
        ASSERT_NE(imprint, nullptr);
        const std::vector<std::string> requests = loggedRequests();
        EXPECT_EQ(
            std::count_if(requests.begin(), requests.end(),
                          [](const std::string& request) { return request.find("/imprint/") != std::string::npos; }),
            c.offline ? 0 : 1);
        const QString stored = LocaleManager::getCurrentLocale()->imprint()->text();
        EXPECT_EQ(imprint->htmlString(), stored);
        EXPECT_EQ(imprint->title(), QString::fromUtf8(c.title));
        ASSERT_TRUE(waitForImprintPage(imprint));
        EXPECT_TRUE(pageText(imprint).contains(QStringLiteral("Erika Mustermann"))) << pageText(imprint).toStdString();

        const QList<ui::BarButtonItem*> right = imprint->navigationItem()->rightBarButtonItems();
        ASSERT_GE(right.size(), 2);
        EXPECT_EQ(right.at(0), imprint->doneItem());
        EXPECT_EQ(right.at(1), imprint->actionItem());
        EXPECT_EQ(imprint->doneItem()->title(), QString::fromUtf8(c.done));
        // The text has no address the system could open.
        EXPECT_FALSE(imprint->actionItem()->isEnabled());
        ui::BarButtonItem* done = imprint->doneItem();
        ASSERT_NE(done->hostWidget(), nullptr);
        testkit::tap(done->hostWidget(), done->frame().center());
        settleImprintScreens();
        EXPECT_EQ(shelf->presentedViewController(), nullptr);
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        setOfflineMode(false);
        m_window.reset();
    }
}

// The imprint's links work as they do in any page of the kit's browser: the telephone link the user taps goes to the
// system and the mail link to the mail composer while the imprint stays shown; a link of a scheme the system must
// never get (here in an imprint stored earlier, shown offline) goes nowhere.
TEST_F(ShelfImprintTest, TheImprintsLinksLeaveThroughTheSystem) {
    std::vector<QString> launches;
    device::SystemOpener::setLauncher([&launches](const QString& program, const QStringList& arguments) {
        launches.push_back(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
        return true;
    });
    std::vector<QString> mails;
    QVPDFWebsiteViewController::setMailComposer(
        {[] { return true; },
         [&mails](const QString& subject, const QStringList& recipients,
                  std::function<void(QVPDFWebsiteViewController::MailResult)> finished) {
             mails.push_back(subject + QLatin1Char(' ') + recipients.join(QLatin1Char(',')));
             finished(QVPDFWebsiteViewController::MailResult::Saved);
         }});

    ShelfViewController* shelf = showShelf();
    QVPDFWebsiteViewController* imprint = openImprint(shelf);
    ASSERT_NE(imprint, nullptr);
    ASSERT_TRUE(waitForImprintPage(imprint));
    std::vector<QString> refusals;
    QObject::connect(imprint, &QVPDFWebsiteViewController::refused, imprint,
                     [&refusals](const QUrl& url, const QString& reason) {
                         refusals.push_back(reason + QLatin1Char(' ') + url.toString());
                     });

    tapLink(imprint, QStringLiteral("tel:"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !launches.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(launches, std::vector<QString>{QStringLiteral("xdg-open tel:+4930123456")});
    tapLink(imprint, QStringLiteral("mailto:"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !mails.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(mails, std::vector<QString>{QStringLiteral("Email info@folioro.example")});
    testsupport::drainMainQueue();
    EXPECT_EQ(launches.size(), 1u);
    EXPECT_TRUE(refusals.empty());
    EXPECT_TRUE(pageText(imprint).contains(QStringLiteral("Erika Mustermann")));
    EXPECT_EQ(shownImprint(shelf), imprint);
    imprint->doneItem()->trigger();
    settleImprintScreens();
    m_window.reset();

    // Offline the stored imprint shows; one whose links name schemes the desktop must not open.
    LocaleManager::getCurrentLocale()->imprint()->setText(
        QStringLiteral("<h1>Legal notice</h1><p><a href=\"sms:+4930123456\">Text us</a></p>"
                       "<p><a href=\"file:///etc/passwd\">Our file</a></p>"));
    shelf = showShelf();
    setOfflineMode(true);
    imprint = openImprint(shelf);
    ASSERT_NE(imprint, nullptr);
    ASSERT_TRUE(waitForImprintPage(imprint));
    QObject::connect(imprint, &QVPDFWebsiteViewController::refused, imprint,
                     [&refusals](const QUrl& url, const QString& reason) {
                         refusals.push_back(reason + QLatin1Char(' ') + url.toString());
                     });
    launches.clear();
    for (const QString& scheme : {QStringLiteral("sms:"), QStringLiteral("file:")}) {
        SCOPED_TRACE(scheme.toStdString());
        refusals.clear();
        tapLink(imprint, scheme);
        ASSERT_TRUE(testsupport::spinUntil([&] { return !refusals.empty(); }, std::chrono::seconds(30)));
        EXPECT_TRUE(refusals.front().contains(scheme)) << refusals.front().toStdString();
        testsupport::drainMainQueue();
        EXPECT_TRUE(launches.empty());
        EXPECT_TRUE(pageText(imprint).contains(QStringLiteral("Legal notice")));
    }
    setOfflineMode(false);
}

// The imprint at both idioms, with the built-in colours and with the demo's server theme.
TEST_F(ShelfImprintTest, ImprintScreenshots) {
    const std::vector<contrastthemes::ThemeCase> themes = {contrastthemes::themeCases().at(0),
                                                           contrastthemes::themeCases().at(1)};
    for (const contrastthemes::ThemeCase& theme : themes) {
        contrastthemes::applyTheme(theme.answer);
        for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
            const QString name =
                QStringLiteral("shelf-imprint-%1-%2")
                    .arg(QString::fromStdString(theme.name),
                         idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone"));
            SCOPED_TRACE(name.toStdString());
            useIdiom(idiom);
            ShelfViewController* shelf = showShelf();
            QVPDFWebsiteViewController* imprint = openImprint(shelf);
            ASSERT_NE(imprint, nullptr);
            ASSERT_TRUE(waitForImprintPage(imprint));
            EXPECT_FALSE(testkit::grabPng(m_window.get(), name).isEmpty());
            imprint->doneItem()->trigger();
            settleImprintScreens();
            m_window.reset();
        }
    }
    contrastthemes::restoreBuiltInTheme();
    ui::Appearance::shared().resetToDefaults();
}

}  // namespace
}  // namespace backendtest
