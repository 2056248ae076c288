// The shelf cells and their cover view against the emulator over loopback HTTP, offscreen: the badges per state,
// the progress of a real download ending in the downloaded badge, the placeholder, covers fetched when missing and
// the failed fetches that must record nothing, and screenshots of grid cells and list rows at both idioms.
#include "QVRedlining/QVRedliningObjectManager.h"
#include "app/backend/FileDownloadOperation.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/theme/ThemeImageBuilder.h"
#include "app/shell/library/CoverDownloader.h"
#include "app/shell/library/CoverImageCache.h"
#include "app/shell/library/CoverView.h"
#include "app/shell/library/GrabberView.h"
#include "app/shell/library/ListCell.h"
#include "app/shell/library/ShelfCell.h"
#include "app/shell/library/ShelfCollectionViewLayout.h"
#include "app/shell/sync/CategorySyncTableViewCell.h"
#include "app/shell/sync/SyncViewCell.h"
#include "emulator/generate/ContentTables.h"
#include "platform/core/Container.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Device.h"
#include "platform/ui/FlowLayout.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QUrl>
#include <QUrlQuery>

#include <httplib.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace backendtest {
namespace {

using nlohmann::json;
using Badge = CoverView::Badge;
using CoverState = CoverView::CoverState;

// The one document that makes the emulator's first document: SetUp gives that entry thumbnail 501.
// In makeState only this id keeps kCoverURL as its cover address; every other id given the default
// address gets one of its own, built from 500 + id.
constexpr qint64 kDocumentID = 101;
// The cover address recorded on documents. It names the 200 folder, while kCoverRequest, the
// request the tests expect in the emulator's log for the same file, names the 300 folder. The
// fetch is therefore expected to ask for a different folder than the one recorded.
const QString kCoverURL = QStringLiteral("/uploads/thumbs/200/501.png");
// Compared with coverRequests() entries, which are the method, a space and the path with the query
// left out. Whether the token went along is checked separately, through the pair's second member.
const std::string kCoverRequest = "GET /uploads/thumbs/300/501.png";

// Each test starts from a reset emulator whose first document has cover 501, a logged-in user, no
// document folders or drawings, an empty shared cover cache and an empty request log. The helpers
// make documents in the main store context and shown host widgets for the cells.
class ShelfCellsTest : public BackendTestWorld {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        // A set-up of the base world that failed fatally leaves nothing to log in to, so the rest
        // of the set-up is skipped rather than run against a world that was not finished.
        if (HasFatalFailure()) {
            return;
        }
        // Stable rendering, English and a 1024 by 768 tablet are the starting point for titles,
        // cell sizes and screenshots. Tests that switch idiom or language rely on TearDown and
        // their own last lines to restore them.
        ui::testkit::useStableRendering();
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        // The content is edited before it is written: the first document gets thumbnail 501, and
        // the thumbnail's _file points at covers/501.png, which is written next. The reset is
        // posted only after content.json and the cover file are both in place.
        const QString folder = m_dir.filePath(QStringLiteral("content"));
        json state = content();
        state["documents"][0]["thumbnail_id"] = "501";
        state["thumbnails"] = {{{"id", "501"},
                                {"file_location", kCoverURL.toStdString()},
                                {"file_size", 10},
                                {"_file", "covers/501.png"}}};
        // state.dump(2) writes the edited JSON indented by two spaces; a failed write stops the
        // set-up here.
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/content.json"), state.dump(2)));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/covers")));
        ASSERT_TRUE(coverImage(QColor(30, 90, 160)).save(folder + QStringLiteral("/covers/501.png"), "PNG"));
        control("POST", "/_control/reset");
        // logIn answers nullopt on success and an error otherwise, so this asserts that the user
        // is logged in. makeState's addFileStateForUser needs a current user.
        ASSERT_EQ(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)), std::nullopt);
        // Both a file and a folder are removed for each id, because the failed-download test can
        // leave a plain file where the folder belongs. QFile::remove takes the file and
        // removeRecursively the directory; whichever is absent is left alone.
        for (const qint64 id : {kDocumentID, qint64(102), qint64(103), qint64(104), qint64(105)}) {
            const QString place = documentFolder(id);
            QFile::remove(place);
            QDir(place).removeRecursively();
        }
        // With the drawings folder gone, the Drawings badge shows only where Flags::drawings
        // writes a drawing file for the document.
        QDir(QVRedliningObjectManager::getInstance().redliningSaveBasePath()).removeRecursively();
        // The cleared cache keeps an earlier test's covers from answering from memory. The cleared
        // log limits coverRequests() to what this test sends.
        CoverImageCache::shared().clear();
        clearRequestLog();
    }

    void TearDown() override {
        // The host goes first, so the cells under it are destroyed while the backend world still
        // exists. Draining the main queue and then the deferred deletes runs any queued callbacks
        // and deleteLater calls before the base tear-down.
        m_host.reset();
        testsupport::drainMainQueue();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Tests switch to the phone; putting the tablet back keeps the next test's cell sizes
        // independent of this one.
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        BackendTestWorld::TearDown();
    }

    // A portrait cover, 150 by 200, with a lighter band and two white bars, so screenshots show a
    // recognisable cover. The tests that check proportions rely on it being taller than it is
    // wide.
    static QImage coverImage(const QColor& colour) {
        QImage image(150, 200, QImage::Format_RGB32);
        image.fill(colour);
        QPainter painter(&image);
        painter.fillRect(QRect(15, 120, 120, 50), colour.lighter(160));
        painter.fillRect(QRect(15, 20, 120, 12), Qt::white);
        painter.fillRect(QRect(15, 40, 80, 8), Qt::white);
        return image;
    }

    static QString documentFolder(qint64 id) {
        // Fetched covers are expected to land in this folder (see the check after a fetch), and
        // SetUp and the failure cases clear it by this path.
        return core::Container::documentsPath() + QStringLiteral("/") + QString::number(id);
    }

    static QStringList folderEntries(qint64 id) {
        // Hidden files are listed too, so a leftover hidden partial download would still count; .
        // and .. are excluded, so an empty folder gives an empty list.
        return QDir(documentFolder(id)).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Every File, Thumbnail and FileState the tests make is inserted into and saved through this
    // main context.
    static store::Context& context() { return store::Store::defaultStore()->mainContext(); }

    // The defaults describe a read, plain document that shows no badge. Cases set only the flags
    // that differ, using designated initialisers.
    struct Flags {
        bool favorite = false;
        bool downloaded = false;
        bool pretendDeletion = false;
        bool updateAvailable = false;
        bool drawings = false;
        bool read = true;
    };

    // A document of the current user with a cover address; `storedCover` puts the cover on the device already.
    FileState* makeState(qint64 id, const QString& title, const Flags& flags, bool storedCover,
                         const QString& coverURL = kCoverURL, const QString& fileURL = QString()) {
        File* file = context().insert<File>();
        file->setCmsID(id);
        file->setTitle(title);
        // Without a fileURL the document gets a .pdf address under its id; the list row and the
        // placeholder show the type derived from it ("PDF", or "PowerPoint" for a .pptx address).
        file->setFileURL(fileURL.isEmpty() ? QStringLiteral("/files/%1/document.pdf").arg(id) : fileURL);
        // Size and dates are fixed, so the list row's size and date labels can be compared with
        // fixed strings.
        file->setSize(2'400'000);
        file->setCreated(QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
        file->setModified(QDateTime(QDate(2025, 11, 20), QTime(16, 30)));
        file->setDownloaded(flags.downloaded);
        file->setUpdateAvailable(flags.updateAvailable);
        // An empty coverURL makes no Thumbnail at all, which leaves the cell nothing to fetch: it
        // shows the placeholder.
        if (!coverURL.isEmpty()) {
            auto* cover = context().insert<Thumbnail>();
            cover->setCmsID(500 + id);
            // Only kDocumentID keeps kCoverURL, the address the emulator knows as thumbnail 501.
            // Another id with the default gets its own address, so two documents never share one,
            // and an explicit other URL is kept as given.
            cover->setFileURL(coverURL == kCoverURL && id != kDocumentID
                                  ? QStringLiteral("/uploads/thumbs/200/%1.png").arg(500 + id)
                                  : coverURL);
            file->setThumbnail(cover);
            // With storedCover, a cover image is saved in the item's directory and its relative
            // path is recorded, so no fetch is needed. The colour follows id % 5: id 102 takes
            // colours[2], id 105 colours[0].
            if (storedCover) {
                const QString path = Path::itemDirectoryForCmsID(id) + QStringLiteral("/cover.png");
                static const QColor colours[] = {QColor(30, 90, 160), QColor(160, 60, 40), QColor(40, 130, 80),
                                                 QColor(120, 80, 150), QColor(200, 150, 40)};
                EXPECT_TRUE(coverImage(colours[id % 5]).save(path, "PNG"));
                cover->setFilePath(Path::getRelativePath(path));
            }
        }
        // The state belongs to the user logged in during SetUp.
        FileState* state = file->addFileStateForUser();
        state->setFavorite(flags.favorite);
        state->setPretendDeletion(flags.pretendDeletion);
        state->setRead(flags.read);
        // save() answers nullopt on success. The state is saved before any drawing file is
        // written; the drawing's path comes from file->getUserRedliningId().
        EXPECT_EQ(context().save(), std::nullopt);
        // The drawing archive is a dictionary whose only key is page 1, mapped to an empty array.
        // That is enough for the test that expects the Drawings badge.
        if (flags.drawings) {
            const QString drawing =
                QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(file->getUserRedliningId());
            // A drawing file with an entry for page 1.
            EXPECT_TRUE(archive::writeArchiveFile(
                drawing, archive::Value::dictionary({{archive::Value::integer(1), archive::Value::array({})}})));
        }
        return state;
    }

    // A shown, plain host of the shelf's light background for cells of `size`.
    QWidget* host(const QSize& size) {
        // A new host replaces the previous one, and the old host is destroyed with every cell
        // under it. Pointers to those cells must not be used after another call to host().
        m_host = std::make_unique<QWidget>();
        m_host->resize(size);
        QPalette palette = m_host->palette();
        // The light background fills the host, so grabs of the cells show them on the shelf's
        // background and not on a transparent one.
        palette.setColor(QPalette::Window, ui::Appearance::shared().backgroundColorLight());
        m_host->setPalette(palette);
        m_host->setAutoFillBackground(true);
        m_host->show();
        return m_host.get();
    }

    ShelfCell* shelfCell(QWidget* parent, const QRect& frame) {
        // The cell is owned by parent and shown at once, so it lays out and can start its cover
        // load.
        auto* cell = new ShelfCell(parent);
        cell->setGeometry(frame);
        cell->show();
        return cell;
    }

    ListCell* listCell(QWidget* parent, const QRect& frame) {
        auto* cell = new ListCell(parent);
        cell->setGeometry(frame);
        cell->show();
        return cell;
    }

    static bool waitForCover(CoverView* view) {
        // Cover and Placeholder are the two end states, while None and Loading are not. The result
        // is false when spinUntil gives up before either is reached.
        return testsupport::spinUntil([view] {
            return view->coverState() == CoverState::Cover || view->coverState() == CoverState::Placeholder;
        });
    }

    // The cover requests in the emulator's log, with whether each carried the token.
    std::vector<std::pair<std::string, bool>> coverRequests() {
        // Only paths that start with /uploads/ count; rfind at position 0 is a prefix test. An
        // entry whose query is an object with a token key counts as carrying the token; one
        // without a query, or with no token in it, does not.
        std::vector<std::pair<std::string, bool>> found;
        for (const json& entry : requestLog()) {
            const std::string path = entry.value("path", std::string());
            if (path.rfind("/uploads/", 0) == 0) {
                const bool token =
                    entry.contains("query") && entry["query"].is_object() && entry["query"].contains("token");
                // For example, "GET /uploads/thumbs/300/501.png" paired with true for a request
                // that carried the token.
                found.emplace_back(entry.value("method", std::string()) + " " + path, token);
            }
        }
        return found;
    }

    // Owns the current host and, through it, the cells; replaced by host() and reset in TearDown.
    std::unique_ptr<QWidget> m_host;
};

// Grid and list titles wrap between words on at most two lines, each line within the cell: a German compound
// longer than the line is cut with "…" rather than broken ("Montageanleitun" over "g"), and a title that needs more
// lines ends with "…". At both idioms, whose cells differ in width.
TEST_F(ShelfCellsTest, TitlesWrapBetweenWordsAndEndWithAnEllipsis) {
    const std::vector<QString> titles = {
        QStringLiteral("Montageanleitung"), QStringLiteral("Montageanleitung Bürostühle Modell 22"),
        QStringLiteral("Produktkatalogbürostuhlzubehörübersicht"),
        QStringLiteral("Preisliste für Büromöbel, Zubehör und Ersatzteile der Saison 2026"), QStringLiteral("Kurz")};
    // Covers play no part here: the documents have none, and the cells show the placeholder.
    qint64 id = kDocumentID;
    // Each idiom is set before anything is sized, because shelfCellSize() and the row width follow
    // it: 512 on the tablet and 390 on the phone.
    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        const bool pad = idiom == ui::Idiom::Tablet;
        SCOPED_TRACE(pad ? "tablet" : "phone");
        ui::Device::set(idiom, pad ? QSize(1024, 768) : QSize(390, 844));
        const QSize cellSize = ThemeImageBuilder::shelfCellSize();
        // Room for the grid cell, a 20-pixel gap and the list row side by side; the height leaves
        // 160 pixels above the cell's own height.
        QWidget* parent = host(QSize(cellSize.width() + 20 + (pad ? 512 : 390), 160 + cellSize.height()));
        ShelfCell* grid = shelfCell(parent, QRect(QPoint(0, 0), cellSize));
        ListCell* row = listCell(parent, QRect(cellSize.width() + 20, 0, pad ? 512 : 390, 146));
        for (const QString& title : titles) {
            SCOPED_TRACE(title.toStdString());
            // Every title is a new document without a cover, with ids counting up from
            // kDocumentID. The tablet uses 101 to 106 and the phone 107 to 112, five titles and
            // then the compound.
            FileState* state = makeState(id++, title, {}, false, QString());
            grid->displayFileState(state);
            row->displayFileState(state);
            for (ui::Label* label : {grid->titleLabel(), row->titleLabel()}) {
                // The label's text holds its wrapped lines separated by newlines. Each title must
                // come out as at most two lines, with no wrapping fault, and with every line's
                // advance in the label's font within the label's width.
                const QStringList lines = label->text().split(QLatin1Char('\n'));
                EXPECT_LE(lines.size(), 2);
                EXPECT_EQ(testsupport::wrappingFaults(title, lines), QString()) << label->text().toStdString();
                for (const QString& line : lines) {
                    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(line), label->width())
                        << line.toStdString();
                }
            }
            // Detaching with nullptr before the next title keeps each title's document from
            // lingering on the cells.
            grid->displayFileState(nullptr);
            row->displayFileState(nullptr);
        }
        // The German compound split over two lines was the fault; a word cut for its length keeps its first letters.
        FileState* compound = makeState(id++, titles.at(2), {}, false, QString());
        grid->displayFileState(compound);
        EXPECT_TRUE(grid->titleLabel()->text().startsWith(QStringLiteral("Produkt")))
            << grid->titleLabel()->text().toStdString();
        EXPECT_FALSE(grid->titleLabel()->text().contains(QLatin1Char('\n')));
        EXPECT_TRUE(grid->titleLabel()->text().endsWith(QChar(0x2026)));
        // grabPng answers an empty result on failure, so a non-empty one means the screenshot was
        // taken.
        EXPECT_FALSE(ui::testkit::grabPng(parent, QStringLiteral("shelf_cells_titles_") +
                                                      (pad ? QStringLiteral("tablet") : QStringLiteral("phone")))
                         .isEmpty());
        grid->displayFileState(nullptr);
        row->displayFileState(nullptr);
    }
}

// What is wrong with `lines` as a title's shown text beyond wrappingFaults: a word ended by "…" in its middle,
// although it would fit whole at the smallest size its place may shrink to (`fitsWhenSmallest`).
QString wordCutFaults(const QString& title, const QStringList& lines,
                      const std::function<bool(const QString&)>& fitsWhenSmallest) {
    // Faults that wrappingFaults already finds are returned first; the word-cut check runs only on
    // otherwise well-wrapped lines.
    const QString faults = testsupport::wrappingFaults(title, lines);
    if (!faults.isEmpty()) {
        return faults;
    }
    // Only lines that end with the ellipsis can hold a cut word. The token before the ellipsis is
    // cut when it is not a whole word of the title.
    const QStringList words = title.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (!line.endsWith(QChar(0x2026))) {
            continue;
        }
        // chopped(1) drops the ellipsis. A line that is only "…" leaves no token and is skipped,
        // and so is a last token that is a whole title word, such as "für", because then the
        // ellipsis only drops the words after it.
        const QStringList tokens = line.chopped(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (tokens.isEmpty() || words.contains(tokens.last())) {
            continue;
        }
        // For example, a line "Preisliste für Büro…" from a title with "Büromöbel" has the token
        // "Büro". "Büromöbel" starts with it, so if that word fits at the smallest size, the cut
        // is reported.
        for (const QString& word : words) {
            if (word.startsWith(tokens.last()) && fitsWhenSmallest(word)) {
                return QStringLiteral("\"%1\" is cut to \"%2\" though it fits whole when smaller").arg(word, line);
            }
        }
    }
    return QString();
}

// Whether `word` fits `width` at `fraction` of `font`'s size.
bool fitsAt(const QString& word, QFont font, double fraction, int width) {
    // The pixel size is scaled and kept at least 1: a 20-pixel font at 0.6 is measured at 12
    // pixels. The word fits when its advance at that size is no wider than width.
    font.setPixelSize(std::max(1, int(font.pixelSize() * fraction)));
    return QFontMetrics(font).horizontalAdvance(word) <= width;
}

// Every place on the phone that shows a document's or a category's title, in German with the demo content's
// longest titles, shows whole words: it shrinks, wraps where it has room and leaves whole words out; only a word
// too long even at the place's smallest size is cut. The grid cells at the categories' and the highlights' widths,
// the list rows, the sync screen's document and category rows on their deepest level, and the navigation bar with
// the viewer's items. Documents whose titles differ never read the same on the sync screen.
TEST_F(ShelfCellsTest, EveryTitleOnThePhoneShowsWholeWordsInGerman) {
    // The check runs in German on a 390 by 844 phone; English is set back at the end for the tests
    // that follow.
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    ui::Device::set(ui::Idiom::Phone, QSize(390, 844));
    using emulator::tables::Language;
    // The generator's titles: a kind, a subject and a number; the longest of each, and the office documents'.
    QStringList titles = {QStringLiteral("Kundenbrief"), QStringLiteral("Produktpräsentation"),
                          QStringLiteral("Preisliste")};
    // Each document kind is combined with subjects 1 and 4 and a number of 100 + kind × 7 +
    // subject: kind 2 with subject 4 gives 118. The three fixed titles come first, at indexes 0 to
    // 2.
    for (int kind = 0; kind < emulator::tables::kTitleWords; ++kind) {
        for (const int subject : {1, 4}) {
            titles.append(QStringLiteral("%1 %2 %3")
                              .arg(QString::fromUtf8(emulator::tables::documentKind(Language::German, kind)),
                                   QString::fromUtf8(emulator::tables::documentSubject(Language::German, subject)))
                              .arg(100 + kind * 7 + subject));
        }
    }
    QStringList categories;
    // Each top category is followed by its children, so every category title the generator makes
    // is checked.
    for (int top = 0; top < emulator::tables::kTopCategories; ++top) {
        categories.append(QString::fromUtf8(emulator::tables::topCategoryTitle(Language::German, top)));
        for (int child = 0; child < emulator::tables::kChildCategories; ++child) {
            categories.append(QString::fromUtf8(emulator::tables::childCategoryTitle(Language::German, top, child)));
        }
    }
    // The category shelf's cell is the narrowest grid cell; the highlights use the layout's grid
    // item size at the phone's 390-pixel width.
    const QSize narrowest = ThemeImageBuilder::shelfCellSize();
    const QSize highlights =
        ShelfCollectionViewLayout::itemSizeFor(ShelfCollectionViewLayout::Mode::Grid, ui::Idiom::Phone, 390);
    QWidget* parent = host(QSize(390, 844));
    ShelfCell* categoryCell = shelfCell(parent, QRect(QPoint(0, 0), narrowest));
    ShelfCell* highlightCell = shelfCell(parent, QRect(QPoint(narrowest.width() + 10, 0), highlights));
    ListCell* row = listCell(parent, QRect(0, 200, 390, 146));
    // The sync rows are set to the levels the test treats as deepest before they are sized and
    // shown.
    auto* syncRow = new SyncViewCell(parent);
    syncRow->setLevel(3);
    syncRow->setGeometry(0, 360, 390, SyncViewCell::kRowHeight);
    syncRow->show();
    auto* categoryRow = new CategorySyncTableViewCell(parent);
    categoryRow->setLevel(2);
    categoryRow->setGeometry(0, 430, 390, CategorySyncTableViewCell::kRowHeight);
    categoryRow->show();
    // The fonts are taken before any title is shown and serve as the base size for fitsAt's
    // smallest-size measure.
    const QFont shelfFont = categoryCell->titleLabel()->font();
    const QFont syncFont = syncRow->fileLabel()->font();
    const QFont categoryFont = categoryRow->titleLabel()->font();

    // A fault fails the test with the place, the title and the shown lines joined by "|".
    auto check = [](const char* where, const QString& title, const QStringList& lines,
                    const std::function<bool(const QString&)>& fitsWhenSmallest) {
        EXPECT_EQ(wordCutFaults(title, lines, fitsWhenSmallest).toStdString(), "")
            << where << ": " << title.toStdString() << " shown as " << lines.join(u'|').toStdString();
    };
    // Maps each sync row's shown text, its lines joined by a space, to the first title shown that
    // way, so two different titles that read the same are caught.
    std::map<QString, QString> syncShown;
    qint64 id = 900;
    for (const QString& title : titles) {
        FileState* state = makeState(id++, title, {}, false, QString());
        for (ShelfCell* cell : {categoryCell, highlightCell}) {
            cell->displayFileState(state);
            // The shelf lays a shown cell out again, at first often narrower (before the window has its size): what
            // it draws at its final size is what counts.
            const QSize size = cell->size();
            // Halving the width and then restoring it makes the cell lay out twice, as the shelf
            // does. Only what the cell shows at its final size is checked.
            cell->resize(size.width() / 2, size.height());
            cell->resize(size);
            const int width = cell->titleLabel()->width();
            // The shelves may shrink their titles to 0.6 of the font size: a cut word that fits
            // its line at that size is a fault.
            check(cell == categoryCell ? "categories shelf" : "highlights shelf", title,
                  cell->titleLabel()->shownLines(),
                  [&](const QString& word) { return fitsAt(word, shelfFont, 0.6, width); });
        }
        row->displayFileState(state);
        // The list row must never cut a word: its smallest-size test always answers true, so any
        // cut word is reported.
        check("list row", title, row->titleLabel()->text().split(u'\n'), [](const QString&) { return true; });
        syncRow->setFile(state->file());
        const QStringList shown = syncRow->fileLabel()->shownLines();
        const int syncWidth = syncRow->fileLabel()->width();
        // The sync row's smallest size is 0.7 of its font.
        check("sync row", title, shown, [&](const QString& word) { return fitsAt(word, syncFont, 0.7, syncWidth); });
        const QString joined = shown.join(u' ');
        if (syncShown.count(joined) != 0) {
            ADD_FAILURE() << "sync rows of " << title.toStdString() << " and " << syncShown[joined].toStdString()
                          << " both read " << joined.toStdString();
        }
        syncShown[joined] = title;
        // One screenshot, taken after the last title, shows all of the cells together.
        if (title == titles.last()) {
            EXPECT_FALSE(ui::testkit::grabPng(parent, QStringLiteral("titles_whole_words_phone_de")).isEmpty());
        }
    }
    for (const QString& category : categories) {
        categoryRow->setTitle(category);
        const int width = categoryRow->titleLabel()->width();
        check("sync category row", category, categoryRow->titleLabel()->shownLines(),
              [&](const QString& word) { return fitsAt(word, categoryFont, 0.6, width); });
    }

    // The viewer's bar: the quit button on the left, the action and open-in buttons on the right.
    ui::Window window;
    // The bar is laid out in a 390-wide window; its font for the measure is 16 pixels and bold. A
    // third of 390 is 130, the width the checks use.
    window.resize(390, 844);
    window.show();
    auto* navigation = new ui::NavigationController(new ui::ViewController);
    window.setRootViewController(navigation);
    QFont barFont = navigation->view()->font();
    barFont.setPixelSize(16);
    barFont.setBold(true);
    for (const QString& title : titles) {
        auto* screen = new ui::ViewController;
        screen->navigationItem()->setTitle(title);
        screen->navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(QStringLiteral("Beenden"), screen));
        screen->navigationItem()->setRightBarButtonItems({new ui::BarButtonItem(ui::SystemItem::Action, screen),
                                                          new ui::BarButtonItem(ui::SystemItem::Action, screen)});
        // Each title gets a new screen with a text item on the left and two action items on the
        // right, made the navigation's only screen.
        navigation->setViewControllers({screen}, false);
        // Queued work and events run before shownTitle() is read, so the title has been laid out
        // for the new screen.
        testsupport::drainMainQueue();
        QCoreApplication::processEvents();
        const QStringList shown = navigation->shownTitle().split(u'\n');
        // The room between the items is more than a third of the bar; a word that fits that at the smallest size
        // is not cut.
        check("viewer bar", title, shown, [&](const QString& word) { return fitsAt(word, barFont, 0.7, 130); });
        // Index 3 is the first generated title, the one the bar's screenshot shows.
        if (title == titles.at(3)) {
            EXPECT_FALSE(ui::testkit::grabPng(&window, QStringLiteral("titles_whole_words_bar_phone_de")).isEmpty());
        }
    }
    // A bar crowded with items leaves a one-word title little room: it gets smaller rather than cut.
    auto* crowded = new ui::ViewController;
    crowded->navigationItem()->setTitle(QStringLiteral("Kundenbrief"));
    crowded->navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(QStringLiteral("Zurück"), crowded));
    QList<ui::BarButtonItem*> items;
    for (int i = 0; i < 5; ++i) {
        items.append(new ui::BarButtonItem(ui::SystemItem::Action, crowded));
    }
    crowded->navigationItem()->setRightBarButtonItems(items);
    navigation->setViewControllers({crowded}, false);
    testsupport::drainMainQueue();
    QCoreApplication::processEvents();
    EXPECT_EQ(navigation->shownTitle().toStdString(), "Kundenbrief");
    EXPECT_FALSE(ui::testkit::grabPng(&window, QStringLiteral("titles_whole_words_crowded_bar_phone_de")).isEmpty());
    // English again, as SetUp left it, for the tests after this one.
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
}

TEST_F(ShelfCellsTest, BadgesFollowTheStateInTheirFixedOrder) {
    // column lists the expected badges top to bottom; ribbon says whether the Unread corner badge
    // shows.
    struct Case {
        const char* name;
        Flags flags;
        std::vector<Badge> column;  // top to bottom
        bool ribbon;
    };
    // Removal by the user hides the Saved badge even on a downloaded document, and the column
    // keeps its order of Favorite, Saved, UpdateAvailable, Drawings, whichever are shown.
    const Case cases[] = {
        {"nothing to say", {}, {}, false},
        {"unread only", {.read = false}, {}, true},
        {"favourite", {.favorite = true}, {Badge::Favorite}, false},
        {"saved and drawings without favourite",
         {.downloaded = true, .drawings = true},
         {Badge::Saved, Badge::Drawings},
         false},
        {"removed by the user shows no saved badge", {.downloaded = true, .pretendDeletion = true}, {}, false},
        {"update waiting on a stored copy",
         {.downloaded = true, .updateAvailable = true},
         {Badge::Saved, Badge::UpdateAvailable},
         false},
        {"everything",
         {.favorite = true, .downloaded = true, .updateAvailable = true, .drawings = true, .read = false},
         {Badge::Favorite, Badge::Saved, Badge::UpdateAvailable, Badge::Drawings},
         true},
    };
    QWidget* parent = host(QSize(200, 200));
    // Each case is a new document from 201 on, with a stored cover, so the cell reaches the Cover
    // state without a request.
    qint64 id = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new cell for each case, deleted at its end, so no case sees a state left from the one
        // before.
        ShelfCell* cell = shelfCell(parent, QRect(0, 0, 192, 192));
        FileState* state = makeState(++id, QString::fromLatin1(c.name), c.flags, true);
        cell->displayFileState(state);
        CoverView* cover = cell->coverView();
        ASSERT_TRUE(waitForCover(cover));
        EXPECT_EQ(cover->coverState(), CoverState::Cover);
        EXPECT_FALSE(cover->activityIndicator()->isAnimating());

        // Slots start 2 pixels inside the cover's top-left corner and are each kThumbnailBadgeSide
        // plus 2 apart. The third shown badge, for example, sits at the cover's y + 2 + 2 × (side
        // + 2).
        const QRectF area = cover->coverRect();
        int expectedTop = int(area.y()) + 2;
        for (const Badge badge : {Badge::Favorite, Badge::Saved, Badge::UpdateAvailable, Badge::Drawings}) {
            const bool wanted = std::find(c.column.begin(), c.column.end(), badge) != c.column.end();
            EXPECT_EQ(cover->isBadgeVisible(badge), wanted) << int(badge);
        }
        // Shown badges take the slots from the top without gaps, at the cover's left edge.
        for (const Badge badge : c.column) {
            const QRect frame = cover->badgeFrame(badge);
            EXPECT_EQ(frame.topLeft(), QPoint(int(area.x()) + 2, expectedTop)) << int(badge);
            EXPECT_EQ(frame.size(), QSize(CoverView::kThumbnailBadgeSide, CoverView::kThumbnailBadgeSide));
            expectedTop += CoverView::kThumbnailBadgeSide + 2;
        }
        EXPECT_EQ(cover->isBadgeVisible(Badge::Unread), c.ribbon);
        if (c.ribbon) {
            // The Unread badge is a square a quarter of the cover's larger side, at its top-right
            // corner. A 120 by 160 cover gets a 40-pixel badge whose left edge is at the cover's x
            // + 80.
            const int side = int(std::max(area.width(), area.height()) * 0.25);
            EXPECT_EQ(cover->badgeFrame(Badge::Unread),
                      QRect(int(area.x() + area.width()) - side, int(area.y()), side, side));
        }
        delete cell;
    }
}

TEST_F(ShelfCellsTest, ABadgeFollowsAChangeOfTheStateWhileShown) {
    QWidget* parent = host(QSize(200, 200));
    ShelfCell* cell = shelfCell(parent, QRect(0, 0, 192, 192));
    // The document starts unread and not a favourite, so the first checks see Unread and no
    // Favorite.
    FileState* state = makeState(kDocumentID, QStringLiteral("Price list"), {.read = false}, true);
    cell->displayFileState(state);
    ASSERT_TRUE(waitForCover(cell->coverView()));
    EXPECT_FALSE(cell->coverView()->isBadgeVisible(Badge::Favorite));
    EXPECT_TRUE(cell->coverView()->isBadgeVisible(Badge::Unread));

    state->setFavorite(true);
    state->setRead(true);
    // The saved change reaches the cell on its own, without displayFileState being called again;
    // the test waits for it because it is not expected to arrive at once.
    ASSERT_EQ(context().save(), std::nullopt);
    EXPECT_TRUE(testsupport::spinUntil([&] {
        return cell->coverView()->isBadgeVisible(Badge::Favorite) && !cell->coverView()->isBadgeVisible(Badge::Unread);
    }));

    // After reuse the cell no longer follows that state.
    cell->prepareForReuse();
    state->setFavorite(false);
    ASSERT_EQ(context().save(), std::nullopt);
    testsupport::drainMainQueue();
    EXPECT_EQ(cell->coverView()->coverState(), CoverState::None);
    EXPECT_FALSE(cell->coverView()->isBadgeVisible(Badge::Favorite));
}

TEST_F(ShelfCellsTest, ProgressShowsOnBothCellsAndTheDownloadEndsWithTheDownloadedBadge) {
    QWidget* parent = host(QSize(720, 200));
    // Both cells show the same document with a file address of its own, so the real download below
    // has a file to fetch.
    FileState* state = makeState(kDocumentID, QStringLiteral("Price list"), {}, true, kCoverURL,
                                 QStringLiteral("/files/101/pricelist.pdf"));
    ShelfCell* grid = shelfCell(parent, QRect(0, 0, 192, 192));
    ListCell* row = listCell(parent, QRect(200, 0, 512, 146));
    grid->displayFileState(state);
    row->displayFileState(state);
    ASSERT_TRUE(waitForCover(grid->coverView()));
    ASSERT_TRUE(waitForCover(row->coverView()));
    EXPECT_FALSE(grid->isShowingProgress());
    EXPECT_FALSE(row->isShowingProgress());
    EXPECT_FALSE(grid->coverView()->isBadgeVisible(Badge::Saved));

    // The download's notifications as the operation posts them: the bar takes the title's (or the properties')
    // place and moves.
    const QString name = FileDownloadOperation::notificationNameForProgressChangeForFileWithID(kDocumentID);
    // The cells are checked right after post() with no wait, so the progress is expected to be
    // handled while the notification is posted. The bar replaces the title in the grid and the
    // properties in the row.
    core::NotificationCenter::defaultCenter().post(
        name, {}, {{QStringLiteral("progress"), 0.4}, {QStringLiteral("fileID"), kDocumentID}});
    EXPECT_TRUE(grid->isShowingProgress());
    EXPECT_FALSE(grid->titleLabel()->isVisible());
    EXPECT_DOUBLE_EQ(grid->progressView()->progress(), 0.4);
    EXPECT_TRUE(row->isShowingProgress());
    EXPECT_FALSE(row->propertiesView()->isVisible());
    EXPECT_DOUBLE_EQ(row->progressView()->progress(), 0.4);

    // The real download: its end brings title and properties back, and the stored file the downloaded badge.
    dispatch::OperationQueue queue(4);
    bool ended = false;
    queue.addOperation(std::make_shared<FileDownloadOperation>(
        kDocumentID, [&ended] { ended = true; }, nullptr, [&ended](const Error&) { ended = true; }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return ended; }));
    EXPECT_FALSE(grid->isShowingProgress());
    EXPECT_TRUE(grid->titleLabel()->isVisible());
    EXPECT_FALSE(row->isShowingProgress());
    EXPECT_TRUE(row->propertiesView()->isVisible());
    // The Saved badge comes later than the end of the download, so both cells are waited for.
    EXPECT_TRUE(testsupport::spinUntil([&] {
        return grid->coverView()->isBadgeVisible(Badge::Saved) && row->coverView()->isBadgeVisible(Badge::Saved);
    }));

    // A reused cell follows nothing of the old document.
    grid->prepareForReuse();
    // A progress notification for the old document after reuse leaves the reused cell without a
    // bar.
    core::NotificationCenter::defaultCenter().post(name, {}, {{QStringLiteral("progress"), 0.2}});
    EXPECT_FALSE(grid->isShowingProgress());
}

TEST_F(ShelfCellsTest, AListRowShowsTheDocumentsPropertiesInTheUILanguage) {
    QWidget* parent = host(QSize(520, 150));
    ListCell* row = listCell(parent, QRect(0, 0, 512, 146));
    FileState* state = makeState(kDocumentID, QStringLiteral("Price list"), {}, true);
    row->displayFileState(state);
    EXPECT_EQ(row->titleLabel()->text(), "Price list");
    // The dates are shown as day, month and year with dots, and the type as PDF from the .pdf
    // address.
    EXPECT_EQ(row->createdDateLabel()->text(), "05.03.2024");
    EXPECT_EQ(row->modifiedDateLabel()->text(), "20.11.2025");
    EXPECT_EQ(row->fileTypeLabel()->text(), "PDF");
    EXPECT_FALSE(row->sizeLabel()->text().isEmpty());
    EXPECT_EQ(row->createdDateDescLabel()->text(), "Created on:");

    // After the switch is posted, the captions change; the first is waited for and the others are
    // compared with the German strings looked up by key.
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    core::NotificationCenter::defaultCenter().post(LocaleManager::languageSwitchNotification());
    EXPECT_TRUE(
        testsupport::spinUntil([&] { return row->createdDateDescLabel()->text() == german("CREATED_OVER_DESC"); }));
    EXPECT_EQ(row->modifiedDateDescLabel()->text(), german("MOD_OVER_DESC"));
    EXPECT_EQ(row->sizeDescLabel()->text(), german("SIZE_OVER_DESC"));
    EXPECT_EQ(row->fileTypeDescLabel()->text(), german("FILE_TYPE_DESC"));
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
}

TEST_F(ShelfCellsTest, AMissingCoverIsFetchedWithTheTokenAndRecorded) {
    QWidget* parent = host(QSize(200, 200));
    ShelfCell* cell = shelfCell(parent, QRect(0, 0, 192, 192));
    // With no stored cover the cell starts loading at once: the Loading state and the running
    // indicator hold right after displayFileState.
    FileState* state = makeState(kDocumentID, QStringLiteral("Price list"), {}, false);
    cell->displayFileState(state);
    EXPECT_EQ(cell->coverView()->coverState(), CoverState::Loading);
    EXPECT_TRUE(cell->coverView()->activityIndicator()->isAnimating());
    ASSERT_TRUE(waitForCover(cell->coverView()));
    EXPECT_EQ(cell->coverView()->coverState(), CoverState::Cover);
    EXPECT_FALSE(cell->coverView()->activityIndicator()->isAnimating());

    // Exactly one cover request, to the expected path and with the token.
    const auto requests = coverRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, kCoverRequest);
    EXPECT_TRUE(requests[0].second);

    Thumbnail* thumbnail = state->file()->thumbnail();
    // The recorded path is relative; getContainedPath resolves it. The file is expected in the
    // document's folder with a base name of 32 characters, and to be the folder's only file.
    const QString stored = Path::getContainedPath(thumbnail->filePath());
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_TRUE(QImage(stored).width() > 0);
    EXPECT_EQ(QFileInfo(stored).dir().absolutePath(), QFileInfo(documentFolder(kDocumentID)).absoluteFilePath());
    EXPECT_EQ(QFileInfo(stored).completeBaseName().size(), 32);
    EXPECT_EQ(folderEntries(kDocumentID).size(), 1);

    // A second view of the same cover is served from the cache: no second request.
    clearRequestLog();
    CoverImageCache::shared().clear();
    ShelfCell* again = shelfCell(parent, QRect(0, 0, 192, 192));
    again->displayFileState(state);
    ASSERT_TRUE(waitForCover(again->coverView()));
    EXPECT_EQ(again->coverView()->coverState(), CoverState::Cover);
    EXPECT_TRUE(coverRequests().empty());
}

// A cover view given its document before its layout (a new widget is 100 by 30) reads the cover for that size; once
// laid out it reads it again for its own size, never stretching the small one (blurred, its shadow darkening it).
// The same for a view laid out while its cover still loads, and for one made smaller; no request goes out for it.
TEST_F(ShelfCellsTest, ACoverIsReadAgainForTheSizeItGetsLaidOutAt) {
    struct Case {
        const char* name;
        QSize first;
        QSize laidOut;
        bool waitBeforeLayout;
    };
    // The first two cases start at 100 by 30, the size of a new widget, and differ in whether the
    // cover arrives before the resize. The third shrinks the view after the cover is shown.
    const Case cases[] = {
        {"shown before the layout", QSize(100, 30), QSize(100, 125), true},
        {"laid out while loading", QSize(100, 30), QSize(100, 125), false},
        {"made smaller", QSize(200, 250), QSize(72, 96), true},
    };
    QWidget* parent = host(QSize(300, 300));
    FileState* state = makeState(kDocumentID, QStringLiteral("Price list"), {}, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoverImageCache::shared().clear();
        clearRequestLog();
        auto* cover = new CoverView(parent);
        cover->setAddShadow(true);
        cover->resize(c.first);
        cover->show();
        cover->setFileState(state, true);
        if (c.waitBeforeLayout) {
            ASSERT_TRUE(waitForCover(cover));
            ASSERT_EQ(cover->coverState(), CoverState::Cover);
            // The first cover is read for the first size and is no taller than it.
            EXPECT_LE(cover->image().height(), c.first.height());
        }
        cover->resize(c.laidOut);
        // The shown size is the image's size divided by its pixel ratio. It must fit the laid-out
        // size and touch one of its sides: a 150 by 200 cover fitted to 100 by 125 is bound by its
        // height of 125.
        const auto fitsTheLayout = [cover, &c] {
            const QSize shown = cover->image().size() / cover->image().devicePixelRatio();
            return cover->coverState() == CoverState::Cover && shown.width() <= c.laidOut.width() &&
                   shown.height() <= c.laidOut.height() &&
                   (shown.width() == c.laidOut.width() || shown.height() == c.laidOut.height());
        };
        EXPECT_TRUE(testsupport::spinUntil(fitsTheLayout)) << cover->image().width() << "x" << cover->image().height()
                                                           << " for " << c.laidOut.width() << "x" << c.laidOut.height();
        // The cover is stored on the device, so reading it again at any size sends no request.
        EXPECT_TRUE(coverRequests().empty());
        delete cover;
    }
}

// Where the cover is fetched from, and where the token goes: only to the content server's scheme, host and port.
TEST_F(ShelfCellsTest, TheTokenGoesOnlyToTheContentServer) {
    QWidget* parent = host(QSize(200, 200));
    // A configured address with a path: the cover comes from the server's root, with the token.
    writeDeployment(QStringLiteral("personal"), {{QStringLiteral("CMSURL"), m_baseUrl + QStringLiteral("/cms/app")}});
    ShelfCell* cell = shelfCell(parent, QRect(0, 0, 192, 192));
    FileState* state = makeState(kDocumentID, QStringLiteral("Price list"), {}, false);
    cell->displayFileState(state);
    ASSERT_TRUE(waitForCover(cell->coverView()));
    EXPECT_EQ(cell->coverView()->coverState(), CoverState::Cover);
    auto requests = coverRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, kCoverRequest);
    EXPECT_TRUE(requests[0].second);
    writeDeployment(QStringLiteral("personal"));

    // A cover kept on another host (another server on another port) is asked for without the token.
    emulator::EmulatorServer foreign(m_dir.filePath(QStringLiteral("content")).toStdString());
    std::string error;
    ASSERT_TRUE(foreign.load(&error)) << error;
    const int port = foreign.start();
    ASSERT_GT(port, 0);
    clearRequestLog();
    // An absolute cover address on the foreign port. The main emulator must see no cover request,
    // while the foreign one logs exactly one, without a token in its query.
    FileState* elsewhere = makeState(102, QStringLiteral("Order form"), {}, false,
                                     QStringLiteral("http://127.0.0.1:%1/uploads/thumbs/200/501.png").arg(port));
    cell->displayFileState(elsewhere);
    ASSERT_TRUE(waitForCover(cell->coverView()));
    EXPECT_TRUE(coverRequests().empty());
    httplib::Client control("127.0.0.1", port);
    const httplib::Result log = control.Get("/_control/log");
    ASSERT_TRUE(log);
    int asked = 0;
    // parse with exceptions off yields a discarded value rather than throwing on a body that is
    // not JSON.
    for (const json& entry : json::parse(log->body, nullptr, false)) {
        if (entry.value("path", std::string()) == "/uploads/thumbs/300/501.png") {
            ++asked;
            EXPECT_FALSE(entry.contains("query") && entry["query"].contains("token")) << entry.dump();
        }
    }
    EXPECT_EQ(asked, 1);
    // The cell is deleted and the queue drained before the foreign server stops.
    delete cell;
    testsupport::drainMainQueue();
    foreign.stop();
}

TEST_F(ShelfCellsTest, ACoverThatCannotBeHadShowsThePlaceholderWithoutAnyRequest) {
    struct Case {
        const char* name;
        QString coverURL;
        bool offline;
        QString fileURL;
        QString type;
    };
    // Three ways to have no cover: no address, an address with no folder in it, and offline mode.
    // The placeholder shows the file type, "PowerPoint" for the .pptx address and "PDF" for the
    // default.
    const Case cases[] = {
        {"no cover address", QString(), false, QStringLiteral("/files/a/deck.pptx"), QStringLiteral("PowerPoint")},
        {"an address without a folder", QStringLiteral("cover.png"), false, QString(), QStringLiteral("PDF")},
        {"offline mode", kCoverURL, true, QString(), QStringLiteral("PDF")},
    };
    QWidget* parent = host(QSize(200, 200));
    qint64 id = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Offline mode is set for each case and turned off after the loop, so later tests fetch
        // again.
        setOfflineMode(c.offline);
        clearRequestLog();
        ShelfCell* cell = shelfCell(parent, QRect(0, 0, 192, 192));
        cell->displayFileState(makeState(++id, QStringLiteral("Deck"), {}, false, c.coverURL, c.fileURL));
        ASSERT_TRUE(waitForCover(cell->coverView()));
        EXPECT_EQ(cell->coverView()->coverState(), CoverState::Placeholder);
        EXPECT_FALSE(cell->coverView()->activityIndicator()->isAnimating());
        EXPECT_EQ(cell->coverView()->placeholderText(), c.type);
        EXPECT_TRUE(coverRequests().empty());
        delete cell;
    }
    setOfflineMode(false);
}

TEST_F(ShelfCellsTest, AFailedCoverDownloadRecordsNothingLeavesNoFileAndIsTriedAgain) {
    struct Case {
        const char* name;
        // fault is passed to the emulator as it stands; null adds none.
        json fault;          // for the emulator, or null
        bool folderIsAFile;  // the document's folder cannot be made
        bool requested;      // a request reached the server
    };
    // Each fault hits every path under /uploads/. Only the folder case keeps the request from
    // reaching the server, because the folder is needed before any fetch.
    const Case cases[] = {
        {"server error", {{"path", "/uploads/.*"}, {"kind", "status"}, {"status", 500}}, false, true},
        {"not found", {{"path", "/uploads/.*"}, {"kind", "status"}, {"status", 404}}, false, true},
        {"cut off", {{"path", "/uploads/.*"}, {"kind", "cut"}, {"bytes", 40}}, false, true},
        {"no image in the body", {{"path", "/uploads/.*"}, {"kind", "body"}, {"body", "{\"error\":1}"}}, false, true},
        {"empty answer", {{"path", "/uploads/.*"}, {"kind", "empty"}}, false, true},
        {"a body without end", {{"path", "/uploads/.*"}, {"kind", "huge"}, {"bytes", 0}}, false, true},
        {"folder cannot be made", nullptr, true, false},
    };
    QWidget* parent = host(QSize(200, 200));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case clears faults, the log, the cache, the folder and every File, so makeState can
        // make document 101 again from nothing.
        control("DELETE", "/_control/faults");
        clearRequestLog();
        CoverImageCache::shared().clear();
        QDir(documentFolder(kDocumentID)).removeRecursively();
        QFile::remove(documentFolder(kDocumentID));
        for (File* old : context().fetch<File>(File::fetchRequest())) {
            context().deleteObject(old);
        }
        ASSERT_EQ(context().save(), std::nullopt);
        if (!c.fault.is_null()) {
            addFault(c.fault);
        }
        if (c.folderIsAFile) {
            // A file in the folder's place makes the folder impossible to create.
            ASSERT_TRUE(testsupport::writeFile(documentFolder(kDocumentID), "in the way"));
        }

        ShelfCell* cell = shelfCell(parent, QRect(0, 0, 192, 192));
        FileState* state = makeState(kDocumentID, QStringLiteral("Price list"), {}, false);
        cell->displayFileState(state);
        ASSERT_TRUE(waitForCover(cell->coverView()));
        // Draining lets any late completion run before the test checks that nothing was recorded.
        testsupport::drainMainQueue();
        EXPECT_EQ(cell->coverView()->coverState(), CoverState::Placeholder);
        EXPECT_FALSE(cell->coverView()->activityIndicator()->isAnimating());
        // A failure leaves no recorded path, no running download and, when the folder exists, no
        // file in it.
        EXPECT_TRUE(state->file()->thumbnail()->filePath().isEmpty());
        EXPECT_EQ(CoverDownloader::shared().runningCount(), 0);
        EXPECT_EQ(coverRequests().empty(), !c.requested);
        if (!c.folderIsAFile) {
            EXPECT_EQ(folderEntries(kDocumentID), QStringList());
        }
        // The next set-up, with the fault gone, fetches and records the cover.
        control("DELETE", "/_control/faults");
        if (c.folderIsAFile) {
            QFile::remove(documentFolder(kDocumentID));
        }
        cell->displayFileState(state);
        ASSERT_TRUE(waitForCover(cell->coverView()));
        EXPECT_EQ(cell->coverView()->coverState(), CoverState::Cover);
        EXPECT_FALSE(state->file()->thumbnail()->filePath().isEmpty());
        EXPECT_EQ(folderEntries(kDocumentID).size(), 1);
        delete cell;
    }
}

TEST_F(ShelfCellsTest, ReuseCancelsTheCoverDownloadAndTheCellShowsTheNextDocument) {
    // The first cover is held on the server until the second one shows, so its transfer is under way at the reuse.
    addFault({{"path", "/uploads/thumbs/300/501.png"}, {"kind", "hold"}});
    QWidget* parent = host(QSize(200, 200));
    ShelfCell* cell = shelfCell(parent, QRect(0, 0, 192, 192));
    FileState* first = makeState(kDocumentID, QStringLiteral("Price list"), {}, false);
    cell->displayFileState(first);
    // The download is expected to be under way right after displayFileState.
    ASSERT_EQ(CoverDownloader::shared().runningCount(), 1);
    cell->prepareForReuse();
    // The second document has a stored cover, so the cell shows it while the first transfer is
    // still held.
    FileState* second = makeState(102, QStringLiteral("Order form"), {.favorite = true}, true);
    cell->displayFileState(second);
    ASSERT_TRUE(waitForCover(cell->coverView()));
    EXPECT_EQ(cell->coverView()->coverState(), CoverState::Cover);
    EXPECT_TRUE(cell->coverView()->isBadgeVisible(Badge::Favorite));
    EXPECT_EQ(cell->titleLabel()->text(), "Order form");
    control("DELETE", "/_control/faults");
    // Clearing the faults releases the held transfer. Once no download runs and the queue is
    // drained, the cancelled fetch must have recorded nothing and left no file.
    ASSERT_TRUE(testsupport::spinUntil([] { return CoverDownloader::shared().runningCount() == 0; }));
    testsupport::drainMainQueue();
    // The cancelled fetch recorded nothing and left nothing behind.
    EXPECT_TRUE(first->file()->thumbnail()->filePath().isEmpty());
    EXPECT_EQ(folderEntries(kDocumentID), QStringList());
}

TEST_F(ShelfCellsTest, TheGrabberIsGreyWithOnlyItsTopRightCornerRounded) {
    QWidget* parent = host(QSize(60, 40));
    auto* grabber = new GrabberView(parent);
    grabber->setGeometry(0, 0, 40, 20);
    grabber->show();
    // The grab of the 40 by 20 view is compared at three square corners and the middle, which must
    // have the fill colour exactly.
    const QImage image = grabber->grab().toImage();
    const QColor grey = GrabberView::fillColor();
    // Three square corners filled, the top-right one cut by the rounding; the middle filled.
    for (const QPoint point : {QPoint(0, 0), QPoint(0, 19), QPoint(39, 19), QPoint(20, 10)}) {
        EXPECT_EQ(image.pixelColor(point).rgb(), grey.rgb()) << point.x() << "," << point.y();
    }
    // The top-right corner pixel is partly transparent, which shows the rounding there.
    EXPECT_LT(image.pixelColor(39, 0).alpha(), 255);
}

// The cells as the shelf uses them: 5,000 file states in a collection view, scrolled end to end. Cells are reused,
// the covers come from worker threads, and the cache stays inside its budget however many covers went by; the
// frame times are printed for the record (the benchmark proper belongs to the shelf screen).
class ShelfOfStates final : public ui::CollectionViewDataSource {
public:
    // The states are only referenced; the store context owns them.
    explicit ShelfOfStates(std::vector<FileState*> states) : m_states(std::move(states)) {}
    int numberOfItemsInSection(ui::CollectionView&, int) override { return int(m_states.size()); }
    // The static_cast holds because the view registers ShelfCell for kReuseIdentifier before this
    // data source is set. The item index picks the state, whichever cell comes back.
    ui::CollectionViewCell* cellForItemAt(ui::CollectionView& view, const ui::IndexPath& indexPath) override {
        auto* cell = static_cast<ShelfCell*>(
            view.dequeueReusableCell(QString::fromLatin1(ShelfCell::kReuseIdentifier), indexPath));
        cell->displayFileState(m_states[std::size_t(indexPath.item)]);
        return cell;
    }

private:
    std::vector<FileState*> m_states;
};

TEST_F(ShelfCellsTest, AShelfOfFiveThousandScrollsWithReusedCellsAndABoundedCache) {
    constexpr int kStates = 5000;
    // Sixteen cover files serve all 5000 states: state i uses c(i % 16), so state 37 uses c5.
    constexpr int kCoverFiles = 16;
    const QString covers = Path::itemDirectoryForCmsID(9999);
    for (int i = 0; i < kCoverFiles; ++i) {
        ASSERT_TRUE(coverImage(QColor::fromHsv(i * 22, 160, 170)).save(covers + QStringLiteral("/c%1.png").arg(i)));
    }
    std::vector<FileState*> states;
    states.reserve(kStates);
    for (int i = 0; i < kStates; ++i) {
        File* file = context().insert<File>();
        file->setCmsID(10'000 + i);
        file->setTitle(QStringLiteral("Document %1").arg(i));
        file->setFileURL(QStringLiteral("/files/%1/doc.pdf").arg(10'000 + i));
        auto* cover = context().insert<Thumbnail>();
        cover->setFileURL(QStringLiteral("/uploads/thumbs/200/%1.png").arg(10'000 + i));
        cover->setFilePath(Path::getRelativePath(covers + QStringLiteral("/c%1.png").arg(i % kCoverFiles)));
        file->setThumbnail(cover);
        FileState* state = file->addFileStateForUser();
        // Every third state is unread and every seventh a favourite, so badges also change as
        // cells are reused.
        state->setRead(i % 3 != 0);
        state->setFavorite(i % 7 == 0);
        states.push_back(state);
    }
    ASSERT_EQ(context().save(), std::nullopt);

    CoverImageCache& cache = CoverImageCache::shared();
    // The shared cache's budget is saved and put back at the end, so later tests keep it.
    const qint64 budget = cache.budget();
    // A budget for about sixty covers, well under the thousands that go by.
    cache.setBudget(60 * 200 * 200 * 4);

    ShelfOfStates source(states);
    auto* layout = new ui::FlowLayout();
    layout->setItemSize(ThemeImageBuilder::shelfCellSize());
    layout->setMinimumLineSpacing(10);
    layout->setMinimumInteritemSpacing(10);
    layout->setSectionInset(QMargins(10, 10, 10, 10));
    // The view is in a unique_ptr and reset before the budget is restored, so its cells are gone
    // first.
    auto view = std::make_unique<ui::CollectionView>(layout);
    view->registerCell(QString::fromLatin1(ShelfCell::kReuseIdentifier), [] { return new ShelfCell(); });
    view->setDataSource(&source);
    view->resize(1024, 704);
    view->show();
    view->layoutIfNeeded();

    std::vector<qint64> frames;
    QElapsedTimer timer;
    // The last offset shows the end of the content; the view scrolls there in steps of 128 pixels.
    const int end = view->contentSize().height() - view->viewport()->height();
    for (int y = 0; y <= end; y += 128) {
        // Each frame's time covers the offset change, the layout and a repaint, not the events
        // processed afterwards, which deliver loaded covers.
        timer.start();
        view->setContentOffset(QPoint(0, y));
        view->layoutIfNeeded();
        view->viewport()->repaint();
        frames.push_back(timer.nsecsElapsed());
        QCoreApplication::processEvents();
        // While scrolling, the cache may exceed its budget by at most one more budget, for covers
        // still held.
        EXPECT_LE(cache.totalCost(), cache.budget() + 60 * 200 * 200 * 4) << "at " << y;
    }
    // At the end every visible cover arrives and the cache is back within its budget.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        for (ui::CollectionViewCell* cell : view->visibleCells()) {
            if (static_cast<ShelfCell*>(cell)->coverView()->coverState() != CoverState::Cover) {
                return false;
            }
        }
        return cache.pendingLoads() == 0;
    }));
    EXPECT_LE(cache.totalCost(), cache.budget());
    // Fewer than 80 cells made for 5000 states shows reuse. No request goes out because every
    // cover is stored.
    EXPECT_LT(view->cellsCreated(), 80);
    EXPECT_TRUE(coverRequests().empty());

    // After sorting, the middle element is the median and the last is the worst; dividing
    // nanoseconds by 1e6 prints milliseconds.
    std::sort(frames.begin(), frames.end());
    std::cout << "[ frames   ] " << frames.size() << " scroll steps, median " << double(frames[frames.size() / 2]) / 1e6
              << " ms, worst " << double(frames.back()) / 1e6 << " ms; cells made " << view->cellsCreated()
              << ", cache " << cache.count() << " covers, " << cache.totalCost() / 1024 << " KiB" << std::endl;
    view.reset();
    cache.setBudget(budget);
}

// Grid cells and list rows in their different states, on the shelf's background, at both idioms.
TEST_F(ShelfCellsTest, Screenshots) {
    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        const bool pad = idiom == ui::Idiom::Tablet;
        ui::Device::set(idiom, pad ? QSize(1024, 768) : QSize(390, 844));
        // Theme images and cached covers are dropped per idiom, because cell sizes and covers
        // depend on it.
        ThemeImageBuilder::activeImageBuilder().invalidateCache();
        CoverImageCache::shared().clear();
        for (File* old : context().fetch<File>(File::fetchRequest())) {
            context().deleteObject(old);
        }
        ASSERT_EQ(context().save(), std::nullopt);
        const QString suffix = pad ? QStringLiteral("tablet") : QStringLiteral("phone");
        // The first of the four states is an unread favourite, the second has drawings, the third
        // has no cover and a .pptx address so it shows the PowerPoint placeholder, and the fourth
        // is downloading.
        std::vector<FileState*> states = {
            makeState(101, QStringLiteral("Price list 2026"), {.favorite = true, .read = false}, true),
            makeState(102, QStringLiteral("Industrial pumps – product catalogue"),
                      {.downloaded = true, .drawings = true}, true),
            makeState(103, QStringLiteral("Sales training deck"), {.updateAvailable = true}, false, QString(),
                      QStringLiteral("/files/103/training.pptx")),
            makeState(104, QStringLiteral("Service agreement"), {.favorite = true, .downloaded = true}, true),
        };

        const QSize cellSize = ThemeImageBuilder::shelfCellSize();
        const int gap = pad ? 10 : 5;
        // Four cells with a gap before each and one at the end: on the tablet, 10 + 4 × (cell
        // width + 10).
        QWidget* grid = host(QSize(gap + 4 * (cellSize.width() + gap), cellSize.height() + 2 * gap));
        std::vector<ShelfCell*> cells;
        for (int i = 0; i < 4; ++i) {
            cells.push_back(
                shelfCell(grid, QRect(gap + i * (cellSize.width() + gap), gap, cellSize.width(), cellSize.height())));
            cells.back()->displayFileState(states[std::size_t(i)]);
        }
        for (ShelfCell* cell : cells) {
            ASSERT_TRUE(waitForCover(cell->coverView()));
        }
        // The last one is downloading.
        core::NotificationCenter::defaultCenter().post(
            FileDownloadOperation::notificationNameForProgressChangeForFileWithID(104), {},
            {{QStringLiteral("progress"), 0.6}});
        testsupport::drainMainQueue();
        for (ShelfCell* cell : cells) {
            cell->progressView()->setProgress(cell->progressView()->progress(), false);
        }
        EXPECT_FALSE(ui::testkit::grabPng(grid, QStringLiteral("shelf_cells_grid_") + suffix).isEmpty());

        const int rowWidth = pad ? 512 : 390;
        // This host replaces the grid's, destroying it with its cells; cells is not used after
        // this.
        QWidget* list = host(QSize(rowWidth, 146 * 4));
        std::vector<ListCell*> rows;
        for (int i = 0; i < 4; ++i) {
            rows.push_back(listCell(list, QRect(0, i * 146, rowWidth, 146)));
            rows.back()->displayFileState(states[std::size_t(i)]);
        }
        for (ListCell* row : rows) {
            ASSERT_TRUE(waitForCover(row->coverView()));
        }
        core::NotificationCenter::defaultCenter().post(
            FileDownloadOperation::notificationNameForProgressChangeForFileWithID(104), {},
            {{QStringLiteral("progress"), 0.6}});
        testsupport::drainMainQueue();
        for (ListCell* row : rows) {
            row->progressView()->setProgress(row->progressView()->progress(), false);
        }
        EXPECT_FALSE(ui::testkit::grabPng(list, QStringLiteral("shelf_cells_list_") + suffix).isEmpty());
        // German captions are longer: the value column moves with them.
        LanguageSwitcher::setLanguage(QStringLiteral("de"));
        core::NotificationCenter::defaultCenter().post(LocaleManager::languageSwitchNotification());
        testsupport::drainMainQueue();
        EXPECT_EQ(rows[0]->modifiedDateDescLabel()->text(), german("MOD_OVER_DESC"));
        EXPECT_FALSE(ui::testkit::grabPng(list, QStringLiteral("shelf_cells_list_de_") + suffix).isEmpty());
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        // Drawings and document folders are removed so the phone pass writes them anew from a
        // clean state.
        QDir(QVRedliningObjectManager::getInstance().redliningSaveBasePath()).removeRecursively();
        for (const qint64 id : {101, 102, 103, 104}) {
            QDir(documentFolder(id)).removeRecursively();
        }
    }
}

}  // namespace
}  // namespace backendtest
