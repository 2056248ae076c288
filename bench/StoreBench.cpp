// What the object store costs where the app leans on it: a full import in one context and one save
// (against plain prepared inserts of the same rows), the shelf query, the way from a save to an open
// list, find-or-create lookups by server id, and deleting a long chain of categories in one context.
#include "app/foundation/entities/CategorySorting.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "platform/log/Log.h"
#include "platform/store/Context.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/Sqlite.h"
#include "platform/store/Store.h"
#include "platform/store/TextFolding.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "bench/BenchGoals.h"
#include <benchmark/benchmark.h>

namespace {

// The import's size: 10,000 files, each linked to three categories and the one locale, with one
// state per file and user, so 20,000 states in all.
constexpr int kFiles = 10'000;
constexpr int kCategories = 500;
constexpr int kLinksPerFile = 3;
constexpr int kUsers = 2;

// Both import paths take their titles from here, so the store's import and the plain inserts write
// the same text.
QString titleFor(int i) {
    return QStringLiteral("Produktblatt %1 Übersicht").arg(i);
}

// Fills `context` with the import of the benchmark: files, categories, links, one state per file and user.
void importInto(store::Context& context) {
    // The locale's cmsID 1 matches the localeID 1 given to every category and the literal 1 that
    // the plain inserts use for the locale's key.
    auto* locale = context.insert<Locale>();
    locale->setCmsID(1);
    std::vector<User*> users;
    for (int u = 0; u < kUsers; ++u) {
        users.push_back(context.insert<User>());
        users.back()->setCmsID(u + 1);
        users.back()->setUsername(QStringLiteral("user%1").arg(u));
    }
    std::vector<FileCategory*> categories;
    for (int c = 0; c < kCategories; ++c) {
        auto* category = context.insert<FileCategory>();
        category->setCmsID(c + 1);
        category->setName(QStringLiteral("Kategorie %1").arg(c));
        category->setLocaleID(1);
        category->setLocale(locale);
        categories.push_back(category);
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < kFiles; ++i) {
        auto* file = context.insert<File>();
        file->setCmsID(i + 1);
        file->setTitle(titleFor(i));
        file->setSize(1000 + i);
        // Every third file gets a publish window from yesterday to thirty days ahead, and the rest
        // get none. Both kinds pass the window in shelfRequest, so the shelf finds every file of
        // the user.
        if (i % 3 == 0) {
            file->setPublishStart(now.addDays(-1));
            file->setPublishEnd(now.addDays(30));
        }
        for (int l = 0; l < kLinksPerFile; ++l) {
            // The three categories for file i are (i*7 + l*131) % 500 for l = 0, 1, 2. For i = 1
            // that gives 7, 138 and 269. Since 0, 131 and 262 differ modulo 500, a file never gets
            // the same category twice.
            file->addCategoriesObject(categories[size_t((i * 7 + l * 131) % kCategories)]);
        }
        file->addLocalesObject(locale);
        for (User* user : users) {
            auto* state = context.insert<FileState>();
            state->setFile(file);
            state->setUser(user);
        }
    }
}

void importAndSave(benchmark::State& state) {
    for (auto _ : state) {
        // Making the temporary folder and opening the store with its schema stay outside the timed
        // part.
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = store::Store::open(dir.filePath(QStringLiteral("Database.sqlite")), appModel());
        state.ResumeTiming();
        auto context = store->newPrivateContext();
        importInto(*context);
        // save() is read here as true on failure, just as deleteCategoryChain reads it by negating
        // it.
        if (context->save()) {
            state.SkipWithError("save failed");
        }
    }
}
BENCHMARK(importAndSave)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same rows written with plain prepared statements into the same schema: the floor for the import.
void plainInserts(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Database.sqlite"));
        // Opening the store and dropping it at once leaves the schema on disk before the raw
        // connection opens the same file.
        store::Store::open(path, appModel()).reset();  // creates the schema
        Error error;
        auto db = store::Connection::open(path, &error);
        state.ResumeTiming();
        // All rows go into one transaction, to match the single save of importAndSave.
        db->execute(QStringLiteral("BEGIN IMMEDIATE"));
        // Primary keys are set by hand and equal the cmsID, so each foreign key in the later
        // statements is just the index plus one.
        auto locale = db->prepare(QStringLiteral("INSERT INTO \"Locale\" (\"Z_PK\", \"cmsID\") VALUES (1, 1)"));
        locale.run();
        auto user =
            db->prepare(QStringLiteral("INSERT INTO \"User\" (\"Z_PK\", \"cmsID\", \"username\") VALUES (?, ?, ?)"));
        for (int u = 0; u < kUsers; ++u) {
            user.bindAll({u + 1, u + 1, QStringLiteral("user%1").arg(u)});
            user.run();
        }
        auto category =
            db->prepare(QStringLiteral("INSERT INTO \"FileCategory\" (\"Z_PK\", \"cmsID\", \"name\", "
                                       "\"name__sortkey\", \"localeID\", \"locale\") VALUES (?, ?, ?, ?, 1, 1)"));
        for (int c = 0; c < kCategories; ++c) {
            const QString name = QStringLiteral("Kategorie %1").arg(c);
            category.bindAll({c + 1, c + 1, name, store::localizedSortKey(name)});
            category.run();
        }
        auto file =
            db->prepare(QStringLiteral("INSERT INTO \"File\" (\"Z_PK\", \"cmsID\", \"title\", \"title__sortkey\", "
                                       "\"size\", \"publishStart\", \"publishEnd\") VALUES (?, ?, ?, ?, ?, ?, ?)"));
        auto link = db->prepare(QStringLiteral("INSERT OR IGNORE INTO \"Z_File_categories\" VALUES (?, ?)"));
        auto fileLocale = db->prepare(QStringLiteral("INSERT OR IGNORE INTO \"Z_File_locales\" VALUES (?, 1)"));
        auto fileState =
            db->prepare(QStringLiteral("INSERT INTO \"FileState\" (\"Z_PK\", \"file\", \"user\") VALUES (?, ?, ?)"));
        const QDateTime now = QDateTime::currentDateTime();
        int statePk = 1;
        for (int i = 0; i < kFiles; ++i) {
            const QString title = titleFor(i);
            const bool windowed = i % 3 == 0;
            file.bindAll({i + 1, i + 1, title, store::localizedSortKey(title), 1000 + i,
                          windowed ? QVariant(now.addDays(-1)) : QVariant(),
                          windowed ? QVariant(now.addDays(30)) : QVariant()});
            file.run();
            for (int l = 0; l < kLinksPerFile; ++l) {
                // The same category formula as importInto, plus one, because a category's Z_PK is
                // its index plus one.
                link.bindAll({i + 1, (i * 7 + l * 131) % kCategories + 1});
                link.run();
            }
            fileLocale.bindAll({i + 1});
            fileLocale.run();
            for (int u = 0; u < kUsers; ++u) {
                // statePk counts the FileState keys from 1 up to 20,000 across all files and
                // users.
                fileState.bindAll({statePk++, i + 1, u + 1});
                fileState.run();
            }
        }
        db->execute(QStringLiteral("COMMIT"));
    }
}
BENCHMARK(plainInserts)->Unit(benchmark::kMillisecond)->Iterations(3);

// Imports once per benchmark, before its timed loop. processEvents then lets whatever events the
// save posted run before the benchmark uses the main context.
struct ImportedStore {
    QTemporaryDir dir;
    std::unique_ptr<store::Store> store;
    ImportedStore() {
        store = store::Store::open(dir.filePath(QStringLiteral("Database.sqlite")), appModel());
        auto context = store->newPrivateContext();
        importInto(*context);
        context->save();
        QCoreApplication::processEvents();
    }
};

// Builds the shelf for user cmsID 1 and the first locale: that user's states whose file is in the
// locale and has either no publish dates or a window holding now, sorted by title with localized
// comparison.
store::FetchRequest shelfRequest(store::Context& context) {
    using store::Predicate;
    User* user = context.fetchFirst<User>(User::fetchRequest().where(Predicate::equal(QStringLiteral("cmsID"), 1)));
    Locale* locale = context.fetchFirst<Locale>(Locale::fetchRequest());
    // now is taken once, so every run of the same request in shelfQuery compares against the same
    // instant.
    const QDateTime now = QDateTime::currentDateTime();
    const Predicate window = Predicate::anyOf({
        Predicate::isNull(QStringLiteral("file.publishStart")) && Predicate::isNull(QStringLiteral("file.publishEnd")),
        Predicate::compare(QStringLiteral("file.publishStart"), store::Comparison::LessOrEqual, now) &&
            Predicate::compare(QStringLiteral("file.publishEnd"), store::Comparison::GreaterOrEqual, now),
    });
    return FileState::fetchRequest()
        .where(Predicate::allOf({Predicate::equal(QStringLiteral("user"), QVariant::fromValue(user->objectID())),
                                 Predicate::contains(QStringLiteral("file.locales"), locale->objectID()), window}))
        .sortedBy(QStringLiteral("file.title"), true, store::SortDescriptor::Comparison::Localized);
}

void shelfQuery(benchmark::State& state) {
    ImportedStore imported;
    store::Context& context = imported.store->mainContext();
    const store::FetchRequest request = shelfRequest(context);
    size_t found = 0;
    for (auto _ : state) {
        // The request is built once, outside the loop, so only its execution is timed.
        found = context.execute(request).size();
    }
    state.counters["rows"] = double(found);
}
BENCHMARK(shelfQuery)->Unit(benchmark::kMillisecond);

void saveToListCallback(benchmark::State& state) {
    ImportedStore imported;
    store::Context& main = imported.store->mainContext();
    store::FetchedResultsController list(main, shelfRequest(main));
    list.performFetch();
    bool changed = false;
    QObject::connect(&list, &store::FetchedResultsController::didChangeContent, &list, [&changed] { changed = true; });
    // A state from the middle of the list is the one changed, so the change lands neither at the
    // list's start nor at its end.
    const store::ObjectID target = list.fetchedObjects()[list.fetchedObjects().size() / 2]->objectID();
    auto worker = imported.store->newPrivateContext();
    bool read = false;
    for (auto _ : state) {
        changed = false;
        // Toggling the flag each iteration makes every save carry a real change for the list to
        // report.
        read = !read;
        worker->existing<FileState>(target)->setRead(read);
        worker->save();
        // Spins the event loop until the main context's list reports the worker's save. If no
        // change ever arrives, this loop does not end.
        while (!changed) {
            QCoreApplication::processEvents();
        }
    }
    state.counters["rows"] = double(list.fetchedObjects().size());
}
BENCHMARK(saveToListCallback)->Unit(benchmark::kMillisecond);

void findByServerID(benchmark::State& state) {
    ImportedStore imported;
    auto context = imported.store->newPrivateContext();
    int i = 0;
    for (auto _ : state) {
        // 7919 shares no factor with 10,000, so the ids run through all 10,000 files before any
        // repeats: 1, 7920, 5839 and so on.
        const qint64 id = (i++ * 7919) % kFiles + 1;
        File* file =
            context->fetchFirst<File>(File::fetchRequest().where(store::Predicate::equal(QStringLiteral("cmsID"), id)));
        benchmark::DoNotOptimize(file);
    }
    // These items per second are what main reads as lookups per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(findByServerID);

// A server may send categories nested to any depth; deleting all of them in one context (as a reset of the data
// does) must cost in proportion to their number.
constexpr int kChainLength = 20'000;

// Each category becomes the only subcategory of the one before it, giving a single chain 20,000
// deep.
void deleteCategoryChain(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir dir;
        auto store = store::Store::open(dir.filePath(QStringLiteral("Database.sqlite")), appModel());
        {
            auto context = store->newPrivateContext();
            FileCategory* parent = nullptr;
            for (int c = 0; c < kChainLength; ++c) {
                auto* category = context->insert<FileCategory>();
                category->setCmsID(c + 1);
                category->setName(QStringLiteral("Kategorie %1").arg(c));
                if (parent) {
                    parent->addSubcategoriesObject(category);
                }
                // Its place under its parent, as the category list gives every category one.
                auto* sorting = context->insert<CategorySorting>();
                sorting->setCmsID(c + 1);
                // The parent id is the previous category's cmsID, and the first category gets 0.
                sorting->setParentCategoryID(c);
                sorting->setPosition(1);
                sorting->setCategory(category);
                parent = category;
            }
            // The building context ends with this scope, so the deleting context below has to
            // fetch the chain from the store.
            context->save();
        }
        auto context = store->newPrivateContext();
        // Without the sync's timestamp manager each category's clean-up warns that it cannot remove its stamp; the
        // figure is the store's, so warnings stay out of it.
        const logging::Level level = logging::level();
        logging::setLevel(logging::Level::Error);
        // Only the deletion and its save are timed, not the making of the chain.
        QElapsedTimer timer;
        timer.start();
        for (FileCategory* category : context->fetch<FileCategory>(FileCategory::fetchRequest())) {
            context->deleteObject(category);
        }
        const qint64 deleted = timer.nsecsElapsed();
        // A false save() means success here, which is why it is negated.
        const bool saved = !context->save();
        const qint64 total = timer.nsecsElapsed();
        // With UseManualTime, this span covering the deletes and the save is the figure. The two
        // counters split it into its parts.
        state.SetIterationTime(double(total) / 1e9);
        state.counters["delete_ms"] = double(deleted) / 1e6;
        state.counters["save_ms"] = double(total - deleted) / 1e6;
        // The old log level comes back before the check, so a skipped run does not leave warnings
        // silenced.
        logging::setLevel(level);
        if (!saved || context->count(FileCategory::fetchRequest()) != 0) {
            state.SkipWithError("the chain was not deleted");
        }
    }
    state.counters["categories"] = kChainLength;
}
BENCHMARK(deleteCategoryChain)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A category whose file list is loaded and then takes its documents one by one, as an import links a long list: each
// add asks whether the document is there already, which must not walk the list.
void buildToManyList(benchmark::State& state) {
    // The list size is 5,000 or 20,000, from the two Arg values below.
    const int members = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = store::Store::open(dir.filePath(QStringLiteral("Database.sqlite")), appModel());
        auto context = store->newPrivateContext();
        auto* category = context->insert<FileCategory>();
        category->setCmsID(1);
        std::vector<File*> files;
        files.reserve(size_t(members));
        for (int i = 0; i < members; ++i) {
            files.push_back(context->insert<File>());
            files.back()->setCmsID(i + 1);
        }
        context->save();
        // Reading files() loads the category's list while timing is paused, so only the adds are
        // measured.
        benchmark::DoNotOptimize(category->files());
        state.ResumeTiming();
        for (File* file : files) {
            category->addFilesObject(file);
        }
        // Every document asked again, as a second list naming the same documents does.
        for (File* file : files) {
            // Every add in this second pass is a duplicate, so it only exercises the membership
            // check.
            category->addFilesObject(file);
        }
        benchmark::DoNotOptimize(category->files().size());
    }
    state.counters["members"] = members;
}
BENCHMARK(buildToManyList)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using bench::Goal;
    // Each goal names a run as Google Benchmark reports it, including the "/iterations:3" suffix
    // that Iterations(3) adds. An entry with `over` compares against that other run: at most 3
    // times the plain inserts, and at most 8 times the 5,000-member list.
    const bool ran = bench::runBenchmarks(
        &argc, argv,
        {
            {.benchmark = "importAndSave/iterations:3",
             .name = "import and one save over plain inserts",
             .comparison = Goal::AtMost,
             .goal = 3,
             .over = "plainInserts/iterations:3"},
            {.benchmark = "shelfQuery", .name = "shelf query", .comparison = Goal::Below, .goal = 10},
            {.benchmark = "saveToListCallback",
             .name = "worker save to the open list's callback",
             .comparison = Goal::Below,
             .goal = 5},
            {.benchmark = "findByServerID",
             .name = "find by cmsID",
             .comparison = Goal::Above,
             .goal = 50000,
             .unit = "lookups/s",
             .value = [](const bench::BenchmarkRun& run) { return double(run.counters.at("items_per_second")); },
             .decimals = 0},
            // Four times the members: about 4 times the time when linear, 16 when quadratic.
            {.benchmark = "buildToManyList/20000/iterations:3",
             .name = "to-many list of 20,000 members over 5,000",
             .comparison = Goal::AtMost,
             .goal = 8,
             .over = "buildToManyList/5000/iterations:3"},
        });
    // The exit code is nonzero when runBenchmarks returns false.
    return ran ? 0 : 1;
}
