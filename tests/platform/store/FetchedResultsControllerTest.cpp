/*
 * Exercises FetchedResultsController against a real store: each test inserts records, fetches a
 * list, listens to its signals and then drives edits, deletions, saves of other contexts and the
 * list's destruction. Signals are read only after testsupport::drainMainQueue, which runs the
 * refresh queued for a list on the main thread. Recorder turns the signals into readable strings
 * for scripted expectations. ChangeLog keeps the raw events, so expectChangesLeadTo can replay
 * them over a snapshot of the old rows and compare the outcome with the list as it is now. The
 * last test also compares every list with a plain fetch and with a freshly fetched controller
 * after each step.
 */
#include "platform/store/FetchedResultsController.h"
#include "platform/store/Store.h"
#include "tests/platform/store/TestModel.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace storetest;
using store::FetchedResultsController;
using store::FetchRequest;
using store::ManagedObject;
using store::ObjectID;
using ChangeType = FetchedResultsController::ChangeType;

namespace {

// Collects one list's signals as text in the order they arrive, and counts the
// willChangeContent/didChangeContent brackets; the two counters grow over the whole test, while
// events is emptied by take.
struct Recorder {
    QStringList events;
    int willChange = 0;
    int didChange = 0;

    void attach(FetchedResultsController& list) {
        // Each connection uses the list as its context object, so it goes away with the list; the
        // second test resets the list and expects nothing afterwards.
        QObject::connect(&list, &FetchedResultsController::willChangeContent, &list, [this] { ++willChange; });
        QObject::connect(&list, &FetchedResultsController::didChangeContent, &list, [this] { ++didChange; });
        QObject::connect(&list, &FetchedResultsController::sectionChanged, &list, [this](int index, ChangeType type) {
            // Section events carry only the change name and the section index, with no row.
            events << QStringLiteral("section %1 %2").arg(name(type)).arg(index);
        });
        QObject::connect(&list, &FetchedResultsController::objectChanged, &list,
                         [this](ManagedObject* object, store::IndexPath from, ChangeType type, store::IndexPath to) {
                             // The title is read when the signal arrives, so a rename reports the
                             // new title: the first test sees E's move as "move 0 E 3->0".
                             const QString title = object->value(Doc::kTitle).toString();
                             switch (type) {
                                 case ChangeType::Insert:
                                     // Insert prints where the row lands (to.row), Delete where it
                                     // was (from.row), Move both and Update its old row; only rows
                                     // are printed, never sections.
                                     events << QStringLiteral("insert %1 at %2").arg(title).arg(to.row);
                                     break;
                                 case ChangeType::Delete:
                                     events << QStringLiteral("delete %1 at %2").arg(title).arg(from.row);
                                     break;
                                 case ChangeType::Move:
                                     events << QStringLiteral("move %1 %2->%3").arg(title).arg(from.row).arg(to.row);
                                     break;
                                 case ChangeType::Update:
                                     events << QStringLiteral("update %1 at %2").arg(title).arg(from.row);
                                     break;
                             }
                         });
    }
    // Insert gives "insert" and every other type gives "delete"; only the sectionChanged strings
    // use it.
    static QString name(ChangeType type) {
        return type == ChangeType::Insert ? QStringLiteral("insert") : QStringLiteral("delete");
    }
    // Hands back the events since the last call and empties the buffer, so each step is compared
    // only with what it caused itself.
    QStringList take() {
        QStringList taken = events;
        events.clear();
        return taken;
    }
};

// Titles in the list's current row order, as flat fetchedObjects.
QStringList titles(const FetchedResultsController& list) {
    QStringList result;
    for (ManagedObject* object : list.fetchedObjects()) {
        result << object->value(Doc::kTitle).toString();
    }
    return result;
}

// Inserts without saving and sets only the title; the first test relies on a new Doc matching
// favorite == false without setting the flag, since its first step expects B to appear.
Doc* insertListedDoc(store::Context& context, const QString& title) {
    auto* doc = static_cast<Doc*>(context.insertNewObject(QStringLiteral("Doc")));
    doc->setValue(Doc::kTitle, title);
    return doc;
}

}  // namespace

TEST(FetchedResultsController, ReportsAScriptedSequenceOfChanges) {
    StoreFixture fixture;
    auto store = fixture.open();
    store::Context& context = store->mainContext();
    Doc* a = insertListedDoc(context, QStringLiteral("A"));
    insertListedDoc(context, QStringLiteral("C"));
    Doc* e = insertListedDoc(context, QStringLiteral("E"));
    // As a favourite, "Z hidden" is kept out by the predicate, so the fetch sees only A, C and E.
    Doc* hidden = insertListedDoc(context, QStringLiteral("Z hidden"));
    hidden->setValue(Doc::kFavorite, true);
    // save returns an optional error; an empty one means the records are stored before the list is
    // made.
    ASSERT_FALSE(context.save().has_value());

    // Non-favourite docs ordered by localized title, with no section key path, so every row is in
    // section 0.
    FetchedResultsController list(
        context, FetchRequest(QStringLiteral("Doc"))
                     .where(store::Predicate::equal(QStringLiteral("favorite"), false))
                     .sortedBy(QStringLiteral("title"), true, store::SortDescriptor::Comparison::Localized));
    ASSERT_FALSE(list.performFetch().has_value());
    EXPECT_EQ(titles(list), (QStringList{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("E")}));
    Recorder recorder;
    // Attached only after the initial fetch, so the counters cover just the steps below.
    recorder.attach(list);

    struct Step {
        const char* what;
        std::function<void()> change;
        QStringList expected;
    };
    // C is taken from the list itself: row 1 of A, C, E.
    Doc* c = static_cast<Doc*>(list.fetchedObjects()[1]);
    // Each expectation follows from the rows before it: A C E; B lands at 1 (A B C E); "0 E" sorts
    // before A, so E moves 3->0 (0E A B C); a size edit leaves C at 3; A leaves row 1 (0E B C); C
    // turning favourite leaves row 2 (0E B); D from another context lands at 2 (0E B D). The first
    // five are unsaved edits of the main context, and the list reports them too.
    const Step steps[] = {
        {"a local insert", [&] { insertListedDoc(context, QStringLiteral("B")); }, {QStringLiteral("insert B at 1")}},
        {"a rename that moves",
         [&] { e->setValue(Doc::kTitle, QStringLiteral("0 E")); },
         {QStringLiteral("move 0 E 3->0")}},
        {"an edit that keeps the place", [&] { c->setValue(Doc::kSize, 5); }, {QStringLiteral("update C at 3")}},
        {"a deletion", [&] { context.deleteObject(a); }, {QStringLiteral("delete A at 1")}},
        {"a record leaving through the predicate",
         [&] { c->setValue(Doc::kFavorite, true); },
         {QStringLiteral("delete C at 2")}},
        {"a save of another context",
         [&] {
             // A separate private context: its insert reaches the list only through its save, not
             // through the main context's own edits.
             auto worker = store->newPrivateContext();
             insertListedDoc(*worker, QStringLiteral("D"));
             // An ASSERT inside a lambda only leaves the lambda; the test is still marked failed.
             ASSERT_FALSE(worker->save().has_value());
         },
         {QStringLiteral("insert D at 2")}},
        {"a save that changes nothing the list shows", [&] { ASSERT_FALSE(context.save().has_value()); }, {}},
        {"a save of another context that only links the records",
         [&] {
             // Links one new Tag to every stored Doc, favourites included; tags are in neither the
             // predicate nor the sort, so the list must stay silent.
             auto worker = store->newPrivateContext();
             store::ManagedObject* tag = worker->insertNewObject(QStringLiteral("Tag"));
             // The worker fetches every Doc it can see, hidden ones included.
             for (store::ManagedObject* doc : worker->execute(FetchRequest(QStringLiteral("Doc")))) {
                 doc->addToMany(Doc::kTags, tag);
             }
             ASSERT_FALSE(worker->save().has_value());
         },
         {}},
    };
    // For each step: apply it, drain the main queue so the queued refresh runs, then compare only
    // that step's events.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        testsupport::drainMainQueue();
        EXPECT_EQ(recorder.take(), step.expected);
    }
    // The rows left after all steps; the unsaved deletions and edits were stored by the plain save
    // step.
    EXPECT_EQ(titles(list), (QStringList{QStringLiteral("0 E"), QStringLiteral("B"), QStringLiteral("D")}));
    // Six, not eight: the two steps that report nothing emit no willChangeContent/didChangeContent
    // pair either.
    EXPECT_EQ(recorder.willChange, 6);
    EXPECT_EQ(recorder.didChange, 6);
}

TEST(FetchedResultsController, ChangesInOneTurnArriveAsOneBatchAndADestroyedListIsSilent) {
    StoreFixture fixture;
    auto store = fixture.open();
    store::Context& context = store->mainContext();
    // Sectioned by title, so each distinct title is a section of its own.
    auto list = std::make_unique<FetchedResultsController>(
        context, FetchRequest(QStringLiteral("Doc")).sortedBy(QStringLiteral("title")), QStringLiteral("title"));
    ASSERT_FALSE(list->performFetch().has_value());
    Recorder recorder;
    recorder.attach(*list);
    // Two inserts and a save before a single drain, so both arrive in one refresh.
    insertListedDoc(context, QStringLiteral("X"));
    insertListedDoc(context, QStringLiteral("Y"));
    ASSERT_FALSE(context.save().has_value());
    testsupport::drainMainQueue();
    // One bracket for both records shows they came as one batch.
    EXPECT_EQ(recorder.willChange, 1);
    // Section signals come before row signals; both rows are 0 because X is row 0 of section 0 and
    // Y row 0 of section 1, and Recorder prints rows only.
    EXPECT_EQ(recorder.take(), (QStringList{QStringLiteral("section insert 0"), QStringLiteral("section insert 1"),
                                            QStringLiteral("insert X at 0"), QStringLiteral("insert Y at 0")}));
    ASSERT_EQ(list->sections().size(), 2u);
    // objectAt takes a {section, row} path.
    EXPECT_EQ(list->objectAt({1, 0})->value(Doc::kTitle).toString(), QStringLiteral("Y"));

    // The insert queues a refresh; the list is destroyed before the queue is drained.
    insertListedDoc(context, QStringLiteral("W"));
    list.reset();
    testsupport::drainMainQueue();  // the refresh that was queued for the list must not run
    // Reads events directly rather than through take, since nothing may have arrived.
    EXPECT_TRUE(recorder.events.isEmpty());
}

namespace {

// What a list reported in one change, replayed on the list as it was before: it must give the list as it is now.
struct ChangeLog {
    // One objectChanged signal as received; from is a path in the old sections, to a path in the
    // new ones.
    struct Event {
        ChangeType type;
        ManagedObject* object;
        store::IndexPath from;
        store::IndexPath to;
    };
    std::vector<Event> events;
    // Only totals are kept for sections, since the check compares section counts, not their
    // indexes.
    int insertedSections = 0;
    int deletedSections = 0;

    void attach(FetchedResultsController& list) {
        // An Insert counts as an inserted section and any other type as a deleted one.
        QObject::connect(&list, &FetchedResultsController::sectionChanged, &list, [this](int, ChangeType type) {
            (type == ChangeType::Insert ? insertedSections : deletedSections) += 1;
        });
        QObject::connect(&list, &FetchedResultsController::objectChanged, &list,
                         [this](ManagedObject* object, store::IndexPath from, ChangeType type, store::IndexPath to) {
                             events.push_back({type, object, from, to});
                         });
    }
};

using Sections = std::vector<FetchedResultsController::SectionInfo>;

// Maps a section/row path to a position in fetchedObjects through the section's offset: with
// sections of 3 and 2 rows (offsets 0 and 3), {1, 1} gives 4. A section out of range gives -1,
// which the callers' range assertions reject.
int flat(const Sections& sections, const store::IndexPath& at) {
    return at.section >= 0 && at.section < int(sections.size()) ? sections[size_t(at.section)].offset + at.row : -1;
}

// Checks the reported changes against the list before (`oldObjects`, `oldSections`) and after.
void expectChangesLeadTo(const ChangeLog& log, const std::vector<ManagedObject*>& oldObjects,
                         const Sections& oldSections, const FetchedResultsController& list) {
    const std::vector<ManagedObject*>& now = list.fetchedObjects();
    // leaves marks old rows reported as deleted or moved away; placed holds the new slots filled
    // by inserts and moves.
    std::vector<bool> leaves(oldObjects.size(), false);
    std::vector<ManagedObject*> placed(now.size(), nullptr);
    for (const ChangeLog::Event& event : log.events) {
        // from is resolved against the old sections and to against the current ones, matching what
        // each path refers to.
        const int from = flat(oldSections, event.from);
        const int to = flat(list.sections(), event.to);
        // Delete, Move and Update must name the object that stood at from in the old list.
        if (event.type == ChangeType::Delete || event.type == ChangeType::Move || event.type == ChangeType::Update) {
            ASSERT_TRUE(from >= 0 && from < int(oldObjects.size()));
            EXPECT_EQ(oldObjects[size_t(from)], event.object);
        }
        // Insert, Move and Update must name the object standing at to now, so an Update is checked
        // at both ends yet marks nothing below.
        if (event.type == ChangeType::Insert || event.type == ChangeType::Move || event.type == ChangeType::Update) {
            ASSERT_TRUE(to >= 0 && to < int(now.size()));
            EXPECT_EQ(now[size_t(to)], event.object);
        }
        if (event.type == ChangeType::Delete || event.type == ChangeType::Move) {
            // leaves is indexed only after the ASSERT above has confirmed from is in range.
            leaves[size_t(from)] = true;
        }
        if (event.type == ChangeType::Insert || event.type == ChangeType::Move) {
            // A slot filled twice means two events claim the same new row.
            EXPECT_EQ(placed[size_t(to)], nullptr);
            placed[size_t(to)] = event.object;
        }
    }
    // Every old row not reported as leaving fills the next free slot in order, so unreported and
    // updated rows must keep their relative order. Example: old [A, B, C], now [B, C, D], events
    // delete A at 0 and insert D at 2: leaves = {0}, placed = [-, -, D]; B fills 0 and C fills 1,
    // giving [B, C, D].
    size_t next = 0;
    for (size_t i = 0; i < oldObjects.size(); ++i) {
        if (leaves[i]) {
            continue;
        }
        while (next < placed.size() && placed[next]) {
            ++next;
        }
        // More rows stay than there are free slots, so some insert or delete went unreported.
        ASSERT_LT(next, placed.size()) << "more records stay than the list holds";
        placed[next++] = oldObjects[i];
    }
    // Also fails when a slot is left empty, since a null entry can't equal a listed object.
    EXPECT_EQ(placed, now);
    // Section totals must balance: old count minus deletions plus insertions equals the new count.
    EXPECT_EQ(int(oldSections.size()) - log.deletedSections + log.insertedSections, int(list.sections().size()));
}

// Turns the attribute index into its model name because predicates take key paths, fetches through
// the given context and returns the first match, or null when there is none.
ManagedObject* named(store::Context& context, const QString& entity, int attribute, const QString& name) {
    const QString key = context.store().model().entityNamed(entity)->attributes[size_t(attribute)].name;
    const auto found = context.execute(FetchRequest(entity).where(store::Predicate::equal(key, name)));
    return found.empty() ? nullptr : found.front();
}

}  // namespace

// Lists over many kinds of predicates, orders and sections follow many kinds of saves and edits; after each, every
// list holds exactly what a fetch of its request gives, and what it reported turns its old rows into its new ones.
TEST(FetchedResultsController, FollowsEveryKindOfChangeAsAFetchWould) {
    StoreFixture fixture;
    auto store = fixture.open();
    store::Context& context = store->mainContext();
    using store::Predicate;
    {
        // setValue(0, …) writes the attribute that folder() and named() later look up by index 0.
        const auto folder = [&](const QString& name) {
            ManagedObject* made = context.insertNewObject(QStringLiteral("Folder"));
            made->setValue(0, name);
            return made;
        };
        ManagedObject* keep = folder(QStringLiteral("Keep"));
        ManagedObject* other = folder(QStringLiteral("Other"));
        ManagedObject* root = folder(QStringLiteral("Root"));
        ManagedObject* child = folder(QStringLiteral("Child"));
        folder(QStringLiteral("Loose"));
        // Keep and Child are linked to Root through Folder relation 1; the "folders under the
        // root" and "folders without a parent" lists read this link from their two sides.
        root->addToMany(1, keep);
        root->addToMany(1, child);
        ManagedObject* t1 = context.insertNewObject(QStringLiteral("Tag"));
        t1->setValue(0, QStringLiteral("T1"));
        ManagedObject* t2 = context.insertNewObject(QStringLiteral("Tag"));
        t2->setValue(0, QStringLiteral("T2"));
        // Twelve docs D00–D11: even ones are favourites in Keep, odd ones sit in Other except D11,
        // which has no folder; T1 goes on 0, 3, 6 and 9, T2 on 0, 4 and 8; odd docs get covers;
        // notes "x1", "x4", "x7" and "x10" go on 1, 4, 7 and 10, and "hide" on D08.
        for (int i = 0; i < 12; ++i) {
            // arg(i, 2, 10, '0') pads to two digits, so title order follows i: D02 sorts before
            // D10, which "D2" would not.
            Doc* doc = insertListedDoc(context, QStringLiteral("D%1").arg(i, 2, 10, QLatin1Char('0')));
            doc->setValue(Doc::kSize, i % 3);
            doc->setValue(Doc::kFavorite, i % 2 == 0);
            if (i != 11) {
                doc->setToOne(Doc::kFolder, i % 2 == 0 ? keep : other);
            }
            if (i % 3 == 0) {
                doc->addToMany(Doc::kTags, t1);
            }
            if (i % 4 == 0) {
                doc->addToMany(Doc::kTags, t2);
            }
            if (i % 2 == 1) {
                ManagedObject* cover = context.insertNewObject(QStringLiteral("Cover"));
                // u(11 − i) runs the cover addresses against the titles: D01 gets u10 and D11 gets
                // u0.
                cover->setValue(0, QStringLiteral("u%1").arg(11 - i));
                doc->setToOne(Doc::kCover, cover);
            }
            if (i % 3 == 1 || i == 8) {
                ManagedObject* note = context.insertNewObject(QStringLiteral("Note"));
                note->setValue(0, i == 8 ? QStringLiteral("hide") : QStringLiteral("x%1").arg(i));
                note->setToOne(0, doc);
            }
        }
        // One save, so every list starts from stored records and the tag lookup below finds T1.
        ASSERT_FALSE(context.save().has_value());
    }
    // Kept as an ObjectID rather than a pointer, so a worker context can reach the tag through
    // existingObject.
    const ObjectID t1 = named(context, QStringLiteral("Tag"), 0, QStringLiteral("T1"))->objectID();

    struct Listed {
        const char* what;
        FetchRequest request;
        QString sectionKeyPath;
    };
    // Each call makes a fresh Doc request to refine.
    const auto docs = [] { return FetchRequest(QStringLiteral("Doc")); };
    // The lists cover predicates through to-one and to-many paths, nested ANY/NONE, counts, a
    // limit, sorts across relations and two section key paths.
    std::vector<Listed> lists = {
        {"docs of a folder by name",
         docs().where(Predicate::equal(QStringLiteral("folder.name"), QStringLiteral("Keep"))).sortedBy("title"),
         {}},
        {"docs with a tag, by size then title",
         docs().where(Predicate::contains(QStringLiteral("tags"), t1)).sortedBy("size", false).sortedBy("title"),
         {}},
        {"docs with a matching note, in sections by favourite",
         docs()
             .where(Predicate::any(QStringLiteral("notes"), Predicate::textContains(QStringLiteral("text"), "x")))
             .sortedBy("favorite")
             .sortedBy("title"),
         QStringLiteral("favorite")},
        {"docs with a cover and no hiding note, by the cover's address",
         docs()
             .where(Predicate::isNotNull(QStringLiteral("cover")) &&
                    Predicate::none(QStringLiteral("notes"), Predicate::equal(QStringLiteral("text"), "hide")))
             .sortedBy("cover.url"),
         {}},
        {"every doc in sections by folder name", docs().sortedBy("folder.name").sortedBy("title", false),
         QStringLiteral("folder.name")},
        {"the first three docs that are no favourite",
         docs().where(Predicate::equal(QStringLiteral("favorite"), false)).sortedBy("title").limit(3),
         {}},
        {"notes of favourite docs",
         FetchRequest(QStringLiteral("Note"))
             .where(Predicate::equal(QStringLiteral("doc.favorite"), true))
             .sortedBy("text"),
         {}},
        {"folders under the root",
         FetchRequest(QStringLiteral("Folder"))
             .where(Predicate::any(QStringLiteral("parents"), Predicate::equal(QStringLiteral("name"), "Root")))
             .sortedBy("name"),
         {}},
        {"folders without a parent",
         FetchRequest(QStringLiteral("Folder"))
             .where(Predicate::count(QStringLiteral("parents"), store::Comparison::Equal, 0))
             .sortedBy("name"),
         {}},
    };
    // Each controller fetches once and afterwards only follows changes; logs[i] belongs to
    // controllers[i].
    std::vector<std::unique_ptr<FetchedResultsController>> controllers;
    std::vector<ChangeLog> logs(lists.size());
    for (size_t i = 0; i < lists.size(); ++i) {
        controllers.push_back(
            std::make_unique<FetchedResultsController>(context, lists[i].request, lists[i].sectionKeyPath));
        ASSERT_FALSE(controllers.back()->performFetch().has_value()) << lists[i].what;
        logs[i].attach(*controllers.back());
    }

    // Lookups run in whichever context a step receives, so a worker edits its own copies of the
    // records.
    const auto doc = [](store::Context& in, const char* title) {
        return named(in, QStringLiteral("Doc"), Doc::kTitle, QString::fromLatin1(title));
    };
    const auto folder = [](store::Context& in, const char* name) {
        return named(in, QStringLiteral("Folder"), 0, QString::fromLatin1(name));
    };
    const auto note = [](store::Context& in, const char* text) {
        return named(in, QStringLiteral("Note"), 0, QString::fromLatin1(text));
    };
    struct Step {
        const char* what;
        std::function<void(store::Context&)> change;
        bool local = false;  // an unsaved edit of the main context instead of another context's save
    };
    // Steps depend on the earlier ones: "Kept" exists only after the rename step, and Child must
    // still exist when Loose is linked under it.
    const Step steps[] = {
        {"delete a listed doc", [&](store::Context& c) { c.deleteObject(doc(c, "D02")); }},
        {"delete a folder whose docs let go of it", [&](store::Context& c) { c.deleteObject(folder(c, "Other")); }},
        {"delete a tag linked to docs",
         [&](store::Context& c) { c.deleteObject(named(c, QStringLiteral("Tag"), 0, QStringLiteral("T2"))); }},
        {"delete the cover of a doc", [&](store::Context& c) { c.deleteObject(doc(c, "D03")->toOne(Doc::kCover)); }},
        {"delete a note of a doc", [&](store::Context& c) { c.deleteObject(note(c, "x4")); }},
        {"delete a doc whose notes go with it", [&](store::Context& c) { c.deleteObject(doc(c, "D07")); }},
        {"delete a hiding note", [&](store::Context& c) { c.deleteObject(note(c, "hide")); }},
        {"rename the folder the list reads", [&](store::Context& c) { folder(c, "Keep")->setValue(0, "Kept"); }},
        {"edit the text of a note", [&](store::Context& c) { note(c, "x1")->setValue(0, "y1"); }},
        {"turn a doc into no favourite", [&](store::Context& c) { doc(c, "D10")->setValue(Doc::kFavorite, false); }},
        {"edit the address of a cover",
         [&](store::Context& c) { doc(c, "D05")->toOne(Doc::kCover)->setValue(0, QStringLiteral("a0")); }},
        {"insert a doc with a note, a tag and a folder",
         [&](store::Context& c) {
             Doc* made = insertListedDoc(c, QStringLiteral("D12"));
             made->setToOne(Doc::kFolder, folder(c, "Kept"));
             // T1 still exists here; the many-kinds step deletes it later.
             made->addToMany(Doc::kTags, c.existingObject(t1));
             ManagedObject* text = c.insertNewObject(QStringLiteral("Note"));
             text->setValue(0, QStringLiteral("x12"));
             text->setToOne(0, made);
         }},
        {"rename a doc in the main context", [&](store::Context& c) { doc(c, "D05")->setValue(Doc::kTitle, "A05"); },
         true},
        {"move a doc to another folder in the main context",
         [&](store::Context& c) { doc(c, "D11")->setToOne(Doc::kFolder, folder(c, "Kept")); }, true},
        {"save the main context", [&](store::Context& c) { ASSERT_FALSE(c.save().has_value()); }, true},
        {"rename the root folder", [&](store::Context& c) { folder(c, "Root")->setValue(0, "Top"); }},
        {"link a folder under another",
         [&](store::Context& c) { folder(c, "Loose")->addToMany(2, folder(c, "Child")); }},
        {"delete a parent folder", [&](store::Context& c) { c.deleteObject(folder(c, "Child")); }},
        {"delete records of many kinds in one save",
         [&](store::Context& c) {
             // Records of several entities go in one save, so a single notification touches Doc,
             // Note, Tag and cover based lists at once.
             c.deleteObject(doc(c, "D04"));
             c.deleteObject(c.existingObject(t1));
             c.deleteObject(note(c, "x10"));
             c.deleteObject(doc(c, "D09")->toOne(Doc::kCover));
         }},
        {"delete the first rows of the limited list",
         [&](store::Context& c) {
             // When rows of the limited list go, records beyond its limit have to come in for it
             // to match the fetch.
             c.deleteObject(doc(c, "D00"));
             c.deleteObject(doc(c, "D01"));
         }},
    };
    // Old rows and sections are copied before the change, because the lists' own vectors are
    // rewritten during the drain.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::vector<std::vector<ManagedObject*>> oldObjects;
        std::vector<Sections> oldSections;
        for (size_t i = 0; i < controllers.size(); ++i) {
            oldObjects.push_back(controllers[i]->fetchedObjects());
            oldSections.push_back(controllers[i]->sections());
            logs[i].events.clear();
            logs[i].insertedSections = logs[i].deletedSections = 0;
        }
        // Local steps edit the main context without saving; the others run in a fresh private
        // context whose save must succeed.
        if (step.local) {
            step.change(context);
        } else {
            auto worker = store->newPrivateContext();
            step.change(*worker);
            ASSERT_FALSE(worker->save().has_value());
        }
        testsupport::drainMainQueue();
        for (size_t i = 0; i < controllers.size(); ++i) {
            SCOPED_TRACE(lists[i].what);
            const FetchedResultsController& list = *controllers[i];
            // A plain fetch in the main context sees the same unsaved edits the list should
            // follow.
            const std::vector<ManagedObject*> fetched = context.execute(lists[i].request);
            EXPECT_EQ(list.fetchedObjects(), fetched);
            // A new controller on the same request gives the section names and counts to expect.
            FetchedResultsController fresh(context, lists[i].request, lists[i].sectionKeyPath);
            ASSERT_FALSE(fresh.performFetch().has_value());
            ASSERT_EQ(list.sections().size(), fresh.sections().size());
            for (size_t s = 0; s < fresh.sections().size(); ++s) {
                EXPECT_EQ(list.sections()[s].name, fresh.sections()[s].name);
                EXPECT_EQ(list.sections()[s].count, fresh.sections()[s].count);
            }
            // Replays this list's reported events over its snapshot from before the step.
            expectChangesLeadTo(logs[i], oldObjects[i], oldSections[i], list);
        }
    }
}
