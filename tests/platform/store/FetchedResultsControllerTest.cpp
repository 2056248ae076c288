#include "platform/store/FetchedResultsController.h"
#include "platform/store/Store.h"
#include "tests/platform/store/TestModel.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace storetest;
using store::FetchedResultsController;
using store::FetchRequest;
using store::ManagedObject;
using ChangeType = FetchedResultsController::ChangeType;

namespace {

struct Recorder {
    QStringList events;
    int willChange = 0;
    int didChange = 0;

    void attach(FetchedResultsController& list) {
        QObject::connect(&list, &FetchedResultsController::willChangeContent, &list, [this] { ++willChange; });
        QObject::connect(&list, &FetchedResultsController::didChangeContent, &list, [this] { ++didChange; });
        QObject::connect(&list, &FetchedResultsController::sectionChanged, &list, [this](int index, ChangeType type) {
            events << QStringLiteral("section %1 %2").arg(name(type)).arg(index);
        });
        QObject::connect(&list, &FetchedResultsController::objectChanged, &list,
                         [this](ManagedObject* object, store::IndexPath from, ChangeType type, store::IndexPath to) {
                             const QString title = object->value(Doc::kTitle).toString();
                             switch (type) {
                                 case ChangeType::Insert:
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
    static QString name(ChangeType type) {
        return type == ChangeType::Insert ? QStringLiteral("insert") : QStringLiteral("delete");
    }
    QStringList take() {
        QStringList taken = events;
        events.clear();
        return taken;
    }
};

QStringList titles(const FetchedResultsController& list) {
    QStringList result;
    for (ManagedObject* object : list.fetchedObjects()) {
        result << object->value(Doc::kTitle).toString();
    }
    return result;
}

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
    Doc* hidden = insertListedDoc(context, QStringLiteral("Z hidden"));
    hidden->setValue(Doc::kFavorite, true);
    ASSERT_FALSE(context.save().has_value());

    FetchedResultsController list(
        context, FetchRequest(QStringLiteral("Doc"))
                     .where(store::Predicate::equal(QStringLiteral("favorite"), false))
                     .sortedBy(QStringLiteral("title"), true, store::SortDescriptor::Comparison::Localized));
    ASSERT_FALSE(list.performFetch().has_value());
    EXPECT_EQ(titles(list), (QStringList{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("E")}));
    Recorder recorder;
    recorder.attach(list);

    struct Step {
        const char* what;
        std::function<void()> change;
        QStringList expected;
    };
    Doc* c = static_cast<Doc*>(list.fetchedObjects()[1]);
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
             auto worker = store->newPrivateContext();
             insertListedDoc(*worker, QStringLiteral("D"));
             ASSERT_FALSE(worker->save().has_value());
         },
         {QStringLiteral("insert D at 2")}},
        {"a save that changes nothing the list shows", [&] { ASSERT_FALSE(context.save().has_value()); }, {}},
        {"a save of another context that only links the records",
         [&] {
             auto worker = store->newPrivateContext();
             store::ManagedObject* tag = worker->insertNewObject(QStringLiteral("Tag"));
             for (store::ManagedObject* doc : worker->execute(FetchRequest(QStringLiteral("Doc")))) {
                 doc->addToMany(Doc::kTags, tag);
             }
             ASSERT_FALSE(worker->save().has_value());
         },
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        testsupport::drainMainQueue();
        EXPECT_EQ(recorder.take(), step.expected);
    }
    EXPECT_EQ(titles(list), (QStringList{QStringLiteral("0 E"), QStringLiteral("B"), QStringLiteral("D")}));
    EXPECT_EQ(recorder.willChange, 6);
    EXPECT_EQ(recorder.didChange, 6);
}

TEST(FetchedResultsController, ChangesInOneTurnArriveAsOneBatchAndADestroyedListIsSilent) {
    StoreFixture fixture;
    auto store = fixture.open();
    store::Context& context = store->mainContext();
    auto list = std::make_unique<FetchedResultsController>(
        context, FetchRequest(QStringLiteral("Doc")).sortedBy(QStringLiteral("title")), QStringLiteral("title"));
    ASSERT_FALSE(list->performFetch().has_value());
    Recorder recorder;
    recorder.attach(*list);
    insertListedDoc(context, QStringLiteral("X"));
    insertListedDoc(context, QStringLiteral("Y"));
    ASSERT_FALSE(context.save().has_value());
    testsupport::drainMainQueue();
    EXPECT_EQ(recorder.willChange, 1);
    EXPECT_EQ(recorder.take(), (QStringList{QStringLiteral("section insert 0"), QStringLiteral("section insert 1"),
                                            QStringLiteral("insert X at 0"), QStringLiteral("insert Y at 0")}));
    ASSERT_EQ(list->sections().size(), 2u);
    EXPECT_EQ(list->objectAt({1, 0})->value(Doc::kTitle).toString(), QStringLiteral("Y"));

    insertListedDoc(context, QStringLiteral("W"));
    list.reset();
    testsupport::drainMainQueue();  // the refresh that was queued for the list must not run
    EXPECT_TRUE(recorder.events.isEmpty());
}
