#include "platform/core/Dispatch.h"
#include "platform/store/Context.h"
#include "platform/store/DateInstant.h"
#include "platform/store/Sqlite.h"
#include "platform/store/Store.h"
#include "tests/platform/store/TestModel.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QtEndian>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace storetest;
using store::Context;
using store::FetchRequest;
using store::ManagedObject;
using store::ObjectID;
using store::Predicate;

namespace {

ManagedObject* insert(Context& context, const char* entity, const char* nameKey, const QString& name) {
    ManagedObject* object = context.insertNewObject(QString::fromLatin1(entity));
    object->setValue(object->entity().attributeIndex(QString::fromLatin1(nameKey)), name);
    return object;
}

Doc* insertDoc(Context& context, qint64 cmsID, const QString& title = {}) {
    auto* doc = static_cast<Doc*>(context.insertNewObject(QStringLiteral("Doc")));
    doc->setValue(Doc::kCmsID, QVariant::fromValue(cmsID));
    doc->setValue(Doc::kTitle, title.isNull() ? QStringLiteral("Doc %1").arg(cmsID) : title);
    return doc;
}

QList<qint64> cmsIDs(const std::vector<ManagedObject*>& objects) {
    QList<qint64> ids;
    for (ManagedObject* object : objects) {
        ids << object->value(Doc::kCmsID).toLongLong();
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

FetchRequest docs() {
    return FetchRequest(QStringLiteral("Doc"));
}

}  // namespace

TEST(Store, CreatesEveryTableAndLinkTableAndKeepsValuesOfEveryType) {
    StoreFixture fixture;
    const QDateTime published = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123);
    {
        auto store = fixture.open();
        ASSERT_TRUE(store);
        Context& context = store->mainContext();
        Doc* doc = insertDoc(context, 7, QStringLiteral("Ångström 2"));
        doc->setValue(Doc::kFavorite, true);
        doc->setValue(Doc::kPublished, published);
        doc->setValue(Doc::kPages, QVariantList{3, 1, 2});
        doc->setValue(Doc::kSize, 4096);
        ASSERT_FALSE(context.save().has_value());
    }
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {fixture.path(), QStringLiteral(".schema")});
    ASSERT_TRUE(sqlite.waitForFinished(30'000));
    const QString schema = QString::fromUtf8(sqlite.readAllStandardOutput());
    for (const char* table :
         {"\"Doc\"", "\"Folder\"", "\"Tag\"", "\"Cover\"", "\"Note\"", "\"Z_Doc_tags\"", "\"Z_Folder_children\""}) {
        const QRegularExpression created(QStringLiteral("CREATE TABLE (IF NOT EXISTS )?%1 \\(")
                                             .arg(QRegularExpression::escape(QString::fromLatin1(table))));
        EXPECT_TRUE(schema.contains(created)) << table;
    }
    EXPECT_FALSE(schema.contains(QStringLiteral("UNIQUE"), Qt::CaseInsensitive));

    auto store = fixture.open();
    ASSERT_TRUE(store);
    auto found = store->mainContext().execute(docs());
    ASSERT_EQ(found.size(), 1u);
    ManagedObject* doc = found.front();
    EXPECT_EQ(doc->value(Doc::kCmsID).toLongLong(), 7);
    EXPECT_EQ(doc->value(Doc::kTitle).toString(), QStringLiteral("Ångström 2"));
    EXPECT_EQ(doc->value(Doc::kFavorite).toBool(), true);
    EXPECT_EQ(doc->value(Doc::kPublished).toDateTime(), published);
    EXPECT_EQ(doc->value(Doc::kPages).toList(), (QVariantList{qint64(3), qint64(1), qint64(2)}));
    EXPECT_EQ(doc->value(Doc::kSize).toLongLong(), 4096);
}

// A date comes back from the store as the instant that was saved, shown in local time however it was set, and is
// read as an instant without a detour through local time. Setting the same instant again changes nothing.
TEST(Store, DatesReadBackAsTheirInstantInLocalTime) {
    StoreFixture fixture;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(1'710'000'000'500, Qt::UTC);
    {
        auto store = fixture.open();
        ASSERT_TRUE(store);
        Context& context = store->mainContext();
        insertDoc(context, 1)->setValue(Doc::kPublished, local);
        Doc* second = insertDoc(context, 2);
        second->setValue(Doc::kPublished, utc);
        EXPECT_EQ(store::dateInstant(*second, Doc::kPublished), 1'710'000'000'500);
        insertDoc(context, 3);
        ASSERT_FALSE(context.save().has_value());
    }
    auto store = fixture.open();
    ASSERT_TRUE(store);
    Context& context = store->mainContext();
    struct Case {
        qint64 cmsID;
        QDateTime saved;
    };
    for (const Case& c : {Case{1, local}, Case{2, utc}, Case{3, QDateTime()}}) {
        SCOPED_TRACE(c.cmsID);
        ManagedObject* doc =
            context.fetchFirst<ManagedObject>(docs().where(Predicate::equal(QStringLiteral("cmsID"), c.cmsID)));
        ASSERT_NE(doc, nullptr);
        const QDateTime read = doc->value(Doc::kPublished).toDateTime();
        EXPECT_EQ(read.isValid(), c.saved.isValid());
        if (!c.saved.isValid()) {
            EXPECT_EQ(store::dateInstant(*doc, Doc::kPublished), std::nullopt);
            continue;
        }
        EXPECT_EQ(read, c.saved);
        EXPECT_EQ(read.timeSpec(), Qt::LocalTime);
        EXPECT_EQ(read.toString(Qt::ISODate), c.saved.toLocalTime().toString(Qt::ISODate));
        EXPECT_EQ(store::dateInstant(*doc, Doc::kPublished), c.saved.toMSecsSinceEpoch());
        doc->setValue(Doc::kPublished, c.saved.toUTC());
        doc->setValue(Doc::kPublished, c.saved.toLocalTime());
        EXPECT_FALSE(doc->hasChanges());
    }
    // A date matches a predicate on its instant.
    EXPECT_EQ(
        context.count(docs().where(Predicate::compare(QStringLiteral("published"), store::Comparison::Greater, local))),
        1);
}

// The store holds everything the user synced: its file and SQLite's -wal and -shm beside it are the owner's only,
// whatever the process's umask, and a file left readable by an earlier version is tightened when it is opened.
TEST(Store, TheFilesAreTheOwnersOnly) {
    struct Case {
        const char* label;
        mode_t umask;
        bool earlierFileReadableByAll;
    };
    const Case cases[] = {
        {"newStoreUsualUmask", 022, false},
        {"newStoreNoUmask", 0, false},
        {"earlierStoreReadableByAll", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StoreFixture fixture;
        const mode_t previous = ::umask(c.umask);
        if (c.earlierFileReadableByAll) {
            fixture.open().reset();
            ASSERT_EQ(::chmod(QFile::encodeName(fixture.path()).constData(), 0644), 0);
        }
        auto store = fixture.open();
        ASSERT_NE(store, nullptr);
        insertDoc(store->mainContext(), 1);
        ASSERT_FALSE(store->mainContext().save());
        ::umask(previous);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QString path = fixture.path() + QString::fromLatin1(suffix);
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
            EXPECT_EQ(info.st_mode & 0777, 0600u) << path.toStdString();
        }
    }
}

TEST(Store, RequiredValuesDefaultAndOptionalValuesStayNil) {
    StoreFixture fixture;
    auto store = fixture.open();
    Context& context = store->mainContext();
    ManagedObject* doc = context.insertNewObject(QStringLiteral("Doc"));
    doc->setValue(Doc::kSize, QVariant());  // nil on a required number stores its default
    ASSERT_FALSE(context.save().has_value());
    auto other = store->newPrivateContext();
    ManagedObject* again = other->existingObject(doc->objectID());
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->value(Doc::kCmsID).isValid());
    EXPECT_FALSE(again->value(Doc::kPublished).isValid());
    EXPECT_EQ(again->value(Doc::kFavorite), QVariant(false));
    EXPECT_EQ(again->value(Doc::kSize).toLongLong(), 0);
}

// Each relation set and cleared from each side: the inverse follows in memory, and both sides read
// the same after a save from a fresh context.
TEST(Relations, SettingAndClearingEitherSideKeepsTheInverse) {
    StoreFixture fixture;
    auto store = fixture.open();
    Context& context = store->mainContext();

    struct Case {
        const char* name;
        std::function<void(Doc*, ManagedObject*)> link;
        std::function<void(Doc*, ManagedObject*)> unlink;
        const char* otherEntity;
        int docRelation;
        int otherRelation;
    };
    const Case cases[] = {
        {"folder via Doc", [](Doc* d, ManagedObject* o) { d->setToOne(Doc::kFolder, o); },
         [](Doc* d, ManagedObject*) { d->setToOne(Doc::kFolder, nullptr); }, "Folder", Doc::kFolder, 0},
        {"folder via Folder", [](Doc* d, ManagedObject* o) { o->addToMany(0, d); },
         [](Doc* d, ManagedObject* o) { o->removeToMany(0, d); }, "Folder", Doc::kFolder, 0},
        {"tags via Doc", [](Doc* d, ManagedObject* o) { d->addToMany(Doc::kTags, o); },
         [](Doc* d, ManagedObject* o) { d->removeToMany(Doc::kTags, o); }, "Tag", Doc::kTags, 0},
        {"tags via Tag", [](Doc* d, ManagedObject* o) { o->addToMany(0, d); },
         [](Doc* d, ManagedObject* o) { o->removeToMany(0, d); }, "Tag", Doc::kTags, 0},
        {"cover via Doc", [](Doc* d, ManagedObject* o) { d->setToOne(Doc::kCover, o); },
         [](Doc* d, ManagedObject*) { d->setToOne(Doc::kCover, nullptr); }, "Cover", Doc::kCover, 0},
        {"cover via Cover", [](Doc* d, ManagedObject* o) { o->setToOne(0, d); },
         [](Doc*, ManagedObject* o) { o->setToOne(0, nullptr); }, "Cover", Doc::kCover, 0},
        {"notes via Doc", [](Doc* d, ManagedObject* o) { d->addToMany(Doc::kNotes, o); },
         [](Doc* d, ManagedObject* o) { d->removeToMany(Doc::kNotes, o); }, "Note", Doc::kNotes, 0},
        {"notes via Note", [](Doc* d, ManagedObject* o) { o->setToOne(0, d); },
         [](Doc*, ManagedObject* o) { o->setToOne(0, nullptr); }, "Note", Doc::kNotes, 0},
    };
    auto linked = [](ManagedObject* owner, int relation, ManagedObject* other) {
        const auto& r = owner->entity().relations[size_t(relation)];
        return r.toMany ? owner->toManyContains(relation, other) : owner->toOne(relation) == other;
    };
    qint64 next = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc* doc = insertDoc(context, next++);
        ManagedObject* other = context.insertNewObject(QString::fromLatin1(c.otherEntity));
        ASSERT_FALSE(context.save().has_value());  // both saved, so the links are changes of saved records

        c.link(doc, other);
        EXPECT_TRUE(linked(doc, c.docRelation, other));
        EXPECT_TRUE(linked(other, c.otherRelation, doc));
        ASSERT_FALSE(context.save().has_value());
        {
            auto fresh = store->newPrivateContext();
            ManagedObject* freshDoc = fresh->existingObject(doc->objectID());
            ManagedObject* freshOther = fresh->existingObject(other->objectID());
            EXPECT_TRUE(linked(freshDoc, c.docRelation, freshOther));
            EXPECT_TRUE(linked(freshOther, c.otherRelation, freshDoc));
        }

        c.unlink(doc, other);
        EXPECT_FALSE(linked(doc, c.docRelation, other));
        EXPECT_FALSE(linked(other, c.otherRelation, doc));
        ASSERT_FALSE(context.save().has_value());
        auto fresh = store->newPrivateContext();
        EXPECT_FALSE(
            linked(fresh->existingObject(doc->objectID()), c.docRelation, fresh->existingObject(other->objectID())));
        EXPECT_FALSE(
            linked(fresh->existingObject(other->objectID()), c.otherRelation, fresh->existingObject(doc->objectID())));
    }
}

// A loaded list keeps its order through removals and adds: a member removed and added again comes back once, at
// the end, both before and after the save. Short lists and long ones are kept in different ways; both are tried.
TEST(Relations, ALoadedListKeepsItsOrderThroughRemovalsAndAddsAgain) {
    for (const qint64 members : {qint64(5), qint64(40)}) {
        SCOPED_TRACE(members);
        StoreFixture fixture;
        auto store = fixture.open();
        Context& context = store->mainContext();
        ManagedObject* tag = context.insertNewObject(QStringLiteral("Tag"));
        std::vector<Doc*> docs;
        for (qint64 id = 1; id <= members; ++id) {
            docs.push_back(insertDoc(context, id));
            tag->addToMany(0, docs.back());
        }
        ASSERT_FALSE(context.save().has_value());
        auto ids = [](const std::vector<ManagedObject*>& found) {
            std::vector<qint64> keys;
            for (ManagedObject* member : found) {
                keys.push_back(member->value(Doc::kCmsID).toLongLong());
            }
            return keys;
        };
        ASSERT_EQ(tag->toMany(0).size(), size_t(members));

        tag->removeToMany(0, docs[1]);
        tag->removeToMany(0, docs[3]);
        tag->addToMany(0, docs[1]);
        tag->addToMany(0, docs[1]);     // a second add changes nothing
        tag->removeToMany(0, docs[3]);  // nor does a second removal
        std::vector<qint64> expected;
        QList<qint64> saved;
        for (qint64 id = 1; id <= members; ++id) {
            if (id != 2 && id != 4) {
                expected.push_back(id);
            }
            if (id != 4) {
                saved.push_back(id);
            }
        }
        expected.push_back(2);
        EXPECT_EQ(ids(tag->toMany(0)), expected);
        EXPECT_TRUE(tag->toManyContains(0, docs[1]));
        EXPECT_FALSE(tag->toManyContains(0, docs[3]));
        EXPECT_EQ(tag->toManyCount(0), members - 1);

        ASSERT_FALSE(context.save().has_value());
        auto fresh = store->newPrivateContext();
        EXPECT_EQ(cmsIDs(fresh->existingObject(tag->objectID())->toMany(0)), saved);
    }
}

TEST(Relations, ANewPartnerMovesTheRecordAndOneToOneLetsTheOldPartnerGo) {
    StoreFixture fixture;
    auto store = fixture.open();
    Context& context = store->mainContext();
    Doc* first = insertDoc(context, 1);
    Doc* second = insertDoc(context, 2);
    ManagedObject* cover = context.insertNewObject(QStringLiteral("Cover"));
    ManagedObject* folderA = insert(context, "Folder", "name", QStringLiteral("A"));
    ManagedObject* folderB = insert(context, "Folder", "name", QStringLiteral("B"));

    first->setToOne(Doc::kCover, cover);
    second->setToOne(Doc::kCover, cover);
    EXPECT_EQ(first->toOne(Doc::kCover), nullptr);
    EXPECT_EQ(cover->toOne(0), second);

    folderA->addToMany(0, first);
    folderB->addToMany(0, first);
    EXPECT_FALSE(folderA->toManyContains(0, first));
    EXPECT_TRUE(folderB->toManyContains(0, first));

    // A many-to-many of one entity with itself keeps both directions apart.
    folderA->addToMany(1, folderB);  // A.children += B
    EXPECT_TRUE(folderB->toManyContains(2, folderA));
    EXPECT_FALSE(folderA->toManyContains(2, folderB));
    ASSERT_FALSE(context.save().has_value());
    auto fresh = store->newPrivateContext();
    EXPECT_EQ(fresh->existingObject(folderB->objectID())->toMany(2).size(), 1u);
    EXPECT_EQ(fresh->existingObject(folderA->objectID())->toMany(2).size(), 0u);
    EXPECT_EQ(fresh->existingObject(cover->objectID())->toOne(0)->objectID(), second->objectID());
}

// The side of a one-to-one without the column (Doc.cover) finds its partner however its row is read: alone, in a
// fetch of whole rows, or in the read of the rows a fetch of keys lacks (a context that holds many records already).
TEST(Relations, TheSideWithoutTheColumnReadsItsPartnerWithItsRow) {
    StoreFixture fixture;
    auto store = fixture.open();
    constexpr qint64 kDocs = 300;  // past the count from which a fetch asks for keys first
    std::map<ObjectID, ObjectID> coverOf;
    {
        Context& main = store->mainContext();
        for (qint64 id = 1; id <= kDocs; ++id) {
            Doc* doc = insertDoc(main, id);
            if (id % 10 != 0) {
                ManagedObject* cover = main.insertNewObject(QStringLiteral("Cover"));
                doc->setToOne(Doc::kCover, cover);
            }
        }
        ASSERT_FALSE(main.save().has_value());
        for (ManagedObject* doc : main.execute(docs())) {
            ManagedObject* cover = doc->toOne(Doc::kCover);
            coverOf[doc->objectID()] = cover ? cover->objectID() : ObjectID();
        }
    }
    ASSERT_EQ(qint64(coverOf.size()), kDocs);
    struct Case {
        const char* name;
        std::function<std::vector<ManagedObject*>(Context&)> read;
    };
    const std::vector<Case> cases = {
        {"each alone",
         [&coverOf](Context& context) {
             std::vector<ManagedObject*> read;
             for (const auto& [doc, cover] : coverOf) {
                 read.push_back(context.existingObject(doc));
             }
             return read;
         }},
        {"whole rows", [](Context& context) { return context.execute(docs()); }},
        {"keys first",
         [](Context& context) {
             // The covers name their documents, which the context then holds without their values: 270 of them.
             for (ManagedObject* cover : context.execute(FetchRequest(QStringLiteral("Cover")))) {
                 EXPECT_NE(cover->toOne(0), nullptr);
             }
             return context.execute(docs());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = store->newPrivateContext();
        const std::vector<ManagedObject*> read = c.read(*context);
        ASSERT_EQ(qint64(read.size()), kDocs);
        for (ManagedObject* doc : read) {
            ASSERT_NE(doc, nullptr);
            ManagedObject* cover = doc->toOne(Doc::kCover);
            EXPECT_EQ(cover ? cover->objectID() : ObjectID(), coverOf[doc->objectID()]) << doc->objectID().key;
        }
    }
}

// Lists read for the first time after unsaved changes show them: links added, removed and added again from either
// end, records moved to another folder and back. The ends with many pending links and those with few are kept in
// different ways; both are tried, from both sides of the link table.
TEST(Relations, ListsReadAfterUnsavedLinksAndMovesShowThem) {
    StoreFixture fixture;
    auto store = fixture.open();
    Context& main = store->mainContext();
    std::vector<ObjectID> docIds;
    std::vector<ObjectID> tagIds;
    ObjectID folderA;
    ObjectID folderB;
    {
        ManagedObject* a = insert(main, "Folder", "name", QStringLiteral("A"));
        ManagedObject* b = insert(main, "Folder", "name", QStringLiteral("B"));
        std::vector<ManagedObject*> tags;
        for (int t = 0; t < 7; ++t) {
            tags.push_back(main.insertNewObject(QStringLiteral("Tag")));
            tagIds.push_back(tags.back()->objectID());
        }
        for (qint64 id = 1; id <= 20; ++id) {
            Doc* doc = insertDoc(main, id);
            docIds.push_back(doc->objectID());
            if (id <= 10) {
                doc->addToMany(Doc::kTags, tags[0]);
            }
            if (id <= 5) {
                doc->setToOne(Doc::kFolder, a);
            }
        }
        folderA = a->objectID();
        folderB = b->objectID();
        ASSERT_FALSE(main.save().has_value());
    }

    auto work = store->newPrivateContext();
    auto doc = [&](qint64 id) { return work->existingObject(docIds[size_t(id - 1)]); };
    auto tag = [&](size_t t) { return work->existingObject(tagIds[t]); };
    ManagedObject* a = work->existingObject(folderA);
    ManagedObject* b = work->existingObject(folderB);
    for (qint64 id = 11; id <= 19; ++id) {
        doc(id)->addToMany(Doc::kTags, tag(0));
    }
    for (qint64 id : {1, 2, 3}) {
        doc(id)->removeToMany(Doc::kTags, tag(0));
    }
    doc(2)->addToMany(Doc::kTags, tag(0));
    // One document given many new tags from the tags' end, one of them taken back: the document's own list is read
    // first below.
    for (size_t t = 1; t < 7; ++t) {
        tag(t)->addToMany(0, doc(20));
    }
    tag(3)->removeToMany(0, doc(20));
    doc(1)->setToOne(Doc::kFolder, b);
    doc(1)->setToOne(Doc::kFolder, a);
    doc(2)->setToOne(Doc::kFolder, b);
    doc(6)->setToOne(Doc::kFolder, a);
    doc(6)->setToOne(Doc::kFolder, b);
    doc(7)->setToOne(Doc::kFolder, a);
    doc(8)->setToOne(Doc::kFolder, b);
    doc(8)->setToOne(Doc::kFolder, nullptr);

    QList<qint64> tagged{2};
    for (qint64 id = 4; id <= 19; ++id) {
        tagged << id;
    }
    const QList<qint64> inA{1, 3, 4, 5, 7};
    const QList<qint64> inB{2, 6};
    auto check = [&](Context& context, const char* when) {
        SCOPED_TRACE(when);
        auto object = [&](const ObjectID& id) { return context.existingObject(id); };
        EXPECT_EQ(cmsIDs(object(tagIds[0])->toMany(0)), tagged);
        EXPECT_EQ(cmsIDs(object(folderA)->toMany(0)), inA);
        EXPECT_EQ(cmsIDs(object(folderB)->toMany(0)), inB);
        EXPECT_EQ(object(docIds[19])->toManyCount(Doc::kTags), qint64(5));
        for (size_t t = 1; t < 7; ++t) {
            EXPECT_EQ(cmsIDs(object(tagIds[t])->toMany(0)), t == 3 ? QList<qint64>{} : QList<qint64>{20}) << t;
        }
    };
    check(*work, "unsaved");
    ASSERT_FALSE(work->save().has_value());
    auto fresh = store->newPrivateContext();
    check(*fresh, "saved");
}

TEST(Context, OneObjectPerRecordAndIdsCrossContexts) {
    StoreFixture fixture;
    auto store = fixture.open();
    Context& main = store->mainContext();
    Doc* doc = insertDoc(main, 5);
    ASSERT_FALSE(main.save().has_value());
    EXPECT_EQ(main.execute(docs()).front(), doc);
    EXPECT_EQ(main.existingObject(doc->objectID()), doc);

    store::ObjectID id = doc->objectID();
    QString seenOnWorker;
    std::thread worker([&] {
        auto context = store->newPrivateContext();
        ManagedObject* first = context->existingObject(id);
        EXPECT_EQ(context->existingObject(id), first);
        EXPECT_EQ(context->execute(docs()).front(), first);
        seenOnWorker = first->value(Doc::kTitle).toString();
    });
    worker.join();
    EXPECT_EQ(seenOnWorker, QStringLiteral("Doc 5"));
    EXPECT_EQ(main.existingObject({id.entity, 999'999}), nullptr);
}

TEST(Context, FetchesAndCountsSeeUnsavedInsertsEditsAndDeletions) {
    StoreFixture fixture;
    auto store = fixture.open();
    Context& context = store->mainContext();
    for (qint64 id : {1, 2, 3}) {
        insertDoc(context, id);
    }
    ASSERT_FALSE(context.save().has_value());
    auto all = context.execute(docs());
    ManagedObject* two = nullptr;
    for (ManagedObject* doc : all) {
        if (doc->value(Doc::kCmsID).toLongLong() == 2) {
            two = doc;
        }
    }
    context.deleteObject(two);
    insertDoc(context, 4);
    EXPECT_EQ(cmsIDs(context.execute(docs())), (QList<qint64>{1, 3, 4}));
    EXPECT_EQ(context.count(docs()), 3);
    EXPECT_EQ(context.count(docs().where(Predicate::equal(QStringLiteral("cmsID"), 2))), 0);
    EXPECT_EQ(context.count(docs().where(Predicate::equal(QStringLiteral("cmsID"), 4))), 1);

    // An unsaved edit moves a saved record out of a predicate's answer and into another one.
    all[0]->setValue(Doc::kTitle, QStringLiteral("renamed"));
    EXPECT_EQ(context.count(docs().where(Predicate::equal(QStringLiteral("title"), QStringLiteral("renamed")))), 1);
    EXPECT_EQ(context.count(docs().where(Predicate::equal(QStringLiteral("title"), QStringLiteral("Doc 1")))), 0);

    // Sorted and limited fetches place unsaved records where the store would.
    auto firstTwo = context.execute(docs().sortedBy(QStringLiteral("cmsID"), false).limit(2));
    ASSERT_EQ(firstTwo.size(), 2u);
    EXPECT_EQ(firstTwo[0]->value(Doc::kCmsID).toLongLong(), 4);
    EXPECT_EQ(firstTwo[1]->value(Doc::kCmsID).toLongLong(), 3);

    // Another context sees only what was saved.
    auto other = store->newPrivateContext();
    EXPECT_EQ(cmsIDs(other->execute(docs())), (QList<qint64>{1, 2, 3}));
}

TEST(Context, SavesWriteOnlyChangedColumnsSoParallelEditsAreKept) {
    StoreFixture fixture;
    auto store = fixture.open();
    Doc* doc = insertDoc(store->mainContext(), 1);
    ASSERT_FALSE(store->mainContext().save().has_value());
    const store::ObjectID id = doc->objectID();

    auto first = store->newPrivateContext();
    auto second = store->newPrivateContext();
    first->existingObject(id)->setValue(Doc::kTitle, QStringLiteral("from first"));
    second->existingObject(id)->setValue(Doc::kSize, 99);
    ASSERT_FALSE(first->save().has_value());
    ASSERT_FALSE(second->save().has_value());

    auto check = store->newPrivateContext();
    ManagedObject* saved = check->existingObject(id);
    EXPECT_EQ(saved->value(Doc::kTitle).toString(), QStringLiteral("from first"));
    EXPECT_EQ(saved->value(Doc::kSize).toLongLong(), 99);
}

TEST(Context, MainContextMergesBeforeTheSaverPostsAndKeepsItsOwnUnsavedValues) {
    StoreFixture fixture;
    auto store = fixture.open();
    Context& main = store->mainContext();
    Doc* doc = insertDoc(main, 1);
    Doc* other = insertDoc(main, 2);
    ASSERT_FALSE(main.save().has_value());
    other->setValue(Doc::kTitle, QStringLiteral("main's own"));
    ManagedObject* folder = insert(main, "Folder", "name", QStringLiteral("F"));
    ASSERT_EQ(folder->toMany(0).size(), 0u);  // loaded before the worker adds a member

    const store::ObjectID docID = doc->objectID();
    const store::ObjectID otherID = other->objectID();
    QString titleSeenAfterSave;
    QString otherTitleSeen;
    bool done = false;
    std::thread worker([&] {
        auto context = store->newPrivateContext();
        context->existingObject(docID)->setValue(Doc::kTitle, QStringLiteral("from worker"));
        context->existingObject(otherID)->setValue(Doc::kTitle, QStringLiteral("worker's"));
        context->existingObject(otherID)->setValue(Doc::kSize, 5);
        ASSERT_FALSE(context->save().has_value());
        dispatch::mainQueue().async([&] {
            titleSeenAfterSave = doc->value(Doc::kTitle).toString();
            otherTitleSeen = other->value(Doc::kTitle).toString();
            done = true;
        });
    });
    worker.join();
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
    EXPECT_EQ(titleSeenAfterSave, QStringLiteral("from worker"));
    EXPECT_EQ(otherTitleSeen, QStringLiteral("main's own"));
    EXPECT_EQ(other->value(Doc::kSize).toLongLong(), 5);
}

TEST(Context, DeletionRunsTheHookThenCascadesAndNullifies) {
    StoreFixture fixture;
    auto store = fixture.open();
    Context& context = store->mainContext();
    Doc* doc = insertDoc(context, 1);
    ManagedObject* folder = insert(context, "Folder", "name", QStringLiteral("F"));
    ManagedObject* tag = insert(context, "Tag", "name", QStringLiteral("T"));
    ManagedObject* cover = context.insertNewObject(QStringLiteral("Cover"));
    ManagedObject* note = context.insertNewObject(QStringLiteral("Note"));
    doc->setToOne(Doc::kFolder, folder);
    doc->addToMany(Doc::kTags, tag);
    doc->setToOne(Doc::kCover, cover);
    doc->addToMany(Doc::kNotes, note);
    ASSERT_FALSE(context.save().has_value());
    const auto noteID = note->objectID();

    context.deleteObject(doc);
    EXPECT_EQ(doc->deletionHookRuns, 1);
    EXPECT_TRUE(doc->isDeleted());
    EXPECT_TRUE(note->isDeleted());  // cascade
    EXPECT_EQ(folder->toMany(0).size(), 0u);
    EXPECT_EQ(tag->toMany(0).size(), 0u);
    EXPECT_EQ(cover->toOne(0), nullptr);
    context.deleteObject(doc);  // a second delete changes nothing
    EXPECT_EQ(doc->deletionHookRuns, 1);
    ASSERT_FALSE(context.save().has_value());

    auto fresh = store->newPrivateContext();
    EXPECT_EQ(fresh->count(docs()), 0);
    EXPECT_EQ(fresh->existingObject(noteID), nullptr);
    EXPECT_EQ(fresh->existingObject(tag->objectID())->toMany(0).size(), 0u);
    EXPECT_EQ(fresh->existingObject(cover->objectID())->toOne(0), nullptr);
    store::Connection* raw = nullptr;
    Q_UNUSED(raw);
}

namespace {

// Deep enough that a walk which recursed once per record would run far past the thread's stack, and long enough
// that one which did work in proportion to everything deleted so far per record would take minutes.
constexpr int kChainLength = 20'000;

// A part owns its children: deleting one deletes everything below it, to any depth the data has.
struct Part : store::ManagedObject {
    enum Relation { kParent, kChildren };
    static inline int hookRuns = 0;
    void prepareForDeletion() override { ++hookRuns; }
};

store::Model partModel() {
    store::Model model;
    store::EntityDescription part;
    part.name = QStringLiteral("Part");
    part.attributes = {{QStringLiteral("number"), store::AttributeType::Integer}};
    part.relations = {
        {QStringLiteral("parent"), QStringLiteral("Part"), false, QStringLiteral("children")},
        {QStringLiteral("children"), QStringLiteral("Part"), true, QStringLiteral("parent"),
         store::DeleteRule::Cascade},
    };
    part.factory = [] { return std::make_unique<Part>(); };
    model.addEntity(part);
    model.setVersion(1);
    const auto problem = model.finish();
    Q_ASSERT_X(!problem, "partModel", qPrintable(problem.value_or(QString())));
    return model;
}

qint64 rowCount(const QString& path, const QString& table) {
    Error error;
    auto connection = store::Connection::open(path, &error);
    store::Statement count = connection->prepare(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
    return count.step() ? count.integer(0) : -1;
}

QStringList indexesOf(const QString& path, const QString& table) {
    Error error;
    auto connection = store::Connection::open(path, &error);
    store::Statement names = connection->prepare(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL "
                       "ORDER BY name"));
    names.bind(1, table);
    QStringList found;
    while (names.step()) {
        found << names.text(0);
    }
    return found;
}

// What the database file itself holds, without the log beside it: what checkpoints have copied there. Read from a
// copy of the file alone, which has no log.
qint64 docsInDatabaseFile(const QString& path) {
    const QString copy = path + QStringLiteral(".alone");
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QFile::remove(copy + QLatin1String(suffix));
    }
    if (!testsupport::writeBytes(copy, testsupport::readBytes(path))) {
        return -1;
    }
    Error error;
    auto connection = store::Connection::open(copy, &error);
    if (!connection) {
        return -1;
    }
    store::Statement count = connection->prepare(QStringLiteral("SELECT count(*) FROM \"Doc\""));
    // A page torn by a checkpoint copying at the same moment reads as an error: not there yet.
    return count.isValid() && count.step() ? count.integer(0) : -1;
}

// The log's checkpoint sequence number, which grows by one each time the log starts over.
quint32 logGeneration(const QString& path) {
    const QByteArray header = testsupport::readBytes(path + QStringLiteral("-wal")).left(16);
    return header.size() < 16 ? 0 : qFromBigEndian<quint32>(header.constData() + 12);
}

}  // namespace

TEST(Context, ALongChainOfLinkedRecordsIsDeletedInOneContextAndSaved) {
    StoreFixture fixture;
    auto store = fixture.open();
    {
        auto context = store->newPrivateContext();
        ManagedObject* parent = nullptr;
        for (int index = 0; index < kChainLength; ++index) {
            ManagedObject* folder = insert(*context, "Folder", "name", QStringLiteral("F%1").arg(index));
            if (parent) {
                parent->addToMany(1, folder);  // children
            }
            // Each folder holds a document, which forgets its folder when that goes.
            insertDoc(*context, index)->setToOne(Doc::kFolder, folder);
            parent = folder;
        }
        ASSERT_FALSE(context->save().has_value());
    }
    ASSERT_EQ(rowCount(fixture.path(), QStringLiteral("Z_Folder_children")), kChainLength - 1);

    auto context = store->newPrivateContext();
    const std::vector<ManagedObject*> folders = context->execute(FetchRequest(QStringLiteral("Folder")));
    ASSERT_EQ(folders.size(), size_t(kChainLength));
    for (ManagedObject* folder : folders) {
        context->deleteObject(folder);
    }
    EXPECT_EQ(context->deletedObjects().size(), size_t(kChainLength));
    ASSERT_FALSE(context->save().has_value());

    EXPECT_EQ(context->count(FetchRequest(QStringLiteral("Folder"))), 0);
    EXPECT_EQ(rowCount(fixture.path(), QStringLiteral("Folder")), 0);
    EXPECT_EQ(rowCount(fixture.path(), QStringLiteral("Z_Folder_children")), 0);
    EXPECT_EQ(rowCount(fixture.path(), QStringLiteral("Doc")), kChainLength);
    EXPECT_EQ(context->count(docs().where(Predicate::isNull(QStringLiteral("folder")))), kChainLength);
}

TEST(Context, ACascadeDownAChainOfAnyDepthDeletesEveryRecordOnce) {
    StoreFixture fixture;
    auto store = store::Store::open(fixture.path(), partModel());
    ASSERT_TRUE(store);
    store::ObjectID rootID;
    {
        auto context = store->newPrivateContext();
        ManagedObject* parent = nullptr;
        for (int index = 0; index < kChainLength; ++index) {
            ManagedObject* part = context->insertNewObject(QStringLiteral("Part"));
            part->setValue(0, index);
            if (parent) {
                part->setToOne(Part::kParent, parent);
            } else {
                rootID = part->objectID();
            }
            parent = part;
        }
        ASSERT_FALSE(context->save().has_value());
    }

    // On a worker with a stack of 1 MiB, plenty for the store and SQLite, but far too little for one frame per
    // record of the chain.
    Part::hookRuns = 0;
    bool rootDeleted = false;
    size_t deletedCount = 0;
    int hookRunsAfterSecondDelete = 0;
    std::optional<Error> saveError;
    // The results cross to this thread under a lock: the thread's end, which QThread::wait sees, is not visible to
    // the ThreadSanitizer (Qt is not built with it), so without the lock it reports the reads below as races.
    std::mutex handOver;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        const std::lock_guard lock(handOver);
        auto context = store->newPrivateContext();
        ManagedObject* root = context->existingObject(rootID);
        if (!root) {
            return;
        }
        context->deleteObject(root);
        rootDeleted = root->isDeleted();
        deletedCount = context->deletedObjects().size();
        context->deleteObject(root);  // nothing is left to delete twice
        hookRunsAfterSecondDelete = Part::hookRuns;
        saveError = context->save();
    }));
    worker->setStackSize(1024 * 1024);
    worker->start();
    ASSERT_TRUE(worker->wait(QDeadlineTimer(300'000)));
    const std::lock_guard lock(handOver);
    EXPECT_TRUE(rootDeleted);
    EXPECT_EQ(deletedCount, size_t(kChainLength));
    EXPECT_EQ(hookRunsAfterSecondDelete, kChainLength);
    EXPECT_FALSE(saveError.has_value());
    EXPECT_EQ(rowCount(fixture.path(), QStringLiteral("Part")), 0);

    // A loop of ownership (a record owning an ancestor of its own) ends where it meets a record already going.
    {
        auto looped = store->newPrivateContext();
        ManagedObject* first = looped->insertNewObject(QStringLiteral("Part"));
        ManagedObject* second = looped->insertNewObject(QStringLiteral("Part"));
        ManagedObject* third = looped->insertNewObject(QStringLiteral("Part"));
        second->setToOne(Part::kParent, first);
        third->setToOne(Part::kParent, second);
        first->setToOne(Part::kParent, third);
        ASSERT_FALSE(looped->save().has_value());
        Part::hookRuns = 0;
        looped->deleteObject(second);
        EXPECT_EQ(Part::hookRuns, 3);
        EXPECT_TRUE(first->isDeleted() && second->isDeleted() && third->isDeleted());
        ASSERT_FALSE(looped->save().has_value());
    }
    EXPECT_EQ(rowCount(fixture.path(), QStringLiteral("Part")), 0);
}

TEST(Context, AFailedSaveWritesNothingAndKeepsTheChanges) {
    StoreFixture fixture;
    auto store = fixture.open();
    {
        Error error;
        auto connection = store::Connection::open(fixture.path(), &error);
        ASSERT_TRUE(connection);
        ASSERT_TRUE(connection->execute(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE INSERT ON \"Note\" BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    }
    Context& context = store->mainContext();
    insertDoc(context, 1);
    context.insertNewObject(QStringLiteral("Note"));
    const auto error = context.save();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, QStringLiteral("Store"));
    EXPECT_TRUE(error->description.contains(QStringLiteral("refused")));
    EXPECT_TRUE(context.hasChanges());
    EXPECT_EQ(store->newPrivateContext()->count(docs()), 0);  // the Doc insert was rolled back too
    EXPECT_EQ(context.count(docs()), 1);
}

// What waits for a save (the removal of a deleted record's file) runs only once a save succeeded: a refused save
// keeps it for the next one, and a context that goes unsaved drops it.
TEST(Context, WorkAfterASaveWaitsForOneThatSucceeds) {
    StoreFixture fixture;
    auto store = fixture.open();
    auto refuse = [&](const char* sql) {
        Error error;
        auto connection = store::Connection::open(fixture.path(), &error);
        return connection && connection->execute(QString::fromLatin1(sql));
    };
    Context& context = store->mainContext();
    std::vector<int> ran;
    context.runAfterSave([&] { ran.push_back(1); });
    ASSERT_FALSE(context.save().has_value());  // nothing to write is a success as well
    EXPECT_EQ(ran, std::vector<int>{1});

    ASSERT_TRUE(refuse("CREATE TRIGGER refuse BEFORE INSERT ON \"Note\" BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    context.insertNewObject(QStringLiteral("Note"));
    context.runAfterSave([&] { ran.push_back(2); });
    context.runAfterSave([&] { ran.push_back(3); });
    ASSERT_TRUE(context.save().has_value());
    EXPECT_EQ(ran, std::vector<int>{1});
    ASSERT_TRUE(refuse("DROP TRIGGER refuse"));
    ASSERT_FALSE(context.save().has_value());
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    ASSERT_FALSE(context.save().has_value());
    EXPECT_EQ(ran.size(), 3u);

    {
        auto unsaved = store->newPrivateContext();
        unsaved->insertNewObject(QStringLiteral("Note"));
        unsaved->runAfterSave([&] { ran.push_back(4); });
    }
    EXPECT_EQ(ran.size(), 3u);
}

TEST(Store, AFileThatIsNotAStoreIsReportedAndLeftAlone) {
    StoreFixture fixture;
    const QByteArray garbage = QByteArray("this is not a database, but someone's file\n").repeated(200);
    {
        QFile file(fixture.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    Error error;
    auto store = store::Store::open(fixture.path(), testModel(), &error);
    EXPECT_FALSE(store);
    EXPECT_EQ(error.code, store::Store::kNotADatabase);
    QFile file(fixture.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
}

// Saves on the GUI thread leave the checkpoint (and starting the log over after it) to a pool thread, which flushes
// the disk; the log still reaches the database file and starts over when only the GUI thread writes.
TEST(Store, TheGuiThreadsSavesAreCheckpointedInTheBackground) {
    StoreFixture fixture;
    auto store = fixture.open();
    Context& context = store->mainContext();
    insertDoc(context, 0);
    ASSERT_FALSE(context.save().has_value());
    const quint32 generation = logGeneration(fixture.path());
    // About one page per record: well past the length at which the log is copied.
    const QString title(3000, QLatin1Char('x'));
    constexpr int kRounds = 6;
    constexpr int kPerRound = 300;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 1; i <= kPerRound; ++i) {
            insertDoc(context, round * kPerRound + i, title);
        }
        ASSERT_FALSE(context.save().has_value());
    }
    // The last save leaves the log short of the length that asks for a copy only by chance; one more that is
    // long enough on its own makes sure the last rounds are asked for.
    for (int i = 1; i <= 1100; ++i) {
        insertDoc(context, kRounds * kPerRound + i, title);
    }
    ASSERT_FALSE(context.save().has_value());
    const qint64 total = 1 + kRounds * kPerRound + 1100;
    EXPECT_TRUE(testsupport::spinUntil([&] { return docsInDatabaseFile(fixture.path()) == total; }))
        << docsInDatabaseFile(fixture.path());
    EXPECT_TRUE(testsupport::spinUntil([&] { return logGeneration(fixture.path()) != generation; }));
    EXPECT_EQ(context.count(docs()), total);
}

TEST(Store, AnOlderLayoutMigratesAndKeepsItsRowsAndANewerOneIsRefused) {
    StoreFixture fixture;
    {
        auto old = fixture.open(1);
        ASSERT_TRUE(old);
        insertDoc(old->mainContext(), 42, QStringLiteral("kept"));
        ASSERT_FALSE(old->mainContext().save().has_value());
    }
    const QStringList before = indexesOf(fixture.path(), QStringLiteral("Doc"));
    EXPECT_TRUE(before.contains(QStringLiteral("Doc_folder")));
    {
        auto migrated = fixture.open(2);
        ASSERT_TRUE(migrated);
        auto found = migrated->mainContext().execute(docs());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found.front()->value(Doc::kTitle).toString(), QStringLiteral("kept"));
        EXPECT_EQ(found.front()->value(Doc::kSize).toLongLong(), 0);
        found.front()->setValue(Doc::kSize, 12);
        ASSERT_FALSE(migrated->mainContext().save().has_value());
    }
    // The compound index that begins with the folder replaces the folder's own one; the rest stay.
    QStringList expected = before;
    expected.removeAll(QStringLiteral("Doc_folder"));
    expected << QStringLiteral("Doc_folder_cmsID");
    expected.sort();
    EXPECT_EQ(indexesOf(fixture.path(), QStringLiteral("Doc")), expected);
    Error error;
    EXPECT_FALSE(store::Store::open(fixture.path(), testModel(1), &error));
    EXPECT_EQ(error.code, store::Store::kNewerVersion);
}

TEST(Context, ParallelFindOrCreateUnderALockLeavesOneRecordPerId) {
    StoreFixture fixture;
    auto store = fixture.open();
    std::mutex findOrCreateLock;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            auto context = store->newPrivateContext();
            for (int i = 0; i < 500; ++i) {
                const qint64 id = (i * 7 + t * 13) % 100;
                std::lock_guard lock(findOrCreateLock);
                auto found = context->execute(docs().where(Predicate::equal(QStringLiteral("cmsID"), id)).limit(1));
                if (found.empty()) {
                    insertDoc(*context, id);
                    ASSERT_FALSE(context->save().has_value());
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    testsupport::drainMainQueue();
    EXPECT_EQ(store->mainContext().count(docs()), 100);
}

TEST(Context, ObserversSeeOldAndNewValuesAlsoThroughAToOnePath) {
    StoreFixture fixture;
    auto store = fixture.open();
    Context& context = store->mainContext();
    Doc* doc = insertDoc(context, 1);
    ManagedObject* cover = insert(context, "Cover", "url", QStringLiteral("a.png"));
    ASSERT_FALSE(context.save().has_value());

    auto owner = std::make_unique<QObject>();
    std::vector<std::pair<QVariant, QVariant>> seen;
    context.observe(doc, QStringLiteral("cover.url"), owner.get(),
                    [&](const QVariant& before, const QVariant& after) { seen.emplace_back(before, after); });
    doc->setToOne(Doc::kCover, cover);
    cover->setValue(0, QStringLiteral("b.png"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].first.isValid());
    EXPECT_EQ(seen[0].second.toString(), QStringLiteral("a.png"));
    EXPECT_EQ(seen[1].second.toString(), QStringLiteral("b.png"));

    // A save from another context reaches the observer through the merge.
    ASSERT_FALSE(context.save().has_value());
    {
        auto worker = store->newPrivateContext();
        worker->existingObject(cover->objectID())->setValue(0, QStringLiteral("c.png"));
        ASSERT_FALSE(worker->save().has_value());
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].first.toString(), QStringLiteral("b.png"));
    EXPECT_EQ(seen[2].second.toString(), QStringLiteral("c.png"));

    owner.reset();
    cover->setValue(0, QStringLiteral("d.png"));
    EXPECT_EQ(seen.size(), 3u);
}

// Private contexts hand their connections on to later ones: a connection must come back reading nothing, or the
// next context would look at the file as it was when the last one stopped stepping a query.
TEST(Context, ALaterPrivateContextSeesEveryCommitAlsoAfterAnUnfinishedQuery) {
    StoreFixture fixture;
    auto store = fixture.open();
    ASSERT_TRUE(store);
    for (int round = 0; round < 3; ++round) {
        const store::ObjectID known = insertDoc(store->mainContext(), 100 + round)->objectID();
        ASSERT_FALSE(store->mainContext().save());
        {
            auto worker = store->newPrivateContext();
            // A lookup by id reads one row and leaves its statement there.
            ASSERT_TRUE(worker->existing<ManagedObject>(known));
        }
        insertDoc(store->mainContext(), 200 + round);
        ASSERT_FALSE(store->mainContext().save());
        std::size_t seen = 0;
        std::thread other([&] { seen = store->newPrivateContext()->execute(docs()).size(); });
        other.join();
        EXPECT_EQ(seen, std::size_t(2 * (round + 1))) << "round " << round;
    }
}

// A prefetch reads the same members as one read per record, for links and for relations kept in a column, with the
// context's unsaved links, moves and deletions applied; members read before stay as they were.
TEST(Context, PrefetchedMembersAreThoseOneReadPerRecordFinds) {
    StoreFixture fixture;
    auto store = fixture.open();
    Context& main = store->mainContext();
    std::vector<Doc*> records;
    std::vector<ManagedObject*> tags;
    for (int i = 0; i < 4; ++i) {
        records.push_back(insertDoc(main, i + 1));
        tags.push_back(insert(main, "Tag", "name", QStringLiteral("T%1").arg(i)));
    }
    for (size_t i = 0; i < records.size(); ++i) {
        for (size_t t = 0; t <= i; ++t) {
            records[i]->addToMany(Doc::kTags, tags[t]);
        }
        ManagedObject* note = insert(main, "Note", "text", QStringLiteral("N%1").arg(i));
        note->setToOne(0, records[i]);
    }
    ASSERT_FALSE(main.save().has_value());

    // Each edit goes through the other side, so that the documents' own members are still unread.
    auto first = [](Context& context, const char* entity, const char* key, const QString& value) {
        return context
            .execute(FetchRequest(QString::fromLatin1(entity)).where(Predicate::equal(QString::fromLatin1(key), value)))
            .front();
    };
    const std::function<void(Context&)> unedited = [](Context&) {};
    const std::function<void(Context&)> edited = [&first](Context& context) {
        ManagedObject* last = first(context, "Doc", "title", QStringLiteral("Doc 4"));
        first(context, "Tag", "name", QStringLiteral("T0"))->removeToMany(0, last);
        context.deleteObject(first(context, "Note", "text", QStringLiteral("N1")));
        first(context, "Note", "text", QStringLiteral("N2"))->setToOne(0, last);
    };
    // The sorted member keys of every document, read one by one or after a prefetch.
    auto members = [&store](const QString& relation, const std::function<void(Context&)>& edit, bool prefetch) {
        auto context = store->newPrivateContext();
        edit(*context);
        const std::vector<ManagedObject*> all = context->execute(docs().sortedBy(QStringLiteral("cmsID")));
        const int index = all.front()->entity().relationIndex(relation);
        all.front()->toMany(index);
        if (prefetch) {
            context->prefetchToMany(all, relation);
        }
        std::vector<QList<qint64>> found;
        for (ManagedObject* doc : all) {
            QList<qint64>& keys = found.emplace_back();
            for (ManagedObject* member : doc->toMany(index)) {
                keys << member->objectID().key;
            }
            std::sort(keys.begin(), keys.end());
        }
        return found;
    };
    for (const QString& relation : {QStringLiteral("tags"), QStringLiteral("notes")}) {
        for (const auto& edit : {unedited, edited}) {
            SCOPED_TRACE(relation.toStdString());
            EXPECT_EQ(members(relation, edit, true), members(relation, edit, false));
        }
    }
    EXPECT_EQ(members(QStringLiteral("tags"), edited, true)[3].size(), 3);
    EXPECT_EQ(members(QStringLiteral("notes"), edited, true)[3].size(), 2);
    EXPECT_TRUE(members(QStringLiteral("notes"), edited, true)[1].isEmpty());
}

TEST(Context, AFetchGivesTheSameRecordsInTheSameOrderWhateverTheContextHoldsAlready) {
    StoreFixture fixture;
    auto store = fixture.open();
    // Enough records that a context holding them reads a list's keys before its rows; titles with equal keys, case
    // and accent variants, numbers and nils; folders with equal and nil names, and records in no folder.
    constexpr int kDocs = 600;
    {
        auto context = store->newPrivateContext();
        std::vector<ManagedObject*> folders;
        for (const QString& name :
             {QStringLiteral("Beta"), QStringLiteral("alpha"), QString(), QStringLiteral("Beta")}) {
            folders.push_back(insert(*context, "Folder", "name", name));
        }
        const QStringList titles = {QStringLiteral("Äpfel"),    QStringLiteral("apfel"),   QStringLiteral("Apfel"),
                                    QStringLiteral("Blatt 10"), QStringLiteral("Blatt 2"), QString(),
                                    QStringLiteral("zebra"),    QStringLiteral("Zebra")};
        for (int i = 1; i <= kDocs; ++i) {
            Doc* doc = insertDoc(*context, i, titles[i % titles.size()]);
            doc->setValue(Doc::kFavorite, i % 3 == 0);
            if (i % 5 != 0) {
                doc->setToOne(Doc::kFolder, folders[size_t(i % 4)]);
            }
            ManagedObject* note = insert(*context, "Note", "text", QStringLiteral("N%1").arg(i));
            note->setToOne(0, doc);
        }
        ASSERT_FALSE(context->save().has_value());
    }
    using Localized = store::SortDescriptor::Comparison;
    const std::vector<std::pair<const char*, FetchRequest>> requests = {
        {"localized title", docs().sortedBy(QStringLiteral("title"), true, Localized::Localized)},
        {"localized title, descending", docs().sortedBy(QStringLiteral("title"), false, Localized::Localized)},
        {"title by code points, then flag",
         docs().sortedBy(QStringLiteral("title")).sortedBy(QStringLiteral("favorite"), false)},
        {"folder name through the to-one, then cmsID descending",
         docs().sortedBy(QStringLiteral("folder.name")).sortedBy(QStringLiteral("cmsID"), false)},
        {"flag alone, equal keys", docs().sortedBy(QStringLiteral("favorite"))},
        {"favourites by folder name descending", docs()
                                                     .where(Predicate::equal(QStringLiteral("favorite"), true))
                                                     .sortedBy(QStringLiteral("folder.name"), false)},
        {"unsorted", docs().where(Predicate::isNotNull(QStringLiteral("title")))},
    };
    // What the context holds before the fetch: nothing, every record loaded, or some loaded, some only known by
    // their key (reached through a relation) and the rest not at all.
    const std::vector<std::pair<const char*, std::function<void(Context&)>>> holdings = {
        {"nothing", [](Context&) {}},
        {"every record", [](Context& context) { context.execute(docs()); }},
        {"some loaded, some known, some not",
         [](Context& context) {
             context.execute(
                 docs().where(Predicate::compare(QStringLiteral("cmsID"), store::Comparison::LessOrEqual, 400)));
             for (ManagedObject* note : context.execute(FetchRequest(QStringLiteral("Note")))) {
                 if (note->value(0).toString().size() % 2 == 0) {
                     note->toOne(0);
                 }
             }
         }},
    };
    // The same unsaved edits in every context: a changed title, a deleted record.
    const auto edit = [](Context& context) {
        auto byID = [&context](qint64 id) {
            return context.fetchFirst<Doc>(docs().where(Predicate::equal(QStringLiteral("cmsID"), id)));
        };
        byID(7)->setValue(Doc::kTitle, QStringLiteral("Apfelbaum"));
        context.deleteObject(byID(11));
    };
    for (const bool edited : {false, true}) {
        for (const auto& [requestName, request] : requests) {
            auto fresh = store->newPrivateContext();
            if (edited) {
                edit(*fresh);
            }
            std::vector<std::pair<qint64, QString>> expected;
            for (ManagedObject* doc : fresh->execute(request)) {
                expected.emplace_back(doc->value(Doc::kCmsID).toLongLong(), doc->value(Doc::kTitle).toString());
            }
            ASSERT_GT(expected.size(), 100U) << requestName;
            for (const auto& [holdingName, hold] : holdings) {
                SCOPED_TRACE(std::string(requestName) + " / " + holdingName + (edited ? " / edited" : ""));
                auto context = store->newPrivateContext();
                hold(*context);
                if (edited) {
                    edit(*context);
                }
                std::vector<std::pair<qint64, QString>> found;
                for (ManagedObject* doc : context->execute(request)) {
                    found.emplace_back(doc->value(Doc::kCmsID).toLongLong(), doc->value(Doc::kTitle).toString());
                }
                EXPECT_EQ(found, expected);
            }
        }
    }
}

TEST(Context, RecordsDeletedElsewhereLeaveTheContextAndTheOthersKeepTheirObjects) {
    StoreFixture fixture;
    auto store = fixture.open();
    std::vector<store::ObjectID> ids;
    {
        auto context = store->newPrivateContext();
        for (int i = 1; i <= 4096; ++i) {
            ids.push_back(insertDoc(*context, i)->objectID());
        }
        ASSERT_FALSE(context->save().has_value());
    }
    // Every 64th record: keys that lie far apart by the same step, as records of one list seldom do.
    Context& main = store->mainContext();
    std::vector<std::pair<store::ObjectID, ManagedObject*>> held;
    for (size_t i = 0; i < ids.size(); i += 64) {
        held.emplace_back(ids[i], main.existingObject(ids[i]));
        ASSERT_NE(held.back().second, nullptr);
    }
    {
        auto context = store->newPrivateContext();
        for (size_t h = 0; h < held.size(); h += 3) {
            context->deleteObject(context->existingObject(held[h].first));
        }
        ASSERT_FALSE(context->save().has_value());
    }
    for (size_t h = 0; h < held.size(); ++h) {
        SCOPED_TRACE(h);
        EXPECT_TRUE(held[h].second->isDeleted() == (h % 3 == 0));
        EXPECT_EQ(main.existingObject(held[h].first), h % 3 == 0 ? nullptr : held[h].second);
    }
    // The others are still found by a fetch as the very same objects.
    for (ManagedObject* doc : main.execute(docs().where(Predicate::in(QStringLiteral("cmsID"), {1, 65, 129, 193})))) {
        const auto known = std::find_if(held.begin(), held.end(), [doc](const auto& h) { return h.second == doc; });
        EXPECT_NE(known, held.end()) << doc->value(Doc::kCmsID).toLongLong();
    }
}

namespace {

// Every to-many relation of every record of the test model, as the member keys `context` shows.
QStringList everyList(Context& context) {
    QStringList lists;
    for (const char* entity : {"Doc", "Folder", "Tag"}) {
        for (ManagedObject* object : context.execute(FetchRequest(QString::fromLatin1(entity)))) {
            for (size_t r = 0; r < object->entity().relations.size(); ++r) {
                if (!object->entity().relations[r].toMany) {
                    continue;
                }
                QList<qint64> keys;
                for (ManagedObject* member : object->toMany(int(r))) {
                    keys << member->objectID().key;
                }
                std::sort(keys.begin(), keys.end());
                QStringList shown;
                for (qint64 key : keys) {
                    shown << QString::number(key);
                }
                lists << QStringLiteral("%1 %2.%3: %4")
                             .arg(QString::fromLatin1(entity))
                             .arg(object->objectID().key)
                             .arg(object->entity().relations[r].name, shown.join(u' '));
            }
        }
    }
    return lists;
}

}  // namespace

// The main context's loaded member lists follow the saves of other contexts that link, unlink, move, insert and
// delete records: after each, they show what a context that reads them afresh shows, and a local edit after such a
// save builds on the saved members.
TEST(Context, LoadedListsFollowOtherContextsSaves) {
    StoreFixture fixture;
    auto store = fixture.open();
    Context& main = store->mainContext();
    {
        ManagedObject* a = insert(main, "Folder", "name", QStringLiteral("A"));
        ManagedObject* b = insert(main, "Folder", "name", QStringLiteral("B"));
        a->addToMany(1, b);
        ManagedObject* t = insert(main, "Tag", "name", QStringLiteral("T"));
        for (int i = 1; i <= 40; ++i) {  // past the size where a list keeps a hash set
            Doc* doc = insertDoc(main, i);
            doc->setToOne(Doc::kFolder, i % 2 ? a : b);
            if (i % 3) {
                doc->addToMany(Doc::kTags, t);
            }
            ManagedObject* note = insert(main, "Note", "text", QStringLiteral("n%1").arg(i));
            note->setToOne(0, doc);
        }
        ASSERT_FALSE(main.save().has_value());
    }
    const auto named = [](Context& context, const char* entity, const char* key, const QVariant& value) {
        const auto found = context.execute(
            FetchRequest(QString::fromLatin1(entity)).where(Predicate::equal(QString::fromLatin1(key), value)));
        return found.empty() ? nullptr : found.front();
    };
    struct Step {
        const char* what;
        std::function<void(Context&)> change;
    };
    const Step steps[] = {
        {"move a doc to the other folder",
         [&](Context& c) { named(c, "Doc", "cmsID", 1)->setToOne(Doc::kFolder, named(c, "Folder", "name", "B")); }},
        {"unlink and link tags",
         [&](Context& c) {
             ManagedObject* tag = named(c, "Tag", "name", "T");
             named(c, "Doc", "cmsID", 2)->removeToMany(Doc::kTags, tag);
             named(c, "Doc", "cmsID", 3)->addToMany(Doc::kTags, tag);
         }},
        {"insert a doc into a folder with a tag",
         [&](Context& c) {
             Doc* doc = insertDoc(c, 41);
             doc->setToOne(Doc::kFolder, named(c, "Folder", "name", "A"));
             doc->addToMany(Doc::kTags, named(c, "Tag", "name", "T"));
         }},
        {"delete docs whose notes go with them",
         [&](Context& c) {
             for (int id = 4; id <= 12; ++id) {
                 c.deleteObject(named(c, "Doc", "cmsID", id));
             }
         }},
        {"delete a note", [&](Context& c) { c.deleteObject(named(c, "Note", "text", "n20")); }},
        {"delete a folder whose docs let go of it",
         [&](Context& c) { c.deleteObject(named(c, "Folder", "name", "B")); }},
        {"delete the tag", [&](Context& c) { c.deleteObject(named(c, "Tag", "name", "T")); }},
    };
    ASSERT_FALSE(everyList(main).isEmpty());  // every list is loaded before the first save
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        auto worker = store->newPrivateContext();
        step.change(*worker);
        ASSERT_FALSE(worker->save().has_value());
        testsupport::drainMainQueue();
        auto reader = store->newPrivateContext();
        EXPECT_EQ(everyList(main), everyList(*reader));
    }

    // A save makes the folder's list stale; the local move that follows adds to the saved members.
    ManagedObject* folder = named(main, "Folder", "name", "A");
    ASSERT_EQ(folder->toMany(0).size(), 16u);
    auto worker = store->newPrivateContext();
    insertDoc(*worker, 42)->setToOne(Doc::kFolder, named(*worker, "Folder", "name", "A"));
    ASSERT_FALSE(worker->save().has_value());
    testsupport::drainMainQueue();
    insertDoc(main, 43)->setToOne(Doc::kFolder, folder);
    named(main, "Doc", "cmsID", 13)->setToOne(Doc::kFolder, nullptr);
    QList<qint64> members = cmsIDs(folder->toMany(0));
    EXPECT_EQ(members.size(), 17);
    EXPECT_TRUE(members.contains(42) && members.contains(43) && !members.contains(13));
}
