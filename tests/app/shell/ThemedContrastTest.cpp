// Every text the login screen, the country chooser and the shelf draw on a themed background reads at 4.5:1 or
// better, with the built-in theme, the demo's server themes (loaded from the content generator through the app's
// own theme code) and server themes that pair their text colour badly with their backgrounds. The backgrounds are
// taken from what the screens paint (the login picture, the button face, the shelf strip under the title), not from
// the colour the app meant to paint. Screenshots of each screen per theme and idiom go to the test artifacts.
#include "app/backend/LoginViewController.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/theme/ThemeImageBuilder.h"
#include "app/foundation/theme/ThemeSource.h"
#include "app/shell/library/CategoryCell.h"
#include "app/shell/library/CategoryViewController.h"
#include "app/shell/library/CoverImageCache.h"
#include "app/shell/library/CoverView.h"
#include "app/shell/library/ShelfCell.h"
#include "app/shell/library/ShelfCollectionViewLayout.h"
#include "app/shell/library/ShelfDecorationView.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/start/CustomNavigationController.h"
#include "app/shell/start/LocaleViewCell.h"
#include "app/shell/start/LocaleViewController.h"
#include "emulator/generate/ContentTables.h"
#include "emulator/generate/GeneratedSettings.h"
#include "platform/core/Clock.h"
#include "platform/core/Container.h"
#include "platform/core/Dispatch.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/TableView.h"
#include "tests/app/shell/ShellTestWorld.h"
#include "tests/support/ServerThemes.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
namespace contrast = ui::contrast;
namespace testkit = ui::testkit;

using contrastthemes::builtInAnswer;
using contrastthemes::ThemeCase;
using contrastthemes::themeCases;

// The colour as #AARRGGBB text, used in failure messages.
QString colourText(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

// Runs once per theme case from themeCases(): SetUp applies the case's server answer and TearDown
// goes back to the built-in theme. Each check builds its screen for the current idiom, grabs what
// it paints and compares text colours with the sampled pixels.
class ThemedContrastTest : public ShellTestWorld, public ::testing::WithParamInterface<ThemeCase> {
protected:
    void SetUp() override {
        ShellTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // Stored covers live in the app's container; one for the whole process, as the app has.
        static QTemporaryDir container;
        ASSERT_TRUE(container.isValid());
        // An empty result from Container::setUp means the container is ready.
        ASSERT_FALSE(core::Container::setUp(container.path()).has_value());
        const QString path = m_folder.filePath(QStringLiteral("AppSettings.plist"));
        // Password reset is enabled because checkLogin asserts that the forgot-password button is
        // visible.
        ASSERT_TRUE(propertylist::writeFile(path, QVariantMap{{QStringLiteral("LoginMode"), QStringLiteral("personal")},
                                                              {QStringLiteral("PasswordResetEnabled"), true}}));
        AppSettings::setDeploymentPath(path);
        // The case's answer is applied before any screen is built, so every view takes the theme's
        // colours.
        applyTheme(GetParam().answer);
    }

    void TearDown() override {
        m_window.reset();
        m_shelf.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The active theme outlives the test: back to the built-in colours with shadows off, as a fresh start has.
        applyTheme(builtInAnswer(false));
        // The theme source and the appearance are shared across tests, so they are reset here as
        // well.
        ThemeSource::setShared(nullptr);
        ui::Appearance::shared().resetToDefaults();
        CoverImageCache::shared().clear();
        ShellTestWorld::TearDown();
    }

    // Loads `answer` the way the app loads a server theme: CMSTheme fetches it from the theme source and applies it.
    void applyTheme(const json& answer) {
        contrastthemes::applyTheme(answer);
        // Images built from the previous theme and cached covers are dropped, so buttons, strips
        // and covers are drawn again in the new colours.
        ThemeImageBuilder::activeImageBuilder().invalidateCache();
        CoverImageCache::shared().clear();
    }

    QString shotName(const char* screen) const {
        return QStringLiteral("theme-%1-%2-%3")
            .arg(QString::fromStdString(GetParam().name), QString::fromLatin1(screen),
                 ui::Device::isPad() ? QStringLiteral("tablet") : QStringLiteral("phone"));
    }

    // The colours of `image` down the middle of `area` and near its two sides, at its top, middle and bottom.
    static QList<QColor> coloursUnder(const QImage& image, const QRect& area) {
        QList<QColor> colours;
        // The area is clipped to the image, and the side samples sit 2 pixels inside it to stay
        // off the edge. For area (10, 20, 100, 30) the nine samples are x 12, 59, 107 at y 20, 34,
        // 49.
        const QRect inside = area.intersected(image.rect());
        for (const int y : {inside.top(), inside.center().y(), inside.bottom()}) {
            for (const int x : {inside.left() + 2, inside.center().x(), inside.right() - 2}) {
                colours.append(image.pixelColor(x, y));
            }
        }
        return colours;
    }

    static void expectReadable(const QString& what, const QColor& text, const QList<QColor>& backgrounds) {
        // An empty list is fatal, since it would let the check pass with nothing compared.
        ASSERT_FALSE(backgrounds.isEmpty()) << what.toStdString();
        for (const QColor& background : backgrounds) {
            // Every sampled background must reach the minimum text contrast, not just an average
            // of them.
            EXPECT_GE(contrast::contrastRatio(text, background), contrast::kMinimumTextContrast)
                << what.toStdString() << ": " << colourText(text).toStdString() << " on "
                << colourText(background).toStdString();
        }
    }

    static void expectShadowSetsTextOff(const QString& what, const ui::Label* label) {
        // Only labels that have a shadow are checked: the shadow must differ from the text colour
        // by at least 3:1.
        if (label->shadowColor().isValid()) {
            EXPECT_GE(contrast::contrastRatio(label->shadowColor(), label->textColor()), 3.0)
                << what.toStdString() << ": shadow " << colourText(label->shadowColor()).toStdString() << " under "
                << colourText(label->textColor()).toStdString();
        }
    }

    ui::Window* show(ui::ViewController* root) {
        // The previous window is destroyed and its deferred deletions delivered before the new one
        // is shown, so only one window is on screen; settling on the manual clock finishes its
        // animations.
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        showWindow(root);
        QApplication::setActiveWindow(m_window.get());
        testkit::settle(m_clock);
        return m_window.get();
    }

    // A document whose cover is stored on the device already, or none (the placeholder with the file type).
    FileState* document(qint64 id, const QString& title, const QColor& cover) {
        store::Context& context = mainContext();
        File* file = context.insert<File>();
        file->setCmsID(id);
        file->setTitle(title);
        file->setFileURL(QStringLiteral("/files/%1/document.pdf").arg(id));
        if (cover.isValid()) {
            // A 150×200 cover in the given colour with a white bar and a lighter block, so the
            // image is not a single flat colour.
            QImage image(150, 200, QImage::Format_RGB32);
            image.fill(cover);
            QPainter painter(&image);
            painter.fillRect(QRect(15, 20, 120, 12), Qt::white);
            painter.fillRect(QRect(15, 120, 120, 50), cover.lighter(150));
            painter.end();
            // Saved under the item's directory and linked as a thumbnail by relative path; the
            // thumbnail id is 500 plus the document id, e.g. 601 for document 101.
            const QString path = Path::itemDirectoryForCmsID(id) + QStringLiteral("/cover.png");
            EXPECT_TRUE(image.save(path, "PNG"));
            auto* thumbnail = context.insert<Thumbnail>();
            thumbnail->setCmsID(500 + id);
            thumbnail->setFileURL(QStringLiteral("/uploads/thumbs/200/%1.png").arg(500 + id));
            thumbnail->setFilePath(Path::getRelativePath(path));
            file->setThumbnail(thumbnail);
        }
        // The file state for the logged-in user is what a shelf cell displays; the save must
        // succeed.
        FileState* state = file->addFileStateForUser();
        EXPECT_EQ(context.save(), std::nullopt);
        return state;
    }

    void checkLogin() {
        auto* screen = new LoginViewController(nullptr, m_clock);
        show(screen);
        const QImage background = screen->backgroundImageView()->image().toImage();
        ASSERT_FALSE(background.isNull());
        // The picture must be the size of the view, so that label and button geometries index its
        // pixels directly.
        ASSERT_EQ(background.size(), screen->view()->size());
        for (ui::Label* label : {screen->offlineLabel(), screen->savePasswordLabel(), screen->versionLabel()}) {
            expectReadable(label->text(), label->textColor(), coloursUnder(background, label->geometry()));
        }
        for (ui::Button* button : {screen->forgotPassword(), screen->infoButton()}) {
            ASSERT_TRUE(button->isVisible());
            // A button's text colour is its tint; the info button has no title and is named "info"
            // in messages.
            expectReadable(button->title().isEmpty() ? QStringLiteral("info") : button->title(), button->tintColor(),
                           coloursUnder(background, button->geometry()));
        }
        EXPECT_FALSE(testkit::grabPng(m_window.get(), shotName("login")).isEmpty());
    }

    void checkCountryChooser() {
        User* user = logIn(QStringLiteral("alice"), 1);
        // Three locales of the user, so the chooser must list exactly three rows.
        const std::pair<qint64, const char*> countries[] = {{5, "Switzerland"}, {6, "Austria"}, {7, "Germany"}};
        for (const auto& [id, title] : countries) {
            addLocale(user, id, QStringLiteral("de"))->setTitle(QString::fromLatin1(title));
        }
        ASSERT_EQ(mainContext().save(), std::nullopt);
        auto* chooser = new LocaleViewController([] {});
        show(chooser);
        // The prompt becomes visible only after the chooser has loaded, so the check waits for it.
        ASSERT_TRUE(testsupport::spinUntil([chooser] { return chooser->promptLabel()->isVisible(); }));
        // Scaled to the view's size so that label geometry maps onto pixels.
        const QImage background = chooser->backgroundView()->image().toImage().scaled(chooser->view()->size());
        ui::Label* prompt = chooser->promptLabel();
        expectReadable(prompt->text(), prompt->textColor(), coloursUnder(background, prompt->geometry()));
        ASSERT_EQ(chooser->tableView()->numberOfRowsInSection(0), 3);
        chooser->tableView()->layoutIfNeeded();
        for (int row = 0; row < 3; ++row) {
            auto* cell = dynamic_cast<LocaleViewCell*>(chooser->tableView()->cellForRowAt(ui::IndexPath{0, row}));
            ASSERT_NE(cell, nullptr) << row;
            GradientButton* button = cell->button();
            // The face as painted, sampled beside the title inside the outline.
            const QImage face = button->grab().toImage();
            // A single pixel of the grabbed face, near the left edge at mid height, stands for the
            // button's background.
            const QColor painted = face.pixelColor(QPoint(4, face.height() / 2) * face.devicePixelRatio());
            expectReadable(button->title(), button->titleColor(), {painted});
        }
        EXPECT_FALSE(testkit::grabPng(m_window.get(), shotName("chooser")).isEmpty());
    }

    // Shelf cells in the shelf's own layout over its strips, as the shelf screen shows them.
    class Shelf final : public ui::CollectionViewDataSource {
    public:
        // Data source holding the file states to show, one cell per state in order.
        explicit Shelf(std::vector<FileState*> states) : m_states(std::move(states)) {}
        int numberOfItemsInSection(ui::CollectionView&, int) override { return int(m_states.size()); }
        ui::CollectionViewCell* cellForItemAt(ui::CollectionView& view, const ui::IndexPath& indexPath) override {
            // Cells are reused through the shelf cell's identifier, so each one must be given the
            // state for its item.
            auto* cell = static_cast<ShelfCell*>(
                view.dequeueReusableCell(QString::fromLatin1(ShelfCell::kReuseIdentifier), indexPath));
            cell->displayFileState(m_states[std::size_t(indexPath.item)]);
            return cell;
        }

    private:
        std::vector<FileState*> m_states;
    };

    void checkShelf() {
        logIn(QStringLiteral("alice"), 1);
        std::vector<FileState*> states;
        const char* titles[] = {"Price list 2026",
                                "Industrial pumps – product catalogue",
                                "Sales training deck",
                                "Service agreement",
                                "Montageanleitung Bürostühle",
                                "Kitchen planner",
                                "Lighting 2026",
                                "Warranty terms"};
        // QColor() is invalid, so document() stores no cover for the third title and its cell
        // shows the placeholder; the other covers range from near black to near white.
        const QColor covers[] = {QColor(30, 90, 160),  QColor(160, 60, 40),  QColor(),           QColor(40, 130, 80),
                                 QColor(120, 80, 150), QColor(200, 150, 40), QColor(20, 20, 20), QColor(230, 230, 230)};
        for (int i = 0; i < 8; ++i) {
            // Document ids 101 to 108.
            states.push_back(document(101 + i, QString::fromUtf8(titles[i]), covers[i]));
        }
        m_shelfSource = std::make_unique<Shelf>(states);
        auto* layout = new ShelfCollectionViewLayout(m_clock);
        m_shelf = std::make_unique<ui::CollectionView>(layout);
        m_shelf->registerCell(QString::fromLatin1(ShelfCell::kReuseIdentifier), [] { return new ShelfCell; });
        // The row background decoration draws the strips under the titles that are sampled below.
        m_shelf->registerDecorationView(QString::fromLatin1(ShelfCollectionViewLayout::kRowBackgroundDecoration),
                                        [] { return new ShelfDecorationView; });
        m_shelf->setFrameShape(QFrame::NoFrame);
        QPalette palette = m_shelf->viewport()->palette();
        // The viewport is filled with the active theme's light background colour.
        palette.setColor(QPalette::Window, Theme::activeTheme().backgroundColorLight());
        m_shelf->viewport()->setPalette(palette);
        m_shelf->viewport()->setAutoFillBackground(true);
        const QSize size = ui::Device::isPad() ? QSize(1024, 460) : QSize(390, 360);
        m_shelf->resize(size);
        // Grid mode laid out for the view's width, e.g. 1024 on the tablet.
        layout->setupForMode(ShelfCollectionViewLayout::Mode::Grid, size.width());
        m_shelf->setDataSource(m_shelfSource.get());
        m_shelf->show();
        m_shelf->layoutIfNeeded();
        const QList<ui::CollectionViewCell*> cells = m_shelf->visibleCells();
        // At least four cells must be visible for the check to mean anything.
        ASSERT_GE(cells.size(), 4);
        for (ui::CollectionViewCell* cell : cells) {
            // Waits until each cell shows its cover or its placeholder, so the grab has the final
            // pictures.
            ASSERT_TRUE(testsupport::spinUntil([cell] {
                const auto state = static_cast<ShelfCell*>(cell)->coverView()->coverState();
                return state == CoverView::CoverState::Cover || state == CoverView::CoverState::Placeholder;
            }));
        }
        // The strip under each title, grabbed with the titles out of the way.
        for (ui::CollectionViewCell* cell : cells) {
            // The titles are hidden so the grab shows only the strips and covers under them; each
            // one is shown again before it is checked.
            static_cast<ShelfCell*>(cell)->titleLabel()->hide();
        }
        const QImage strips = m_shelf->viewport()->grab().toImage().scaled(m_shelf->viewport()->size());
        for (ui::CollectionViewCell* cell : cells) {
            ui::Label* title = static_cast<ShelfCell*>(cell)->titleLabel();
            title->show();
            // The title's rectangle is mapped into viewport coordinates, which are the coordinates
            // of the grabbed image.
            const QRect area(cell->mapTo(m_shelf->viewport(), title->geometry().topLeft()), title->size());
            const QString what = static_cast<ShelfCell*>(cell)->fileState()->file()->title();
            expectReadable(what, title->textColor(), coloursUnder(strips, area));
            expectShadowSetsTextOff(what, title);
        }
        EXPECT_FALSE(testkit::grabPng(m_shelf.get(), shotName("shelf")).isEmpty());
    }

    // `label` (its lines centred top to bottom) against what its screen paints under them: the window grabbed with
    // the label hidden.
    void expectReadableOnScreen(ui::Label* label) {
        ASSERT_TRUE(label->isVisible()) << label->text().toStdString();
        label->hide();
        // Scaled to the window's size so that mapped coordinates index pixels directly.
        const QImage screen = m_window->grab().toImage().scaled(m_window->size());
        label->show();
        // The text's height is the wrapped line count times the line spacing, at least one line,
        // centred in the label: a 100-high label with 2 lines of spacing 20 is sampled from y 30
        // to 69.
        const qsizetype lines =
            ui::wrapText(label->text(), label->font(), label->width(), label->numberOfLines()).lines.size();
        const int textHeight = QFontMetrics(label->font()).lineSpacing() * int(std::max<qsizetype>(lines, 1));
        const QRect area(label->mapTo(m_window.get(), QPoint(0, (label->height() - textHeight) / 2)),
                         QSize(label->width(), textHeight));
        expectReadable(label->text(), label->textColor(), coloursUnder(screen, area));
    }

    // The categories screen with no categories says so, and its pull-to-refresh title is written in its tint above
    // the list's background.
    void checkCategories() {
        logIn(QStringLiteral("alice"), 1);
        auto* categories = new CategoryViewController;
        show(new CustomNavigationController(categories));
        expectReadableOnScreen(categories->emptyLabel());
        ui::TableView* table = categories->tableView();
        const QImage list = table->viewport()->grab().toImage().scaled(table->viewport()->size());
        // The refresh title's tint is compared with the list background sampled over the whole
        // viewport.
        expectReadable(QStringLiteral("pull to refresh"), table->refreshControl()->tintColor(),
                       coloursUnder(list, list.rect()));
        EXPECT_FALSE(testkit::grabPng(m_window.get(), shotName("categories")).isEmpty());
    }

    // Without a chosen place the locations shelf is empty and says so in the middle of a strip.
    void checkEmptyShelf() {
        logIn(QStringLiteral("alice"), 1);
        ShelfViewController* shelf = ShelfViewController::initWithShelfType(ShelfViewController::Locations, m_clock);
        show(new CustomNavigationController(shelf));
        // The busy view must be gone and the main queue drained before the empty label is in its
        // final place.
        ASSERT_TRUE(testsupport::spinUntil([shelf] { return shelf->busyView() == nullptr; }));
        testsupport::drainMainQueue();
        shelf->collectionView()->layoutIfNeeded();
        expectReadableOnScreen(shelf->emptyLabel());
        expectIconsStandOut(shelf->layoutButton());
        expectIconsStandOut(shelf->actionButton());
        EXPECT_FALSE(testkit::grabPng(m_window.get(), shotName("shelf-empty")).isEmpty());
    }

    // An icon of the bar, as the bar draws it, stands out from the bar at 3:1 or better: the colour of the bar is
    // the commonest in the button's box, the icon's the one furthest from it (its edges are blended into the bar).
    static void expectIconsStandOut(ui::BarButtonItem* item) {
        ASSERT_NE(item, nullptr);
        QWidget* bar = item->hostWidget();
        ASSERT_NE(bar, nullptr);
        const QImage image = bar->grab().toImage().scaled(bar->size());
        const QRect box = item->frame().intersected(image.rect());
        ASSERT_FALSE(box.isEmpty());
        // Alpha is forced to opaque, so colours that differ only in alpha are counted together.
        std::map<QRgb, int> counts;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                ++counts[image.pixel(x, y) | 0xff000000u];
            }
        }
        // The commonest colour in the box is taken as the bar.
        const QColor background =
            QColor::fromRgb(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                return a.second < b.second;
                            })->first);
        // The search starts at 1.0, a colour's ratio with itself, so if no pixel differs from the
        // bar the icon stays the bar colour and the check fails.
        double best = 1.0;
        QColor icon = background;
        for (const auto& [rgb, count] : counts) {
            const double ratio = contrast::contrastRatio(QColor::fromRgb(rgb), background);
            if (ratio > best) {
                best = ratio;
                icon = QColor::fromRgb(rgb);
            }
        }
        // For example, a black icon on a white bar reaches 21:1.
        EXPECT_GE(best, contrast::kMinimumGraphicContrast)
            << item->title().toStdString() << ": " << colourText(icon).toStdString() << " on "
            << colourText(background).toStdString();
    }

    // Category rows of the current place, offline so that the list comes from the store at once.
    void checkCategoryRows() {
        User* user = logIn(QStringLiteral("alice"), 1);
        Locale* locale = addLocale(user, 1, QStringLiteral("en"));
        LocaleManager::setCurrentLocale(locale);
        // Offline mode is switched back off at the end, together with the categories and the
        // chosen place.
        SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kOfflineGroup, settingkeys::kOfflineMode,
                                                              true);
        const std::pair<qint64, const char*> names[] = {{1, "Brochures"}, {2, "Price lists"}, {3, "Training"}};
        for (const auto& [id, name] : names) {
            FileCategory::fileCategoryWithID(id, locale, user)->setName(QString::fromLatin1(name));
        }
        ASSERT_EQ(mainContext().save(), std::nullopt);
        auto* categories = new CategoryViewController;
        show(new CustomNavigationController(categories));
        ui::TableView* table = categories->tableView();
        ASSERT_EQ(table->numberOfRowsInSection(0), 3);
        table->layoutIfNeeded();
        for (int row = 0; row < 3; ++row) {
            auto* cell = dynamic_cast<CategoryCell*>(table->cellForRowAt(ui::IndexPath{0, row}));
            ASSERT_NE(cell, nullptr) << row;
            expectReadableOnScreen(cell->titleLabel());
            expectShadowSetsTextOff(cell->titleLabel()->text(), cell->titleLabel());
        }
        EXPECT_FALSE(testkit::grabPng(m_window.get(), shotName("category-rows")).isEmpty());
        // The window is released before the categories are deleted.
        m_window.reset();
        // The next idiom starts without categories or a chosen place again.
        for (FileCategory* category : mainContext().fetch<FileCategory>(FileCategory::fetchRequest())) {
            mainContext().deleteObject(category);
        }
        ASSERT_EQ(mainContext().save(), std::nullopt);
        LocaleManager::removeCurrentLocale();
        SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kOfflineGroup, settingkeys::kOfflineMode,
                                                              false);
    }

    dispatch::ManualClock m_clock;
    std::unique_ptr<Shelf> m_shelfSource;
    std::unique_ptr<ui::CollectionView> m_shelf;
};

TEST_P(ThemedContrastTest, LoginTextsAreReadable) {
    // Both idioms run in one test, so anything a check leaves behind must be undone at the end of
    // each loop pass.
    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        SCOPED_TRACE(idiom == ui::Idiom::Tablet ? "tablet" : "phone");
        useIdiom(idiom);
        checkLogin();
    }
}

TEST_P(ThemedContrastTest, CountryChooserTextsAreReadable) {
    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        SCOPED_TRACE(idiom == ui::Idiom::Tablet ? "tablet" : "phone");
        useIdiom(idiom);
        checkCountryChooser();
        m_window.reset();
        // The chooser's check leaves a window and may leave a chosen place; both are cleared
        // before the next idiom.
        LocaleManager::removeCurrentLocale();
    }
}

TEST_P(ThemedContrastTest, ShelfTitlesAndTheirShadowsAreReadable) {
    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        SCOPED_TRACE(idiom == ui::Idiom::Tablet ? "tablet" : "phone");
        useIdiom(idiom);
        // Images built for the previous idiom's size are dropped before the shelf is built again.
        ThemeImageBuilder::activeImageBuilder().invalidateCache();
        checkShelf();
        m_shelf.reset();
        // The documents are deleted so the next idiom can insert the same ids again.
        for (File* old : mainContext().fetch<File>(File::fetchRequest())) {
            mainContext().deleteObject(old);
        }
        ASSERT_EQ(mainContext().save(), std::nullopt);
    }
}

TEST_P(ThemedContrastTest, EmptyCategoriesEmptyShelfAndCategoryRowsAreReadable) {
    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        SCOPED_TRACE(idiom == ui::Idiom::Tablet ? "tablet" : "phone");
        useIdiom(idiom);
        checkCategories();
        checkEmptyShelf();
        // checkCategoryRows undoes its own categories, place and offline mode, so the next idiom
        // starts from the same state.
        checkCategoryRows();
    }
}

// Each instantiated test is named after its theme case.
INSTANTIATE_TEST_SUITE_P(Themes, ThemedContrastTest, ::testing::ValuesIn(themeCases()),
                         [](const ::testing::TestParamInfo<ThemeCase>& param) { return param.param.name; });

// The demo's server themes are sound on their own: the theme's text colour passes on every background the theme
// names for text, so the demo shows the theme as designed rather than colours the app had to replace.
TEST(DemoThemeTest, ItsOwnTextColourReadsOnEveryBackgroundItNames) {
    // Both generated palettes are checked the same way.
    for (const emulator::tables::ThemeColors* colours :
         {&emulator::tables::defaultThemeColors(), &emulator::tables::alternateThemeColors()}) {
        SCOPED_TRACE(colours->highlight);
        const QColor text(QString::fromLatin1(colours->text));
        const QColor light(QString::fromLatin1(colours->backgroundLight));
        const QColor dark(QString::fromLatin1(colours->backgroundDark));
        for (const char* background : {colours->backgroundLight, colours->backgroundDark, colours->button,
                                       colours->loginTop, colours->loginBottom}) {
            EXPECT_GE(contrast::contrastRatio(text, QColor(QString::fromLatin1(background))),
                      contrast::kMinimumTextContrast)
                << colours->text << " on " << background;
        }
        // The strip's lower part under the cover titles, and the bars.
        EXPECT_GE(contrast::contrastRatio(text, contrast::gradientColorAt(light, dark, 0.6)),
                  contrast::kMinimumTextContrast);
        // The highlight colour must also read as text on the light background.
        EXPECT_GE(contrast::contrastRatio(QColor(QString::fromLatin1(colours->highlight)), light),
                  contrast::kMinimumTextContrast);
        // The shadow colour must set the text off at 3:1, the same bar as expectShadowSetsTextOff.
        EXPECT_GE(contrast::contrastRatio(QColor(QString::fromLatin1(colours->shadow)), text), 3.0);
    }
}

}  // namespace
