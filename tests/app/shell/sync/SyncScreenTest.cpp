// The sync screen against the emulator's generated content (three category levels): its rows and their states, the
// progress circle, the tree under each filter and keyword, download and delete all, row downloads and cancels, the
// offline question, the imprint, and screenshots at both idioms with the built-in and the demo's server theme.
#include "QVPDFKit/QVPDFWebsiteViewController.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "app/backend/FileDownloadOperation.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/FileSize.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/theme/CustProgressView.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "app/foundation/tracking/TrackingOptInHelper.h"
#include "app/shell/library/CoverDownloader.h"
#include "app/shell/library/CoverImageCache.h"
#include "app/shell/library/CoverView.h"
#include "app/shell/start/CustomNavigationController.h"
#include "app/shell/sync/CategorySyncTableViewCell.h"
#include "app/shell/sync/SyncViewCell.h"
#include "app/shell/sync/SyncViewController.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/PropertyList.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Predicate.h"
#include "platform/store/Sqlite.h"
#include "platform/store/Store.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/foundation/tracking/TrackingSink.h"
#include "tests/app/shell/LibraryTestWorld.h"
#include "tests/support/InterfaceTexts.h"
#include "tests/support/ServerThemes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QThreadPool>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

namespace backendtest {
namespace {

namespace testkit = ui::testkit;
using State = SyncViewCell::ButtonState;

// Runs queued main-thread work, waits until no animation is running, then runs the main queue
// again, so that whatever the ends of those animations queued (a shown alert, a pushed screen) is
// done before a test looks at the widgets.
void settle() {
    testsupport::drainMainQueue();
    testsupport::spinUntil([] { return ui::Animation::runningCount() == 0; });
    testsupport::drainMainQueue();
}

// The documents of the current locale, by id.
std::vector<File*> allDocuments() {
    // Every stored document, narrowed and sorted below, so that tests picking files[0], files[1]
    // and so on get the same documents on each run.
    std::vector<File*> files = store::records::findAll<File>();
    Locale* locale = LocaleManager::getCurrentLocale();
    // A document is dropped when the current locale is not among its locales or when it sits in no
    // category; such a document has no row in the sync tree, so a test would find no cell for it.
    std::erase_if(files, [locale](File* file) {
        const std::vector<Locale*> locales = file->locales();
        return std::find(locales.begin(), locales.end(), locale) == locales.end() || file->categories().empty();
    });
    // cmsID() is an optional here, so the comparison is std::optional's: documents without an id
    // sort before all others, and the rest go by ascending id.
    std::sort(files.begin(), files.end(), [](File* a, File* b) { return a->cmsID() < b->cmsID(); });
    return files;
}

std::string pathOf(const QString& address) {
    return QUrl(address).path().toStdString();
}

// Each test gets its own SyncManager, installed as the shared sync control for the length of the
// test, with a free-space probe the test can make refuse; the server, store and window come from
// LibraryTestWorld.
class SyncScreenTest : public LibraryTestWorld {
protected:
    // If the world's own setup failed fatally, no manager is made, and TearDown, which checks
    // m_manager, then skips its part.
    void SetUp() override {
        LibraryTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        m_manager = std::make_shared<SyncManager>();
        // The probe ignores the number of bytes it is asked about and answers with m_enoughSpace,
        // so a test chooses between enough and too little space by setting that one field.
        m_manager->setFreeSpaceProbe([this](quint64) { return m_enoughSpace; });
        // Anything reaching the sync engine through SyncControl now reaches this manager and its
        // queue; TearDown puts the world's m_sync back in its place.
        SyncControl::setShared(m_manager);
        // Each document's item folder is removed, so no copy stored by an earlier test counts as
        // downloaded here; documents without a cmsID have no folder and are passed over.
        for (File* file : allDocuments()) {
            if (file->cmsID()) {
                QDir(Path::itemDirectoryForCmsID(*file->cmsID())).removeRecursively();
            }
        }
    }

    // The order matters: the manager is stopped, the server's faults are cleared so that held
    // transfers answer and their operations can end, the queue is waited on until it is empty, and
    // the main queue runs their completions, all before the window and the screen go and the
    // shared control is swapped back.
    void TearDown() override {
        if (m_manager) {
            m_manager->stop();
            control("DELETE", "/_control/faults");
            // downloadQueue() may give null, and then there is nothing to wait for.
            if (dispatch::OperationQueue* queue = m_manager->downloadQueue()) {
                testsupport::spinUntil([queue] { return queue->operationCount() == 0; });
            }
            testsupport::drainMainQueue();
        }
        m_window.reset();
        SyncControl::setShared(m_sync);
        LibraryTestWorld::TearDown();
    }

    // The screen in its navigation stack in a window of the idiom's size, its first data load done.
    SyncViewController* showScreen() {
        auto* screen = new SyncViewController(m_manager);
        showWindow(new CustomNavigationController(screen));
        settle();
        // The first load must have rebuilt the tree at least once, removed its loading overlay and
        // finished any tree read in progress; the wait runs up to 60 seconds, and an EXPECT rather
        // than an ASSERT lets the caller go on with the screen either way.
        EXPECT_TRUE(testsupport::spinUntil(
            [screen] {
                return screen->rebuildCount() > 0 && screen->loadingOverlay() == nullptr && !screen->isBuildingTree();
            },
            std::chrono::seconds(60)));
        settle();
        return screen;
    }

    // The cmsIDs of the categories the tree shows, at any depth.
    static std::set<qint64> treeCategories(const SyncViewController& screen) {
        // A set, so the order of the nodes and a category reached twice make no difference when it
        // is compared with expectedCategories; nodes without a cmsID are left out.
        std::set<qint64> ids;
        for (const CategoryWrapper* node : CategoryWrapper::allNodes(screen.wrappedFileCategories())) {
            if (node->cmsID()) {
                ids.insert(*node->cmsID());
            }
        }
        return ids;
    }

    // The categories of the current user and locale with a document passing `passes` at any depth below them,
    // found from the store on its own terms: each category's documents and subcategories, walked with a stack.
    static std::set<qint64> expectedCategories(const std::function<bool(File*)>& passes) {
        // The walk starts at every category of the locale, not only at roots, because
        // treeCategories lists nested nodes too; an inner category counts when some document at or
        // below it passes.
        Locale* locale = LocaleManager::getCurrentLocale();
        std::vector<FileCategory*> all = store::records::findAll<FileCategory>();
        std::map<FileCategory*, bool> holds;
        std::set<qint64> result;
        for (FileCategory* start : all) {
            if (start->locale() != locale) {
                continue;
            }
            bool found = false;
            // pending is the stack of a depth-first walk and seen is kept per start, so a category
            // under two parents, or a subcategory pointing back up, is visited once.
            std::vector<FileCategory*> pending{start};
            std::unordered_set<FileCategory*> seen;
            while (!pending.empty() && !found) {
                FileCategory* category = pending.back();
                pending.pop_back();
                // insert() gives false in .second when the category was already visited; skipping
                // it here is what keeps a cycle from being walked forever.
                if (!seen.insert(category).second) {
                    continue;
                }
                for (File* file : category->files()) {
                    // On the first passing document the walk stops: the break leaves the document
                    // loop, the subcategories are still pushed, and the while condition then ends
                    // the walk.
                    if (passes(file)) {
                        found = true;
                        break;
                    }
                }
                for (FileCategory* sub : category->subcategories()) {
                    pending.push_back(sub);
                }
            }
            // A start without a cmsID is not recorded, matching treeCategories, which leaves such
            // nodes out as well.
            if (found && start->cmsID()) {
                result.insert(*start->cmsID());
            }
        }
        return result;
    }

    // Counts log entries equal to "GET " followed by the path, so two requests for one cover give
    // 2, and a request with another method to the same path adds nothing.
    int requestsFor(const std::string& path) {
        int count = 0;
        for (const std::string& request : loggedRequests()) {
            if (request == "GET " + path) {
                ++count;
            }
        }
        return count;
    }

    // The manager that every screen under test is built with; null only when SetUp stopped early.
    std::shared_ptr<SyncManager> m_manager;
    // Read by the free-space probe on each call; true unless a test sets it to false.
    bool m_enoughSpace = true;
};

// ---- Rows ----

TEST_F(SyncScreenTest, TheRowStateFollowsTheDocumentAndTheQueue) {
    // Five documents in five states; the picks by index are the same on each run because
    // allDocuments sorts by id.
    const std::vector<File*> files = allDocuments();
    ASSERT_GE(files.size(), 5u);
    File* removed = files[0];
    File* queuedWithUpdate = files[1];
    File* inProgress = files[2];
    File* stored = files[3];
    File* plain = files[4];
    // Stored, yet marked by the user as deleted: the row must offer a download again, not a
    // delete.
    removed->setDownloaded(true);
    removed->fileStateForCurrentUser()->setPretendDeletion(true);
    queuedWithUpdate->setDownloaded(true);
    queuedWithUpdate->setUpdateAvailable(true);
    stored->setDownloaded(true);
    // save() gives an error only on failure, so an empty result means the states are in the store
    // that the manager and the cells read.
    ASSERT_FALSE(store::records::defaultContext().save().has_value());
    // Two downloads held by the server, so both stay queued while the rows are asked.
    for (File* file : {queuedWithUpdate, inProgress}) {
        // A hold fault keeps the server from answering that path, so both downloads stay in the
        // manager's queue while the rows are asked.
        addFault({{"path", pathOf(file->fileURL())}, {"kind", "hold"}});
        m_manager->downloadFileWithID(*file->cmsID(), nullptr, nullptr, nullptr);
    }

    struct Case {
        const char* name;
        File* file;
        State expected;
    };
    // For a queued document that is stored and has an update, update wins over waiting; a queued
    // one without progress waits; a pretend-deleted copy counts as not stored.
    const Case cases[] = {
        {"removed by the user", removed, State::Download},
        {"queued with an update", queuedWithUpdate, State::Update},
        {"queued", inProgress, State::Waiting},
        {"completed and stored", stored, State::Delete},
        {"never downloaded", plain, State::Download},
    };
    auto* screen = new SyncViewController(m_manager);
    showWindow(new CustomNavigationController(screen));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The static state and a freshly built cell must agree; the cell's button shows that
        // state's title and is disabled only while waiting.
        EXPECT_EQ(SyncViewCell::stateForFile(c.file, *m_manager), c.expected);
        SyncViewCell cell;
        cell.setSyncViewController(screen);
        cell.resize(700, SyncViewCell::kRowHeight);
        cell.setFile(c.file);
        EXPECT_EQ(cell.buttonState(), c.expected);
        EXPECT_EQ(cell.button()->text(), SyncViewCell::titleForState(c.expected));
        EXPECT_EQ(cell.button()->isEnabled(), c.expected != State::Waiting);
    }

    // Progress turns a row to cancel; even 100 % keeps it there until the document is stored.
    SyncViewCell cell;
    cell.setSyncViewController(screen);
    cell.setFile(inProgress);
    // The progress notification's name is built from the document id, so only a cell showing that
    // document reacts to it.
    const QString name = FileDownloadOperation::notificationNameForProgressChangeForFileWithID(inProgress->cmsID());
    for (const double progress : {0.5, 1.0}) {
        core::NotificationCenter::defaultCenter().post(
            name, QVariant(), {{QString::fromLatin1(FileDownloadOperation::kProgressKey), progress}});
        // The cell takes the notification on the main queue, which is drained before its state is
        // read.
        testsupport::drainMainQueue();
        EXPECT_EQ(cell.buttonState(), State::Cancel) << progress;
    }
    // Only a saved downloaded flag moves the row on to delete; the cell learns of the save after
    // it happens, so its state is polled.
    inProgress->setDownloaded(true);
    ASSERT_FALSE(store::records::defaultContext().save().has_value());
    EXPECT_TRUE(testsupport::spinUntil([&] { return cell.buttonState() == State::Delete; }));

    // An error report turns the row to error; pressing it shows the message, and its dismissal returns to download.
    const QString errorName = FileDownloadOperation::notificationNameForErrorForFileWithID(plain->cmsID());
    cell.setFile(plain);
    core::NotificationCenter::defaultCenter().post(
        errorName, QVariant(),
        {{QString::fromLatin1(FileDownloadOperation::kErrorKey),
          QVariant::fromValue(Error{QStringLiteral("QVFileDownload"), -100, QStringLiteral("Broken transfer")})}});
    ASSERT_TRUE(testsupport::spinUntil([&] { return cell.buttonState() == State::Error; }));
    // Pressing a row in the error state shows the kept message instead of starting a download.
    cell.touchButton();
    settle();
    EXPECT_TRUE(testkit::visibleAlerts().contains(QStringLiteral("Error")))
        << testkit::visibleAlerts().join(", ").toStdString();
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
    settle();
    EXPECT_EQ(cell.buttonState(), State::Download);
}

TEST_F(SyncScreenTest, FiftyRowsRequestEachCoverOnce) {
    const std::vector<File*> files = allDocuments();
    ASSERT_FALSE(files.empty());
    // With each thumbnail's stored path dropped and the cover cache emptied, every cover must come
    // from the server; the log is cleared so the counts below start at zero.
    for (File* file : files) {
        if (file->thumbnail()) {
            file->thumbnail()->setFilePath(QString());
        }
    }
    ASSERT_FALSE(store::records::defaultContext().save().has_value());
    CoverImageCache::shared().clear();
    clearRequestLog();
    // The server holds every cover until the rows are all set up: no more than four transfers run meanwhile.
    addFault({{"path", "/uploads/thumbs/.*"}, {"kind", "hold"}});

    // Fifty rows: every document once and the first ones again, as two rows of one document in the tree would.
    QWidget host;
    // The host is fifty rows tall, so every row is laid out and visible at once.
    host.resize(800, 50 * SyncViewCell::kRowHeight);
    std::vector<std::unique_ptr<SyncViewCell>> rows;
    for (int i = 0; i < 50; ++i) {
        auto cell = std::make_unique<SyncViewCell>(&host);
        cell->setGeometry(0, i * SyncViewCell::kRowHeight, 800, SyncViewCell::kRowHeight);
        // With 30 documents, for example, rows 0 to 29 show each document once and rows 30 to 49
        // show the first 20 again, so those 20 covers are wanted by two rows each.
        cell->setFile(files[std::size_t(i) % files.size()]);
        cell->show();
        rows.push_back(std::move(cell));
    }
    host.show();
    // Once the first transfer starts, the main queue is run so every row has asked; exactly the
    // maximum number of transfers then run while more requests wait behind them.
    ASSERT_TRUE(testsupport::spinUntil([] { return CoverDownloader::shared().transferringCount() > 0; }));
    testsupport::drainMainQueue();
    EXPECT_EQ(CoverDownloader::shared().transferringCount(), CoverDownloader::kMaxConcurrentTransfers);
    EXPECT_GT(CoverDownloader::shared().runningCount(), CoverDownloader::kMaxConcurrentTransfers);
    // Clearing the faults lets the held covers answer; the wait lasts until every row shows a
    // cover or a placeholder, up to 60 seconds.
    control("DELETE", "/_control/faults");
    ASSERT_TRUE(testsupport::spinUntil(
        [&] {
            return std::all_of(rows.begin(), rows.end(), [](const auto& row) {
                const auto state = row->coverView()->coverState();
                return state == CoverView::CoverState::Cover || state == CoverView::CoverState::Placeholder;
            });
        },
        std::chrono::seconds(60)));
    std::set<std::string> covers;
    for (File* file : files) {
        const QString address = CoverDownloader::coverAddressForFile(*file);
        // The set lets each distinct cover path be checked once even when documents share it;
        // documents without a cover address are skipped here and must show the placeholder below.
        if (!address.isEmpty() && covers.insert(pathOf(address)).second) {
            EXPECT_EQ(requestsFor(pathOf(address)), 1) << pathOf(address);
        }
    }
    EXPECT_FALSE(covers.empty());
    for (const auto& row : rows) {
        const bool hasCover = !CoverDownloader::coverAddressForFile(*row->getFile()).isEmpty();
        EXPECT_EQ(row->coverView()->coverState(),
                  hasCover ? CoverView::CoverState::Cover : CoverView::CoverState::Placeholder);
    }
}

// Three tasks with the second one half done give a sweep of 180 degrees and the label "50.00 %";
// the pixel checks below confirm it on the drawn image.
TEST(CustProgressViewTest, ThreeTasksAtTheSecondHalfDoneDrawAHalfArc) {
    CustProgressView view;
    view.resize(200, 200);
    view.setNumberOfTasks(3);
    view.setCurrentTaskIndex(1);
    view.setProgress(0.5f);
    EXPECT_DOUBLE_EQ(view.sweepDegrees(), 180.0);
    EXPECT_EQ(view.percentLabel()->text(), QStringLiteral("50.00 %"));
    const QImage image = view.grab().toImage();
    // In a 200 by 200 view the circle has radius 75 around the centre (100, 100).
    const qreal r = view.radius();
    ASSERT_DOUBLE_EQ(r, 75.0);
    const QColor highlight = Theme::activeTheme().highlightColor();
    // Colours within 40 per channel and mostly opaque count as the highlight, so antialiasing and
    // shading do not fail the check.
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40 && a.alpha() > 200;
    };
    const qreal dpr = image.devicePixelRatio();
    // grab() may render at a device pixel ratio above 1, so logical points are scaled before a
    // pixel is read.
    auto pixel = [&](qreal x, qreal y) { return image.pixelColor(int(x * dpr), int(y * dpr)); };
    // Clockwise from three o'clock through six to nine: the lower half is filled, the upper half is not.
    EXPECT_TRUE(near(pixel(100, 100 + r), highlight)) << pixel(100, 100 + r).name().toStdString();
    // 0.7071 is the sine and cosine of 45 degrees: this point lies on the circle halfway between
    // three and six o'clock, inside the filled half; the two points below mirror these into the
    // empty upper half.
    EXPECT_TRUE(near(pixel(100 + r * 0.7071, 100 + r * 0.7071), highlight));
    EXPECT_FALSE(near(pixel(100, 100 - r), highlight)) << pixel(100, 100 - r).name().toStdString();
    EXPECT_FALSE(near(pixel(100 + r * 0.7071, 100 - r * 0.7071), highlight));

    // Out-of-range progress redraws but keeps the label; no tasks and a tiny view draw nothing, without faults.
    view.setProgress(1.5f);
    EXPECT_EQ(view.percentLabel()->text(), QStringLiteral("50.00 %"));
    view.setNumberOfTasks(0);
    EXPECT_DOUBLE_EQ(view.sweepDegrees(), 0.0);
    // A 30 by 30 view leaves no room for the circle, so its radius is 0, and grabbing it still
    // yields an image.
    view.resize(30, 30);
    EXPECT_DOUBLE_EQ(view.radius(), 0.0);
    EXPECT_FALSE(view.grab().isNull());
}

TEST(CoverNameTest, OnlyACleanExtensionOfTheServersNameReachesTheDisk) {
    struct Case {
        const char* address;
        const char* extension;
    };
    // By these cases, query and fragment are cut, the case is lowered, everything but letters and
    // digits is dropped from what follows the last dot, at most eight characters are kept, and an
    // empty result falls back to "png".
    const Case cases[] = {
        {"/uploads/thumbs/300/501.png", "png"},
        {"/uploads/thumbs/300/501.JPG?width=300", "jpg"},
        {"/uploads/thumbs/300/cover.p%2Fng", "p2fng"},
        {"/uploads/thumbs/300/cover.png\\..\\x", "x"},
        {"/uploads/thumbs/300/cover", "png"},
        {"/uploads/thumbs/300/cover.", "png"},
        {"/uploads/thumbs/300/cover.averyveryverylongsuffix", "averyver"},
        {"/uploads/thumbs/300/cover.$%&", "png"},
        {"/uploads/thumbs/300/x.png#frag.exe", "png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CoverDownloader::fileExtensionForAddress(QString::fromUtf8(c.address)),
                  QString::fromLatin1(c.extension))
            << c.address;
    }
}

TEST(CategorySyncRowTest, EachLevelIndentsAndDarkens) {
    CategorySyncTableViewCell level0;
    CategorySyncTableViewCell level2;
    level0.setLevel(0);
    level2.setLevel(2);
    // Level 0 indents by 8 and level 2 by 48, and the deeper row's ground is darker.
    EXPECT_EQ(level0.indentation(), 8);
    EXPECT_EQ(level2.indentation(), 48);
    EXPECT_LT(level2.groundColor().lightnessF(), level0.groundColor().lightnessF());
    level2.setExpanded(true);
    EXPECT_TRUE(level2.expanded());
    // Reuse puts the cell back to collapsed at level 0, so a cell recycled for another row carries
    // neither the old arrow nor the old indent.
    level2.prepareForReuse();
    EXPECT_FALSE(level2.expanded());
    EXPECT_EQ(level2.level(), 0);
}

// ---- The tree ----

TEST_F(SyncScreenTest, EachFilterShowsExactlyTheCategoriesHoldingAPassingDocument) {
    std::vector<File*> files = allDocuments();
    // Every fifth document by position is stored; those at positions 3, 14, 25 and so on are
    // stored with an update, position 25 being in both groups.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i % 5 == 0) {
            files[i]->setDownloaded(true);
        }
        if (i % 11 == 3) {
            files[i]->setDownloaded(true);
            files[i]->setUpdateAvailable(true);
        }
    }
    ASSERT_FALSE(store::records::defaultContext().save().has_value());
    SyncViewController* screen = showScreen();

    struct Case {
        int filter;
        std::function<bool(File*)> passes;
    };
    // Each filter's rule as read from the documents themselves: no download has failed at this
    // point, so the error filter must show no category, and an update counts only for a stored
    // document.
    const std::vector<Case> cases = {
        {FileCategory::kFilterAll, [](File*) { return true; }},
        {FileCategory::kFilterDownloaded, [](File* f) { return f->downloaded(); }},
        {FileCategory::kFilterNotDownloaded, [](File* f) { return !f->downloaded(); }},
        {FileCategory::kFilterDownloadError, [](File*) { return false; }},
        {FileCategory::kFilterUpdateAvailable, [](File* f) { return f->downloaded() && f->updateAvailable(); }},
    };
    const int rebuildsBefore = screen->rebuildCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // Choosing a filter starts a tree read; the test waits for it to end before comparing the
        // shown categories with those found from the store.
        screen->chooseFilter(c.filter);
        EXPECT_EQ(screen->filterType(), c.filter);
        ASSERT_TRUE(testsupport::spinUntil([&] { return !screen->isBuildingTree(); }));
        EXPECT_EQ(treeCategories(*screen), expectedCategories(c.passes));
    }
    // The first filter was the current one: choosing it again rebuilt nothing.
    EXPECT_EQ(screen->rebuildCount(), rebuildsBefore + int(cases.size()) - 1);
    // Redraws ask the store for nothing new.
    const int rebuilds = screen->rebuildCount();
    // Expanding everything and reloading the visible rows draw from the tree already built.
    screen->expandAll();
    screen->reloadVisibleRows();
    EXPECT_EQ(screen->rebuildCount(), rebuilds);

    // The keyword narrows the tree after its delay, and clearing it returns to "All".
    const QString title = files.front()->title();
    // The first word of the first document's title, so at least that document matches.
    const QString keyword = title.section(QLatin1Char(' '), 0, 0);
    screen->searchBar()->setText(keyword);
    // The keyword takes effect after the search delay on the real clock, so the test polls until
    // the screen reports it.
    EXPECT_TRUE(testsupport::spinUntil([&] { return screen->searchText() == keyword; }));
    EXPECT_EQ(treeCategories(*screen),
              expectedCategories([&](File* f) { return f->title().contains(keyword, Qt::CaseInsensitive); }));
    screen->searchBar()->setText(QString());
    // An empty field clears the keyword, leaving searchText empty, and the "All" filter is the
    // chosen one.
    EXPECT_TRUE(testsupport::spinUntil([&] { return !screen->searchText().has_value(); }));
    EXPECT_EQ(screen->filterType(), FileCategory::kFilterAll);
}

TEST_F(SyncScreenTest, ATapOnACategoryRowClosesAndOpensItAndItsArrowTurns) {
    SyncViewController* screen = showScreen();
    ui::OutlineView* outline = screen->outlineView();
    ASSERT_FALSE(screen->wrappedFileCategories().empty());
    // The first root node, which the screen shows open after its first load.
    const CategoryWrapper* first = screen->wrappedFileCategories().front().get();
    const int before = outline->numberOfRows();
    auto rowOf = [&] {
        // The cell is looked up again after each tap, because the outline may give the row another
        // cell when it reloads.
        return qobject_cast<CategorySyncTableViewCell*>(
            outline->cellForRowAt(ui::IndexPath::forRow(outline->rowForItem(first), 0)));
    };
    ASSERT_NE(rowOf(), nullptr);
    EXPECT_TRUE(rowOf()->expanded());
    // On the title, away from the row's button.
    const QPoint title = rowOf()->titleLabel()->geometry().center();
    testkit::tap(rowOf(), title);
    settle();
    EXPECT_FALSE(outline->isItemExpanded(first));
    // Closing takes the node's child rows out of the outline, so the count falls; opening brings
    // it back to the count before.
    EXPECT_LT(outline->numberOfRows(), before);
    ASSERT_NE(rowOf(), nullptr);
    EXPECT_FALSE(rowOf()->expanded());
    testkit::tap(rowOf(), title);
    settle();
    EXPECT_TRUE(outline->isItemExpanded(first));
    EXPECT_EQ(outline->numberOfRows(), before);
    EXPECT_TRUE(rowOf()->expanded());
}

TEST_F(SyncScreenTest, TypingBuildsTheKeywordTreeOnceThePauseIsOver) {
    // A manual clock drives the screen's search delay, so the test decides exactly when a pause
    // ends.
    dispatch::ManualClock clock;
    auto* screen = new SyncViewController(m_manager, clock);
    showWindow(new CustomNavigationController(screen));
    settle();
    ASSERT_TRUE(testsupport::spinUntil([&] { return screen->rebuildCount() > 0 && !screen->loadingOverlay(); },
                                       std::chrono::seconds(60)));
    const int before = screen->rebuildCount();
    const QString word = allDocuments().front()->title().section(QLatin1Char(' '), 0, 0);
    // Each key restarts the pause: three keys within it build nothing yet.
    for (int length = 1; length <= 3 && length <= word.size(); ++length) {
        screen->searchBar()->setText(word.left(length));
        // Half a delay after each key: at the end the first key is one and a half delays old, but
        // the last is only half a delay old, so no build has started.
        clock.advance(SyncViewController::kSearchDelay / 2);
    }
    EXPECT_EQ(screen->rebuildCount(), before);
    EXPECT_FALSE(screen->searchText().has_value());
    // A full delay after the last key ends the pause; one rebuild follows, for the text typed so
    // far, three characters or fewer if the word is shorter.
    clock.advance(SyncViewController::kSearchDelay);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !screen->isBuildingTree(); }));
    EXPECT_EQ(screen->rebuildCount(), before + 1);
    EXPECT_EQ(screen->searchText(), word.left(std::min<qsizetype>(3, word.size())));
    // The window is released while the clock the screen was built with still exists.
    m_window.reset();
    testsupport::drainMainQueue();
}

// The keyword's tree is read off the GUI thread: the list is busy meanwhile, a keystroke voids the tree still being
// read for the earlier text, and what is shown at last is what the tree built on the GUI thread holds.
TEST_F(SyncScreenTest, ALaterKeystrokeVoidsTheEarlierKeywordsTreeWhileTheListIsBusy) {
    // A word of a title that the key helpers can type: plain ASCII letters and digits.
    QString word;
    // Non-ASCII characters and punctuation are avoided because QTest::keyClicks types the word key
    // by key; two characters at least are needed so that one can be held back.
    for (const File* file : allDocuments()) {
        const QString first = file->title().section(QLatin1Char(' '), 0, 0);
        const bool plain =
            std::all_of(first.begin(), first.end(), [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); });
        if (plain && first.size() >= 2) {
            word = first;
            break;
        }
    }
    ASSERT_FALSE(word.isEmpty());
    // The node ids and the document ids of each node, in display order.
    const auto shape = [](const CategoryWrapper::List& roots) {
        std::vector<std::pair<qint64, std::vector<store::ObjectID>>> nodes;
        for (const CategoryWrapper* node : CategoryWrapper::allNodes(roots)) {
            std::vector<store::ObjectID> documents;
            for (const SyncDocumentItem& document : node->documents()) {
                documents.push_back(document.fileID);
            }
            nodes.emplace_back(node->cmsID().value_or(-1), documents);
        }
        return nodes;
    };
    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        SCOPED_TRACE(idiom == ui::Idiom::Tablet ? "tablet" : "phone");
        useIdiom(idiom);
        dispatch::ManualClock clock;
        auto* screen = new SyncViewController(m_manager, clock);
        showWindow(new CustomNavigationController(screen));
        settle();
        ASSERT_TRUE(testsupport::spinUntil(
            [&] { return screen->rebuildCount() > 0 && !screen->loadingOverlay() && !screen->isBuildingTree(); },
            std::chrono::seconds(60)));
        // Before typing, no tree read runs, so the busy indicator is hidden.
        EXPECT_FALSE(screen->treeBusyIndicator()->isVisible());
        const int before = screen->rebuildCount();
        QLineEdit* field = screen->searchBar()->textField();
        field->setFocus();
        // All but the last character, then a full delay: the pause ends and the read for that text
        // starts on a worker.
        QTest::keyClicks(field, word.left(word.size() - 1));
        clock.advance(SyncViewController::kSearchDelay);
        // The earlier text's tree is being read: the list says so.
        ASSERT_TRUE(screen->isBuildingTree());
        EXPECT_TRUE(screen->treeBusyIndicator()->isVisible());
        EXPECT_TRUE(screen->treeBusyIndicator()->isAnimating());
        EXPECT_FALSE(testkit::grabPng(m_window.get(), idiom == ui::Idiom::Tablet ? QStringLiteral("sync-busy-tablet")
                                                                                 : QStringLiteral("sync-busy-phone"))
                         .isEmpty());
        // The last key comes while the earlier read still runs; it starts a new pause and leaves
        // that read's result stale.
        QTest::keyClicks(field, word.right(1));
        // Whatever the worker read for the earlier text arrives and is dropped.
        dispatch::threadPool().waitForDone();
        testsupport::drainMainQueue();
        EXPECT_EQ(screen->rebuildCount(), before);
        EXPECT_FALSE(screen->searchText().has_value());
        EXPECT_TRUE(screen->treeBusyIndicator()->isVisible());
        // After the new pause the full word is built once, and the indicator goes off.
        clock.advance(SyncViewController::kSearchDelay);
        ASSERT_TRUE(testsupport::spinUntil([&] { return !screen->isBuildingTree(); }));
        EXPECT_EQ(screen->rebuildCount(), before + 1);
        EXPECT_EQ(screen->searchText(), word);
        EXPECT_FALSE(screen->treeBusyIndicator()->isVisible());
        store::Context& context = store::records::defaultContext();
        // The same keyword tree built straight on the GUI thread from the main context; the
        // worker's result must match it in shape.
        const CategoryWrapper::List onGuiThread = CategoryWrapper::wrappedRootCategoriesWithKeyword(word, &context);
        EXPECT_FALSE(onGuiThread.empty());
        EXPECT_EQ(shape(screen->wrappedFileCategories()), shape(onGuiThread));
        // The same for a filter: what the worker read is what the GUI thread would have built.
        screen->chooseFilter(FileCategory::kFilterNotDownloaded);
        // Choosing a filter shows the indicator at once and drops the keyword.
        EXPECT_TRUE(screen->treeBusyIndicator()->isVisible());
        ASSERT_TRUE(testsupport::spinUntil([&] { return !screen->isBuildingTree(); }));
        EXPECT_FALSE(screen->searchText().has_value());
        EXPECT_EQ(shape(screen->wrappedFileCategories()), shape(CategoryWrapper::wrappedRootCategoriesWithFilterType(
                                                              FileCategory::kFilterNotDownloaded, &context)));
        // The window and its screen go before the next idiom's screen is built with a new clock.
        m_window.reset();
        testsupport::drainMainQueue();
    }
}

TEST_F(SyncScreenTest, ADeepChainOfCategoriesAndALoopBuildTheTreeWithoutRecursion) {
    store::Context& context = store::records::defaultContext();
    User* user = AccountManager::currentUser();
    Locale* locale = LocaleManager::getCurrentLocale();
    ASSERT_NE(user, nullptr);
    ASSERT_NE(locale, nullptr);
    // 3000 nested categories, with ids from 900000 upward so that they are told apart from the
    // generated content.
    constexpr int kDepth = 3000;
    std::vector<FileCategory*> chain;
    for (int i = 0; i < kDepth; ++i) {
        auto* category = context.insert<FileCategory>();
        category->setCmsID(900'000 + i);
        category->setName(QStringLiteral("Ebene %1").arg(i));
        category->setLocale(locale);
        category->setLocaleID(locale->cmsID().value_or(0));
        category->addUsersObject(user);
        // Each new category becomes the only subcategory of the one before, so the chain is 3000
        // levels deep.
        if (!chain.empty()) {
            chain.back()->addSubcategoriesObject(category);
        }
        chain.push_back(category);
    }
    // The deepest category holds a document and lists the second of the chain below itself again.
    chain.back()->addFilesObject(allDocuments().front());
    // chain[1] is listed under the last category, making a loop that a walk without a visited
    // check would never leave.
    chain.back()->addSubcategoriesObject(chain[1]);
    ASSERT_FALSE(context.save().has_value());

    CategoryWrapper::List roots = CategoryWrapper::wrappedRootCategoriesWithFilterType(0, &context);
    std::size_t inChain = 0;
    for (const CategoryWrapper* node : CategoryWrapper::allNodes(roots)) {
        // Only ids from 900000 up belong to the chain; a count of exactly 3000 means none is
        // missing and none appears twice through the loop.
        inChain += node->cmsID() && *node->cmsID() >= 900'000 ? 1 : 0;
    }
    // Each category of the chain once, the loop back up not followed.
    EXPECT_EQ(inChain, std::size_t(kDepth));
    // The wrappers are released while the context they were built from is still open.
    roots.clear();
}

// ---- Download all, cancel, offline, imprint ----

TEST_F(SyncScreenTest, DownloadAllAsksWithTheSizeFetchesEachDocumentOnceAndUnlocks) {
    SyncViewController* screen = showScreen();
    // The sum of every document's full size; here only its being above zero is checked, while the
    // size named in the question is checked in another test.
    quint64 needed = 0;
    for (File* file : allDocuments()) {
        needed += file->completeFileSize();
    }
    clearRequestLog();
    // Download all asks first; Yes starts the run and locks the screen's buttons at once.
    screen->downloadAll();
    settle();
    ASSERT_TRUE(testkit::visibleAlerts().contains(QStringLiteral("Start sync")));
    EXPECT_TRUE(testkit::presented().join(QLatin1Char('\n')).contains(QStringLiteral("sheet")) ||
                !testkit::visibleAlerts().isEmpty());
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Yes")));
    EXPECT_FALSE(screen->buttonsEnabled());
    // The run has ended when the buttons are enabled again; up to 120 seconds are allowed.
    ASSERT_TRUE(testsupport::spinUntil([&] { return screen->buttonsEnabled(); }, std::chrono::seconds(120)));
    testsupport::drainMainQueue();
    int stored = 0;
    for (File* file : allDocuments()) {
        // One GET per document file: none is fetched twice, even when the tree shows a document in
        // more than one place.
        EXPECT_EQ(requestsFor(pathOf(file->fileURL())), 1) << pathOf(file->fileURL());
        // The media assets of some documents live on the generator's media host, which this world does not serve:
        // those documents end with their error kept for their rows; every other one is stored.
        const std::optional<Error> error = m_manager->storedErrorForFile(*file->cmsID());
        if (error) {
            EXPECT_FALSE(file->downloaded());
            EXPECT_TRUE(error->description.contains(QStringLiteral("/media/"))) << error->logText().toStdString();
            EXPECT_EQ(SyncViewCell::stateForFile(file, *m_manager), State::Error);
        } else {
            EXPECT_TRUE(file->downloaded()) << file->title().toStdString();
            EXPECT_EQ(SyncViewCell::stateForFile(file, *m_manager), State::Delete);
            ++stored;
        }
    }
    EXPECT_GT(stored, 0);
    EXPECT_GT(needed, 0u);
}

// With consent and the server's tracking configuration, every document this screen brings onto the device is reported
// once to each service as a download: from its own row and from a download of everything; a failed one is not.
TEST_F(SyncScreenTest, EveryStoredDownloadIsTrackedOncePerService) {
    // Consent and the server's tracking settings must both be in place, giving the two services
    // whose requests the sink reads from the log.
    TrackingOptInHelper::setTrackingAccepted(true);
    bool configured = false;
    InterfaceManager::sharedInstance().getTrackingSettingsWithCompletionBlock([&] { configured = true; }, {});
    ASSERT_TRUE(testsupport::spinUntil([&] { return configured; }));
    ASSERT_EQ(TrackingManager::trackers()->size(), 2u);
    SyncViewController* screen = showScreen();
    clearRequestLog();

    // One row first.
    File* first = nullptr;
    // A document without resources, so its download is just its own file.
    for (File* file : allDocuments()) {
        if (file->resources().empty()) {
            first = file;
            break;
        }
    }
    ASSERT_NE(first, nullptr);
    SyncViewCell cell;
    cell.setSyncViewController(screen);
    cell.resize(700, SyncViewCell::kRowHeight);
    cell.setFile(first);
    ASSERT_EQ(cell.buttonState(), State::Download);
    // Touching a row in the download state starts that document's download through the screen.
    cell.touchButton();
    ASSERT_TRUE(testsupport::spinUntil([&] { return first->downloaded(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(testsupport::spinUntil([&] { return screen->buttonsEnabled(); }, std::chrono::seconds(60)));
    testsupport::drainMainQueue();
    // Events go out after the download; the test waits until they are sent before reading them
    // from the request log.
    ASSERT_TRUE(trackingtest::waitUntilSent());
    const std::string locale = LocaleManager::getCurrentLocale()->title().toStdString();
    // The expected event: type docDownload, the locale's title as category, and a label made from
    // the document's id and title.
    const trackingtest::SinkEvent firstEvent{"docDownload", locale,
                                             TrackEvent::documentLabel(first->cmsID(), first->title()).toStdString()};
    trackingtest::SinkEvents events = trackingtest::sinkEvents(requestLog());
    EXPECT_EQ(events.counted, std::vector<trackingtest::SinkEvent>{firstEvent});
    EXPECT_EQ(events.measured, std::vector<trackingtest::SinkEvent>{firstEvent});

    // Then everything else; one document fails on the server.
    File* failing = nullptr;
    for (File* file : allDocuments()) {
        if (file != first) {
            failing = file;
            break;
        }
    }
    ASSERT_NE(failing, nullptr);
    // A 500 answer for the failing document's file makes that download fail.
    addFault({{"path", pathOf(failing->fileURL())}, {"kind", "status"}, {"status", 500}});
    screen->downloadAll();
    settle();
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Yes")));
    ASSERT_TRUE(testsupport::spinUntil([&] { return screen->buttonsEnabled(); }, std::chrono::seconds(120)));
    testsupport::drainMainQueue();
    ASSERT_TRUE(trackingtest::waitUntilSent());
    // The log was not cleared, so the events include the first document's; expected lists every
    // stored document once, the first included, so a second report of it by download all would
    // show up as a duplicate.
    std::vector<std::string> expected;
    for (File* file : allDocuments()) {
        if (file->downloaded()) {
            expected.push_back(TrackEvent::documentLabel(file->cmsID(), file->title()).toStdString());
        }
    }
    events = trackingtest::sinkEvents(requestLog());
    for (const std::vector<trackingtest::SinkEvent>* service : {&events.counted, &events.measured}) {
        std::vector<std::string> labels;
        for (const trackingtest::SinkEvent& event : *service) {
            EXPECT_EQ(event.type, "docDownload");
            EXPECT_EQ(event.category, locale);
            labels.push_back(event.label);
        }
        std::sort(labels.begin(), labels.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(labels, expected);
    }
    EXPECT_FALSE(failing->downloaded());
    // Exactly one document is not stored, the failing one, and it has no event.
    EXPECT_EQ(expected.size() + 1, allDocuments().size()) << "the document that failed is not reported";
    // Tracking is reset so its trackers do not carry into later tests.
    TrackingManager::reset();
}

TEST_F(SyncScreenTest, DownloadAllDuringARunningSyncStopsItInsteadOfStartingAnother) {
    SyncViewController* screen = showScreen();
    File* file = allDocuments().front();
    addFault({{"path", pathOf(file->fileURL())}, {"kind", "hold"}});
    bool cancelled = false;
    // The last callback is the cancel one; it sets the flag once the held operation is cancelled.
    m_manager->downloadFileWithID(*file->cmsID(), nullptr, nullptr, nullptr, [&] { cancelled = true; });
    // The screen is put into its in-progress state by hand, as a running sync would put it.
    screen->setupButtonsForSyncInProgress(true);
    ASSERT_TRUE(m_manager->isActive());
    clearRequestLog();
    // During a run, download all stops the manager: the queue empties, the buttons come back and
    // no question is asked.
    screen->downloadAll();
    settle();
    EXPECT_FALSE(m_manager->isActive());
    EXPECT_TRUE(m_manager->filesInQueue().empty());
    EXPECT_TRUE(screen->buttonsEnabled());
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty());
    // Releasing the held request lets the cancelled operation end and report its cancellation.
    control("DELETE", "/_control/faults");
    EXPECT_TRUE(testsupport::spinUntil([&] { return cancelled; }));
}

TEST_F(SyncScreenTest, WithNothingToFetchDownloadAllSaysSoAndStartsNothing) {
    // With every document stored, download all has nothing to fetch.
    for (File* file : allDocuments()) {
        file->setDownloaded(true);
    }
    ASSERT_FALSE(store::records::defaultContext().save().has_value());
    SyncViewController* screen = showScreen();
    clearRequestLog();
    screen->downloadAll();
    settle();
    // It says so in a "Sync" alert, queues nothing and sends no request, the log having been
    // cleared just before.
    EXPECT_TRUE(testkit::visibleAlerts().contains(QStringLiteral("Sync")));
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
    settle();
    EXPECT_TRUE(m_manager->filesInQueue().empty());
    EXPECT_TRUE(loggedRequests().empty());
}

TEST_F(SyncScreenTest, TheQuestionNamesTheNeededSizeAndTooLittleSpaceRefuses) {
    SyncViewController* screen = showScreen();
    quint64 needed = 0;
    for (File* file : allDocuments()) {
        needed += file->completeFileSize();
    }
    // The probe now refuses, so download all must stop at the disk-space alert before any
    // question.
    m_enoughSpace = false;
    screen->downloadAll();
    settle();
    ASSERT_FALSE(testkit::visibleAlerts().isEmpty());
    EXPECT_TRUE(testkit::visibleAlerts().contains(QStringLiteral("Not enough disk space")));
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
    settle();
    m_enoughSpace = true;
    screen->downloadAll();
    settle();
    // The message carries the size text of the needed bytes: every document of the tree, none being stored.
    const std::shared_ptr<ui::AlertController> shown = ui::AlertHost::shared().currentAlert();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title(), QStringLiteral("Start sync"));
    // FileSize's own text for the summed bytes must appear in the message; since SetUp removed
    // every stored copy, the sum covers every document.
    EXPECT_TRUE(shown->message().contains(FileSize::stringFromFileSize(needed))) << shown->message().toStdString();
    // Declining leaves nothing queued and the buttons enabled.
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("No")));
    settle();
    EXPECT_TRUE(screen->buttonsEnabled());
    EXPECT_TRUE(m_manager->filesInQueue().empty());
}

TEST_F(SyncScreenTest, CancelOnARowStopsTheDownloadAndLeavesNoPartialFile) {
    SyncViewController* screen = showScreen();
    SyncViewCell* row = nullptr;
    // The first visible document row, polled because rows are laid out after the first load.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        for (ui::CollectionViewCell* cell : screen->outlineView()->visibleCells()) {
            if ((row = qobject_cast<SyncViewCell*>(cell))) {
                return true;
            }
        }
        return false;
    }));
    const qint64 id = *row->fileID();
    File* file = row->getFile();
    addFault({{"path", pathOf(file->fileURL())}, {"kind", "hold"}});
    // With its file held, the download stays queued and the screen's buttons are locked.
    row->touchButton();
    EXPECT_TRUE(m_manager->isInDownloadQueueWithFileID(id));
    EXPECT_FALSE(screen->buttonsEnabled());
    // The row is fetched again by id, since the outline may have put the document into another
    // cell.
    row = screen->cellForFileID(id);
    ASSERT_NE(row, nullptr);
    // No progress arrives for a held request, so the row is put into its cancel state by hand;
    // touching it then cancels instead of downloading.
    row->setButtonState(State::Cancel);
    row->touchButton();
    control("DELETE", "/_control/faults");
    EXPECT_FALSE(m_manager->isInDownloadQueueWithFileID(id));
    EXPECT_TRUE(screen->buttonsEnabled());
    // Once the queue is empty the cancelled operation has ended and writes no more.
    testsupport::spinUntil([&] { return m_manager->downloadQueue()->operationCount() == 0; });
    testsupport::drainMainQueue();
    EXPECT_FALSE(file->downloaded());
    const QDir folder(Path::itemDirectoryForCmsID(id));
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        // Only the cover may be there; no part of the document.
        EXPECT_NE(entry.suffix(), QStringLiteral("pdf")) << entry.fileName().toStdString();
    }
}

TEST_F(SyncScreenTest, AQueuedRowGetsItsButtonsBackWhenThatDownloadEnds) {
    SyncViewController* screen = showScreen();
    SyncViewCell* row = nullptr;
    for (ui::CollectionViewCell* cell : screen->outlineView()->visibleCells()) {
        if ((row = qobject_cast<SyncViewCell*>(cell))) {
            break;
        }
    }
    ASSERT_NE(row, nullptr);
    const qint64 id = *row->fileID();
    File* file = row->getFile();
    addFault({{"path", pathOf(file->fileURL())}, {"kind", "hold"}});
    // Queued by someone else (the automatic sync, a shelf): the row only waits for it.
    bool ended = false;
    // Both the success and the failure callback set the flag, so the wait ends however the
    // download goes.
    m_manager->downloadFileWithID(
        id, [&] { ended = true; }, nullptr, [&](const Error&) { ended = true; });
    // The document is already queued by the manager, so the screen only follows that download and
    // does not queue it again.
    screen->startDownloadWithSyncCell(row);
    EXPECT_FALSE(screen->buttonsEnabled());
    // Followed downloads are kept by id; the set empties and the buttons return when the download
    // ends.
    EXPECT_EQ(screen->followedDownloads(), std::set<qint64>{id});
    control("DELETE", "/_control/faults");
    ASSERT_TRUE(testsupport::spinUntil([&] { return ended; }, std::chrono::seconds(60)));
    EXPECT_TRUE(testsupport::spinUntil([&] { return screen->buttonsEnabled(); }));
    EXPECT_TRUE(screen->followedDownloads().empty());
}

TEST_F(SyncScreenTest, OfflineAsksAndRetriesAndTheImprintNotFoundGivesANotice) {
    SyncViewController* screen = showScreen();
    // In offline mode download all first asks whether to leave offline mode instead of starting.
    setOfflineMode(true);
    screen->downloadAll();
    settle();
    EXPECT_TRUE(testkit::visibleAlerts().contains(QStringLiteral("Offlinemode")))
        << testkit::visibleAlerts().join(QStringLiteral(", ")).toStdString();
    // Declining keeps offline mode and starts nothing.
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("No")));
    settle();
    EXPECT_TRUE(InterfaceManager::isInOfflineMode());
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty());
    // Leaving offline mode from the question runs download all again: its own question follows.
    screen->downloadAll();
    settle();
    // Yes leaves offline mode, and download all then asks its own question.
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Yes")));
    settle();
    EXPECT_FALSE(InterfaceManager::isInOfflineMode());
    EXPECT_TRUE(testsupport::spinUntil([] { return testkit::visibleAlerts().contains(QStringLiteral("Start sync")); }));
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("No")));
    settle();
    EXPECT_TRUE(m_manager->filesInQueue().empty());

    // A 404 for any imprint address under the API path.
    addFault({{"path", "/api2/.*imprint.*"}, {"kind", "status"}, {"status", 404}});
    screen->imprintButtonTouched();
    ASSERT_TRUE(testsupport::spinUntil([] { return testkit::visibleAlerts().contains(QStringLiteral("Imprint")); }));
    // A missing imprint gives a notice, and after Ok no loading overlay is left.
    EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(), QStringLiteral("No imprint available"));
    EXPECT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
    settle();
    EXPECT_EQ(screen->loadingOverlay(), nullptr);
}

// A list that could not be had keeps the stored tree and says what happened in an alert that stays until it is
// closed: an answer that came but could not be used is no missing connection. In the interface language (German,
// English, and the English table in a country without one), at both idioms, with screenshots.
TEST_F(SyncScreenTest, AFailedDataLoadKeepsTheStoredTreeAndSaysWhatHappenedUntilClosed) {
    // Each case holds its fault, the interface key expected before the failure text, and a
    // screenshot name or null.
    const struct {
        const char* name;
        nlohmann::json fault;
        const char* words;
        const char* shot;  // the alert's screenshot, followed by the idiom and the language
    } cases[] = {
        {"server error",
         {{"path", "/api2/.*"}, {"kind", "status"}, {"status", 500}},
         "SERVER_PROBLEM",
         "sync-list-failed-server"},
        {"not JSON",
         {{"path", "/api2/.*"}, {"kind", "body"}, {"body", "<html>maintenance</html>"}},
         "SERVER_PROBLEM",
         nullptr},
        {"cut off", {{"path", "/api2/.*"}, {"kind", "cut"}}, "SERVER_UNREACHABLE", "sync-list-failed-unreachable"},
    };
    for (const char* language : {"de", "en", "fr"}) {
        // The language is switched before its table is read, so the expected texts below come from
        // the language in use.
        LanguageSwitcher::setLanguage(QString::fromLatin1(language));
        const QHash<QString, QString> table = testsupport::interfaceTable(QString::fromLatin1(language));
        for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
            const QString idiomName = idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
            useIdiom(idiom);
            // Faults from the round before are cleared first, so the screen's own first load
            // succeeds and there is a stored tree to keep.
            control("DELETE", "/_control/faults");
            SyncViewController* screen = showScreen();
            const std::set<qint64> before = treeCategories(*screen);
            ASSERT_FALSE(before.empty());
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(language) + " " + idiomName.toStdString() + " " + c.name);
                // Each case starts with only its own fault in place.
                control("DELETE", "/_control/faults");
                addFault(c.fault);
                // The reload fails, yet the overlay must go and the alert appear; the stored tree
                // is then built again behind it.
                screen->reloadSyncData();
                ASSERT_TRUE(testsupport::spinUntil([&] { return screen->loadingOverlay() == nullptr; },
                                                   std::chrono::seconds(60)));
                ASSERT_TRUE(testsupport::spinUntil([] { return !testkit::visibleAlerts().isEmpty(); }));
                // The stored tree is built again behind the alert.
                ASSERT_TRUE(
                    testsupport::spinUntil([&] { return !screen->isBuildingTree(); }, std::chrono::seconds(60)));
                settle();
                EXPECT_EQ(treeCategories(*screen), before);
                const std::shared_ptr<ui::AlertController> alert = ui::AlertHost::shared().currentAlert();
                ASSERT_TRUE(alert);
                EXPECT_EQ(alert->title(), table.value(QStringLiteral("ERROR")));
                // The message is the case's text, a blank line, and the text saying the list could
                // not be loaded.
                EXPECT_EQ(alert->message(), table.value(QString::fromLatin1(c.words)) + QStringLiteral("\n\n") +
                                                table.value(QStringLiteral("SYNC_LOAD_FAILED")));
                // languageFaults checks the window's texts against the chosen language; any faults
                // it finds are printed.
                const QStringList faults = testsupport::languageFaults(m_window.get(), QString::fromLatin1(language));
                EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
                // The not-JSON case gives the same words as a server error, so it has no
                // screenshot of its own.
                if (c.shot) {
                    EXPECT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("%1-%2-%3")
                                                                      .arg(QString::fromLatin1(c.shot), idiomName,
                                                                           QString::fromLatin1(language)))
                                     .isEmpty());
                }
                // It stays until the user closes it.
                ASSERT_TRUE(testkit::pressAlertButton(table.value(QStringLiteral("OK"))));
                settle();
                EXPECT_TRUE(testkit::visibleAlerts().isEmpty());
            }
        }
    }
    control("DELETE", "/_control/faults");
    // English is set again for the tests that follow.
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
}

// ---- Delete all ----

TEST_F(SyncScreenTest, DeleteAllRemovesTheUsersCopiesAndKeepsAnotherUsersCopy) {
    const std::vector<File*> files = allDocuments();
    ASSERT_GE(files.size(), 3u);
    // Two stored documents, one of them also kept by another user of the device.
    User* other = User::userWithID(9'999, QStringLiteral("bob"));
    ASSERT_NE(other, nullptr);
    std::vector<QString> paths;
    for (int i = 0; i < 2; ++i) {
        File* file = files[std::size_t(i)];
        const QString folder = Path::itemDirectoryForCmsID(*file->cmsID());
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/document.pdf");
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // A minimal PDF header is enough, since only the file's existence is checked.
        out.write("%PDF-1.4\n");
        out.close();
        file->setFilePath(Path::getRelativePath(path));
        file->setDownloaded(true);
        paths.push_back(path);
    }
    // The other user gets a file state for the second document, so that copy is not this user's
    // alone.
    files[1]->addFileStateForUser(other);
    ASSERT_FALSE(store::records::defaultContext().save().has_value());

    SyncViewController* screen = showScreen();
    // A download still running is stopped first, so that nothing comes back while the copies go.
    File* running = files[2];
    // A held download for a third document is still running when delete all is asked.
    addFault({{"path", pathOf(running->fileURL())}, {"kind", "hold"}});
    m_manager->downloadFileWithID(*running->cmsID(), nullptr, nullptr, nullptr);
    screen->deleteAll();
    settle();
    ASSERT_TRUE(testkit::visibleAlerts().contains(QStringLiteral("Delete all")));
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Yes")));
    ASSERT_TRUE(
        testsupport::spinUntil([&] { return screen->loadingOverlay() == nullptr && screen->buttonsEnabled(); }));
    // After Yes the queue is empty and the manager inactive, so the held download cannot bring its
    // copy back.
    EXPECT_TRUE(m_manager->filesInQueue().empty());
    EXPECT_FALSE(m_manager->isActive());
    control("DELETE", "/_control/faults");
    EXPECT_FALSE(files[0]->downloaded());
    EXPECT_FALSE(QFileInfo::exists(paths[0]));
    // The first copy is gone from disk and marked as deleted for this user.
    EXPECT_TRUE(files[0]->fileStateForCurrentUser()->pretendDeletion());
    // The other user's copy stays, only this user's state is soft-deleted.
    EXPECT_TRUE(files[1]->downloaded());
    EXPECT_TRUE(QFileInfo::exists(paths[1]));
    EXPECT_TRUE(files[1]->fileStateForCurrentUser()->pretendDeletion());
    EXPECT_FALSE(files[1]->fileStateForUser(other)->pretendDeletion());
}

// Deleting stored copies frees storage only: the user's drawing of the document and the link-basket item made of it
// (its exported copy and that copy's drawing) stay for the next download, and the questions say so.
TEST_F(SyncScreenTest, DeletingStoredCopiesKeepsTheUsersDrawingsAndBasketItems) {
    struct Case {
        const char* name;
        bool all;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {"row", false, "Delete",
         "Do you really want to delete this file from the device? Your drawings and link basket items stay and come "
         "back when you download it again."},
        {"all", true, "Delete all",
         "Do you really want to delete all files from the device? Your drawings and link basket items stay and come "
         "back when you download the files again."},
    };
    // Writes a property list with one entry at the drawing save path for an id and gives back that
    // path for the checks and the cleanup.
    const auto writeDrawing = [](const QString& id) {
        const QString path = QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(id);
        EXPECT_TRUE(propertylist::writeFile(path, QVariantMap{{QStringLiteral("1"), QStringLiteral("stroke")}}));
        return path;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncViewController* screen = showScreen();
        SyncViewCell* row = nullptr;
        for (ui::CollectionViewCell* cell : screen->outlineView()->visibleCells()) {
            // Keeps the first document row among the visible cells.
            row = row ? row : qobject_cast<SyncViewCell*>(cell);
        }
        ASSERT_NE(row, nullptr);
        File* file = row->getFile();
        const QString folder = Path::itemDirectoryForCmsID(*file->cmsID());
        QDir().mkpath(folder);
        const QString copy = folder + QStringLiteral("/document.pdf");
        const QString exported = folder + QStringLiteral("/pages.pdf");
        ASSERT_TRUE(testsupport::writeFile(copy, "%PDF-1.4\n"));
        ASSERT_TRUE(testsupport::writeFile(exported, "%PDF-1.4\n"));
        file->setFilePath(Path::getRelativePath(copy));
        file->setDownloaded(true);
        // Stored for this user again, after the case before.
        file->fileStateForCurrentUser()->setPretendDeletion(false);
        const QString drawing = writeDrawing(file->getUserRedliningId());
        // A basket item for page 1 of the document, pointing at the exported copy in the same
        // folder.
        ShareFile* item = ShareFile::createShareFileWithFile(file, {1}, Path::getRelativePath(exported));
        ASSERT_NE(item, nullptr);
        item->setRedliningSalt(QStringLiteral("sAlt42"));
        const QString itemDrawing = writeDrawing(item->getUserRedliningId());
        ASSERT_FALSE(store::records::defaultContext().save().has_value());
        // Rows are reloaded so the row reads the stored state and offers delete.
        screen->reloadVisibleRows();
        settle();
        row = screen->cellForFileID(*file->cmsID());
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->buttonState(), State::Delete);

        if (c.all) {
            screen->deleteAll();
        } else {
            testkit::tap(row->button());
        }
        settle();
        ASSERT_TRUE(testkit::visibleAlerts().contains(QString::fromLatin1(c.title)))
            << testkit::visibleAlerts().join(", ").toStdString();
        // Both questions must say that drawings and basket items stay.
        EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(), QString::fromLatin1(c.message));
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Yes")));
        ASSERT_TRUE(testsupport::spinUntil(
            [&] { return !file->downloaded() && screen->loadingOverlay() == nullptr && screen->buttonsEnabled(); }));
        settle();
        EXPECT_FALSE(QFileInfo::exists(copy));
        EXPECT_TRUE(file->fileStateForCurrentUser()->pretendDeletion());
        EXPECT_TRUE(QFileInfo::exists(drawing));
        // The item stays in the store, still linked to the document, and its exported copy and its
        // drawing stay on disk.
        EXPECT_FALSE(item->isDeleted());
        EXPECT_EQ(item->file(), file);
        EXPECT_TRUE(QFileInfo::exists(exported));
        EXPECT_TRUE(QFileInfo::exists(itemDrawing));

        // Cleanup so the next case starts alike: the item is deleted, the drawing removed, and the
        // window with its screen released.
        store::records::defaultContext().deleteObject(item);
        ASSERT_FALSE(store::records::defaultContext().save().has_value());
        QFile::remove(drawing);
        m_window.reset();
        settle();
    }
}

// A deletion the store refuses (a full disk, played by triggers) keeps the copies and their records as they were,
// and the user hears of it, whether one row or all of them were deleted.
TEST_F(SyncScreenTest, ARefusedSaveKeepsTheCopiesAndSaysSo) {
    struct Case {
        const char* name;
        bool all;
    };
    const Case cases[] = {{"row", false}, {"all", true}};
    // Opens a second connection to the store's file and adds, or drops, triggers on File and
    // FileState that abort every update; it answers true only when the connection opened and every
    // statement ran.
    const auto refuseWrites = [this](bool refuse) {
        Error error;
        auto connection = store::Connection::open(m_dir.filePath(QStringLiteral("Database.sqlite")), &error);
        bool done = connection != nullptr;
        for (const char* table : {"File", "FileState"}) {
            const QString name = QStringLiteral("refuse_%1").arg(QString::fromLatin1(table));
            done = done && connection->execute(refuse ? QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE ON \"%2\" "
                                                                       "BEGIN SELECT RAISE(ABORT, 'full'); END")
                                                            .arg(name, QString::fromLatin1(table))
                                                      : QStringLiteral("DROP TRIGGER %1").arg(name));
        }
        return done;
    };
    // The text the screen must show after a refused save.
    const QString notSaved = QStringLiteral(
        "The deletion could not be saved (is the device full?). The files concerned stay on the device and remain "
        "usable.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncViewController* screen = showScreen();
        SyncViewCell* row = nullptr;
        for (ui::CollectionViewCell* cell : screen->outlineView()->visibleCells()) {
            row = row ? row : qobject_cast<SyncViewCell*>(cell);
        }
        ASSERT_NE(row, nullptr);
        File* file = row->getFile();
        const qint64 id = *file->cmsID();
        const QString folder = Path::itemDirectoryForCmsID(id);
        QDir().mkpath(folder);
        const QString copy = folder + QStringLiteral("/document.pdf");
        ASSERT_TRUE(testsupport::writeFile(copy, "%PDF-1.4\n"));
        file->setFilePath(Path::getRelativePath(copy));
        file->setDownloaded(true);
        file->fileStateForCurrentUser()->setPretendDeletion(false);
        ASSERT_FALSE(store::records::defaultContext().save().has_value());
        screen->reloadVisibleRows();
        settle();
        row = screen->cellForFileID(id);
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->buttonState(), State::Delete);

        // From here on, every update to File or FileState rows fails in the store.
        ASSERT_TRUE(refuseWrites(true));
        if (c.all) {
            screen->deleteAll();
        } else {
            testkit::tap(row->button());
        }
        settle();
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Yes")));
        // After Yes the screen must end with the not-saved alert shown, no overlay and its buttons
        // enabled.
        ASSERT_TRUE(testsupport::spinUntil([&] {
            const auto shown = ui::AlertHost::shared().currentAlert();
            return shown && shown->message() == notSaved && screen->loadingOverlay() == nullptr &&
                   screen->buttonsEnabled();
        })) << testkit::visibleAlerts().join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(QFileInfo::exists(copy));
        {
            // A new private context reads what was written rather than what the main context holds
            // in memory, and there the record is still downloaded.
            auto reader = store::Store::defaultStore()->newPrivateContext();
            File* saved = reader->fetchFirst<File>(File::fetchRequest().where(store::Predicate::equal("cmsID", id)));
            ASSERT_NE(saved, nullptr);
            EXPECT_TRUE(saved->downloaded());
        }
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
        // With the triggers dropped, saves succeed again.
        ASSERT_TRUE(refuseWrites(false));
        // The row's deletion waits in the main context: the next save there writes it, and only then the copy goes.
        ASSERT_FALSE(store::records::defaultContext().save().has_value());
        // For a row the copy is gone after this save; after delete all it is still on disk.
        EXPECT_EQ(QFileInfo::exists(copy), c.all);
        // The window is released so the next case builds a fresh screen.
        m_window.reset();
        settle();
    }
}

// ---- Screenshots ----

TEST_F(SyncScreenTest, Screenshots) {
    // Only the first two theme cases are shot.
    const std::vector<contrastthemes::ThemeCase> themes = {contrastthemes::themeCases().at(0),
                                                           contrastthemes::themeCases().at(1)};
    for (const contrastthemes::ThemeCase& theme : themes) {
        contrastthemes::applyTheme(theme.answer);
        for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
            for (const bool german : {false, true}) {
                // For example "sync-", the theme's name and "-phone-de" for a German phone shot.
                const QString name =
                    QStringLiteral("sync-%1-%2%3")
                        .arg(QString::fromStdString(theme.name),
                             idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone"),
                             german ? QStringLiteral("-de") : QString());
                SCOPED_TRACE(name.toStdString());
                LanguageSwitcher::setLanguage(german ? QStringLiteral("de") : QStringLiteral("en"));
                useIdiom(idiom);
                SyncViewController* screen = showScreen();
                // Rows on screen in each state: stored, with an update, and a download under way (held by the server
                // so the row shows its progress).
                std::vector<SyncViewCell*> rows;
                for (ui::CollectionViewCell* cell : screen->outlineView()->visibleCells()) {
                    if (auto* row = qobject_cast<SyncViewCell*>(cell)) {
                        rows.push_back(row);
                    }
                }
                // Sorted top to bottom, so rows[0] is the topmost visible row.
                std::sort(rows.begin(), rows.end(),
                          [](SyncViewCell* a, SyncViewCell* b) { return a->geometry().top() < b->geometry().top(); });
                ASSERT_GE(rows.size(), 4u);
                // rows[1] is to show a stored copy and rows[2] an update; the cells see the saved
                // states after the main queue runs.
                rows[1]->getFile()->setDownloaded(true);
                rows[2]->getFile()->setDownloaded(true);
                rows[2]->getFile()->setUpdateAvailable(true);
                ASSERT_FALSE(store::records::defaultContext().save().has_value());
                testsupport::drainMainQueue();
                SyncViewCell* running = rows[0];
                if (running) {
                    // The top row's file is held and its download started, then a 40 % progress
                    // notice is posted so the row shows its progress.
                    addFault({{"path", pathOf(running->getFile()->fileURL())}, {"kind", "hold"}});
                    running->touchButton();
                    core::NotificationCenter::defaultCenter().post(
                        FileDownloadOperation::notificationNameForProgressChangeForFileWithID(running->fileID()),
                        QVariant(), {{QString::fromLatin1(FileDownloadOperation::kProgressKey), 0.4}});
                }
                // Covers come in, then the picture.
                testsupport::spinUntil(
                    [&] {
                        // Waits up to 30 seconds for covers to leave the loading state; the result
                        // is not asserted, so a slow cover only changes the picture.
                        for (ui::CollectionViewCell* cell : screen->outlineView()->visibleCells()) {
                            auto* row = qobject_cast<SyncViewCell*>(cell);
                            if (row && row->coverView()->coverState() == CoverView::CoverState::Loading) {
                                return false;
                            }
                        }
                        return true;
                    },
                    std::chrono::seconds(30));
                settle();
                EXPECT_EQ(rows[1]->buttonState(), State::Delete);
                EXPECT_EQ(rows[2]->buttonState(), State::Update);
                EXPECT_FALSE(testkit::grabPng(m_window.get(), name).isEmpty());
                // The filter sheet: a popover at its button on tablets, a sheet on phones.
                if (idiom == ui::Idiom::Tablet) {
                    screen->showFilterChoice();
                } else {
                    screen->showActionSheet();
                }
                settle();
                EXPECT_FALSE(testkit::grabPng(m_window.get(), name + QStringLiteral("-sheet")).isEmpty());
                // Cancel closes the filter choice in either form.
                EXPECT_TRUE(testkit::pressAlertButton(german ? QStringLiteral("Abbrechen") : QStringLiteral("Cancel")));
                settle();
                // The questions of a row's delete and of delete all, which say what stays.
                const QString no = german ? QStringLiteral("Nein") : QStringLiteral("No");
                // Tapping the stored row's button asks the delete question; exactly one alert must
                // be up before its picture is taken.
                testkit::tap(rows[1]->button());
                settle();
                ASSERT_EQ(testkit::visibleAlerts().size(), 1);
                EXPECT_FALSE(testkit::grabPng(m_window.get(), name + QStringLiteral("-delete-question")).isEmpty());
                EXPECT_TRUE(testkit::pressAlertButton(no));
                settle();
                screen->deleteAll();
                settle();
                ASSERT_EQ(testkit::visibleAlerts().size(), 1);
                EXPECT_FALSE(testkit::grabPng(m_window.get(), name + QStringLiteral("-delete-all-question")).isEmpty());
                EXPECT_TRUE(testkit::pressAlertButton(no));
                settle();
                // Both questions were declined, so the row is still stored.
                EXPECT_EQ(rows[1]->buttonState(), State::Delete);
                // Stopping, releasing the held file and waiting for the queue leave nothing
                // running when the next screen is shown.
                m_manager->stop();
                control("DELETE", "/_control/faults");
                testsupport::spinUntil(
                    [&] { return !m_manager->downloadQueue() || m_manager->downloadQueue()->operationCount() == 0; });
                testsupport::drainMainQueue();
                m_window.reset();
                testsupport::drainMainQueue();
            }
        }
    }
    // Language, theme and appearance go back to their defaults for later tests.
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
    contrastthemes::restoreBuiltInTheme();
    ui::Appearance::shared().resetToDefaults();
}

}  // namespace
}  // namespace backendtest
