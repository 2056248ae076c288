// Office documents through the real app against the emulator, at both idioms. The salesperson logs in, finds the
// demo content's presentation and price list in their categories and opens each: the screen says that the document
// is being prepared while the real converter makes its PDF, then shows its pages read-only, and the pages turn with
// the keys.
#include "app/foundation/files/DocumentConversion.h"
#include "platform/device/DocumentConverter.h"
#include "tests/journeys/JourneySteps.h"

#include <QTest>

// A namespace of its own: the journeys' files may be compiled as one.
namespace journeys {
namespace office {
namespace {

// The converter starts slowly on a busy machine: the time a conversion may take before the journey gives up.
constexpr std::chrono::seconds kConversionDeadline{240};

class OfficeJourney : public JourneyTest {
protected:
    // The generated document of `mimeType` and the chain of categories (top level first) that lists it in the
    // journey's locale.
    qint64 documentOfType(const std::string& mimeType, std::vector<std::string>* path) const {
        for (const nlohmann::json& candidate : content()["documents"]) {
            if (candidate.value("file_mime_type", std::string()) != mimeType) {
                continue;
            }
            for (const nlohmann::json& categoryID : candidate.value("_categories", nlohmann::json::array())) {
                const std::string first =
                    categoryID.is_string() ? categoryID.get<std::string>() : std::to_string(categoryID.get<qint64>());
                std::vector<std::string> chain{first};
                const nlohmann::json* walk = category(first);
                if (!walk || (*walk)["_locale"].get<std::string>() != localeID()) {
                    continue;
                }
                while (walk && !walk->value("parent_ids", nlohmann::json::array()).empty()) {
                    const nlohmann::json& parent = (*walk)["parent_ids"][0];
                    chain.insert(chain.begin(),
                                 parent.is_string() ? parent.get<std::string>() : std::to_string(parent.get<qint64>()));
                    walk = category(chain.front());
                }
                *path = chain;
                const nlohmann::json& id = candidate["id"];
                return id.is_string() ? std::stoll(id.get<std::string>()) : id.get<qint64>();
            }
        }
        return 0;
    }

    // Back to the category browser's top level, so that a second document is browsed to from the top.
    void browserToTop(ShelfViewController* shelf) {
        ui::NavigationController* browser = nullptr;
        if (GetParam() == Idiom::Tablet) {
            auto* top = qobject_cast<CategoryViewController*>(CustomTabBarController::findScreen(
                tab(TabBarItems::Categories), QStringLiteral("CategoryViewController")));
            browser = top ? top->navigationController() : nullptr;
        } else {
            browser = qobject_cast<ui::NavigationController*>(shelf->catController());
        }
        if (browser) {
            browser->popToRootViewController(false);
            settle();
        }
    }

    // A key pressed on the keyboard, through the window.
    void pressKey(Qt::Key key) {
        QTest::keyClick(app().window()->windowHandle(), key);
        settle();
    }

    // Opens document `id` from the category shelf, waits through the conversion and pages it twice with the keys.
    void openAndPage(ShelfViewController* shelf, qint64 id, const QString& name, bool expectConversion) {
        ASSERT_TRUE(doubleTapDocument(shelf, id));
        FileViewController* screen = nullptr;
        ASSERT_TRUE(waitFor([&] { return (screen = fileScreen()) != nullptr; })) << shownScreens();
        EXPECT_TRUE(screen->isConvertedDocument());
        if (expectConversion) {
            ASSERT_TRUE(waitFor([&] { return screen->conversionView() && screen->conversionView()->isVisible(); },
                                kScreenDeadline))
                << "the screen says that the document is being prepared";
            step(name + QStringLiteral("-converting"));
        }
        ASSERT_TRUE(
            waitFor([&] { return screen->pdfViewController() && screen->pdfViewController()->pdfViewController(); },
                    kConversionDeadline))
            << "the converted document is shown; the screen says \"" << screen->messageText().toStdString() << "\"";
        PDFViewController* pdf = screen->pdfViewController();
        EXPECT_TRUE(pdf->isReadOnly());
        EXPECT_TRUE(screen->messageText().isEmpty());
        EXPECT_TRUE(testkit::visibleAlerts().isEmpty()) << shownScreens();
        QVPDFViewController* viewer = pdf->pdfViewController();
        ASSERT_GT(viewer->numberOfPages(), 2);
        ASSERT_TRUE(pagesRendered());
        step(name + QStringLiteral("-shown"));

        const int firstPage = viewer->currentPage();
        for (int turn = 1; turn <= 2; ++turn) {
            pressKey(Qt::Key_PageDown);
            EXPECT_TRUE(waitFor([&] { return viewer->currentPage() > firstPage + turn - 1; }, kScreenDeadline))
                << "Page Down turns from page " << firstPage << "; now on " << viewer->currentPage();
        }
        ASSERT_TRUE(pagesRendered());
        step(name + QStringLiteral("-paged"));

        if (pdf->isNavBarHidden()) {
            testkit::tap(viewer->view());
            ASSERT_TRUE(waitFor([&] { return !pdf->isNavBarHidden(); }, kScreenDeadline));
        }
        // No drawing on a converted document.
        EXPECT_EQ(pdf->redliningMenuViewController(), nullptr);
        tapBarItem(pdf->quitItem());
        ASSERT_TRUE(waitFor([&] { return fileScreen() == nullptr; })) << shownScreens();
    }
};

TEST_P(OfficeJourney, ThePresentationAndThePriceListOpenAndPage) {
    if (ranInChildProcess()) {
        return;
    }
    if (device::DocumentConverter::findProgram().isEmpty()) {
        GTEST_SKIP() << "no converter installed";
    }
    firstLogin(false);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(selectTab(TabBarItems::Categories));
    ShelfViewController* shelf = shelfIn(TabBarItems::Categories);
    ASSERT_NE(shelf, nullptr);

    struct Document {
        const char* mimeType;
        const char* name;
    };
    const Document documents[] = {
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "presentation"},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "price-list"},
    };
    for (const Document& document : documents) {
        std::vector<std::string> path;
        const qint64 id = documentOfType(document.mimeType, &path);
        ASSERT_NE(id, 0) << "the demo content holds a " << document.name;
        browserToTop(shelf);
        bool browsed = false;
        browseCategories(path, shelf, &browsed);
        ASSERT_TRUE(browsed && waitFor([&] { return contains(shownIDs(shelf), id); }, kScreenDeadline))
            << "category " << path.back() << " shows " << describe(shownIDs(shelf));
        openAndPage(shelf, id, QString::fromLatin1(document.name), true);
        if (HasFatalFailure()) {
            return;
        }
    }

    EXPECT_TRUE(DocumentConversion::sharedInstance().isIdle());
}

INSTANTIATE_TEST_SUITE_P(Idioms, OfficeJourney, ::testing::Values(Idiom::Tablet, Idiom::Phone),
                         [](const ::testing::TestParamInfo<Idiom>& param) {
                             return std::string(param.param == Idiom::Tablet ? "Tablet" : "Phone");
                         });

}  // namespace
}  // namespace office
}  // namespace journeys
