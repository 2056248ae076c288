/*
 * Checks predicate compilation and evaluation against a small fixed database: SetUp writes the
 * model's tables straight through a Connection and fills them with hand-made rows, including the
 * hidden title sort key and the join tables. One table of cases, each an entity, a predicate,
 * optional sort descriptors and a limit with the keys expected in order, is run through
 * compileSelect as SQL, through its negation as the exact complement, and through in-memory
 * evaluation and sorting of records loaded by a Store. Further tests check that values are bound
 * and never written into the SQL, that two queries use indexes rather than scans, and how
 * predicates describe themselves.
 */
#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Predicate.h"
#include "platform/store/Sqlite.h"
#include "platform/store/Store.h"
#include "platform/store/TextFolding.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace {

using store::AttributeType;
using store::Comparison;
using store::Predicate;
using store::SortDescriptor;

// Entity indexes, in the order makeModel declares them.
enum EntityIndex { kFolder, kDoc, kCover, kTag, kUser, kState };

// Indexed by EntityIndex; names the fetch request in the in-memory test.
const char* const kEntityNames[] = {"Folder", "Doc", "Cover", "Tag", "User", "State"};

// optional defaults to true; sortKey sets localizedSortKey, which gives the attribute a hidden
// "<name>__sortkey" column, as insertRow fills for title, the only such attribute here.
store::Attribute attribute(const char* name, AttributeType type, bool optional = true, bool sortKey = false) {
    store::Attribute result;
    result.name = QString::fromLatin1(name);
    result.type = type;
    result.optional = optional;
    result.localizedSortKey = sortKey;
    return result;
}

store::Relation relation(const char* name, const char* destination, bool toMany, const char* inverse) {
    store::Relation result;
    result.name = QString::fromLatin1(name);
    result.destination = QString::fromLatin1(destination);
    result.toMany = toMany;
    // inverse names the relation on the destination entity that pairs with this one.
    result.inverse = QString::fromLatin1(inverse);
    return result;
}

store::EntityDescription entity(const char* name, std::vector<store::Attribute> attributes,
                                std::vector<store::Relation> relations) {
    store::EntityDescription result;
    result.name = QString::fromLatin1(name);
    result.attributes = std::move(attributes);
    result.relations = std::move(relations);
    return result;
}

// Every kind of relation the store lays out: to-one with a to-many inverse (Doc.folder), a one-to-one
// whose column lives on the other side (Doc.cover), many-to-many (Doc.tags) and a self many-to-many
// (Tag.subtags / Tag.supertags).
store::Model makeModel() {
    store::Model model;
    model.addEntity(entity("Folder",
                           {attribute("name", AttributeType::Text), attribute("position", AttributeType::Integer)},
                           {relation("docs", "Doc", true, "folder")}));
    model.addEntity(
        entity("Doc",
               {attribute("title", AttributeType::Text, true, true), attribute("pages", AttributeType::Integer),
                attribute("score", AttributeType::Double), attribute("publishStart", AttributeType::Date),
                attribute("publishEnd", AttributeType::Date), attribute("archived", AttributeType::Flag, false)},
               {relation("folder", "Folder", false, "docs"), relation("cover", "Cover", false, "doc"),
                relation("tags", "Tag", true, "docs"), relation("states", "State", true, "doc")}));
    model.addEntity(
        entity("Cover", {attribute("path", AttributeType::Text)}, {relation("doc", "Doc", false, "cover")}));
    model.addEntity(entity("Tag", {attribute("name", AttributeType::Text)},
                           {relation("docs", "Doc", true, "tags"), relation("subtags", "Tag", true, "supertags"),
                            relation("supertags", "Tag", true, "subtags")}));
    model.addEntity(
        entity("User", {attribute("name", AttributeType::Text)}, {relation("states", "State", true, "user")}));
    model.addEntity(entity(
        "State", {attribute("favorite", AttributeType::Flag, false), attribute("lastOpened", AttributeType::Date)},
        {relation("user", "User", false, "states"), relation("doc", "Doc", false, "states")}));
    // finish returns an error text for an inconsistent model; a failure is only reported, and the
    // model is returned anyway.
    const auto problem = model.finish();
    EXPECT_FALSE(problem.has_value()) << qPrintable(problem.value_or(QString()));
    return model;
}

QDateTime utc(int year, int month, int day) {
    // Every date is noon UTC, so the descriptions below print T12:00:00.000Z.
    return QDateTime(QDate(year, month, day), QTime(12, 0), Qt::UTC);
}

const QDateTime kNow = utc(2025, 6, 1);
const QDateTime kOlder = utc(2023, 1, 1);
const QDateTime kPast = utc(2024, 1, 1);
const QDateTime kFuture = utc(2026, 1, 1);
// An invalid QVariant, used for NULL in rows and for nil in predicates and value lists.
const QVariant kNil;

// record wraps the ID in a QVariant for predicates that compare values; id gives the bare ObjectID
// for contains and selfIn.
QVariant record(EntityIndex entityIndex, qint64 key) {
    return QVariant::fromValue(store::ObjectID{entityIndex, key});
}
store::ObjectID id(EntityIndex entityIndex, qint64 key) {
    return {entityIndex, key};
}

// The fixture rows. Doc titles mix case, accents and digits; Doc.pages, Folder.position and the dates
// have nulls; Doc 4, 6 and 7 have no folder; State 6 has no doc and State 7 no user.
struct Row {
    const char* table;
    QStringList columns;
    QVariantList values;
};

std::vector<Row> fixtureRows() {
    // Z_PK holds the key and folder the Doc's to-one key; Cover rows carry a doc column, since the
    // one-to-one lives on Cover's side.
    const QStringList docColumns{"Z_PK", "title", "pages", "score", "publishStart", "publishEnd", "archived", "folder"};
    const QStringList stateColumns{"Z_PK", "favorite", "lastOpened", "user", "doc"};
    return {
        {"Folder", {"Z_PK", "name", "position"}, {1, "Inbox", 1}},
        {"Folder", {"Z_PK", "name", "position"}, {2, "Archiv", kNil}},
        {"Doc", docColumns, {1, "Doc 2", 10, 1.5, kPast, kNil, 0, 1}},
        {"Doc", docColumns, {2, "doc 10", kNil, kNil, kNil, kNil, 1, 1}},
        {"Doc", docColumns, {3, "Müller Bericht", 3, 3.0, kFuture, kNil, 0, 2}},
        {"Doc", docColumns, {4, "Doc 1", 0, 2.5, kOlder, kPast, 0, kNil}},
        {"Doc", docColumns, {5, kNil, 7, kNil, kNil, kFuture, 1, 2}},
        {"Doc", docColumns, {6, "Äpfel 5", 10, 3, kPast, kFuture, 0, kNil}},
        {"Doc", docColumns, {7, "doc 2", 5, kNil, kNil, kPast, 0, kNil}},
        {"Cover", {"Z_PK", "path", "doc"}, {1, "a.png", 1}},
        {"Cover", {"Z_PK", "path", "doc"}, {2, "b.png", 3}},
        {"Cover", {"Z_PK", "path", "doc"}, {3, "c.png", kNil}},
        {"Tag", {"Z_PK", "name"}, {1, "rot"}},
        {"Tag", {"Z_PK", "name"}, {2, "blau"}},
        {"Tag", {"Z_PK", "name"}, {3, "grün"}},
        // Doc.tags: Doc 1 {rot, blau}, Doc 2 {blau}, Doc 6 {grün}.
        {"Z_Doc_tags", {"Z_OWNER", "Z_PARTNER"}, {1, 1}},
        {"Z_Doc_tags", {"Z_OWNER", "Z_PARTNER"}, {1, 2}},
        {"Z_Doc_tags", {"Z_OWNER", "Z_PARTNER"}, {2, 2}},
        {"Z_Doc_tags", {"Z_OWNER", "Z_PARTNER"}, {6, 3}},
        // Tag.subtags: rot {blau, grün}, blau {grün}.
        {"Z_Tag_subtags", {"Z_OWNER", "Z_PARTNER"}, {1, 2}},
        {"Z_Tag_subtags", {"Z_OWNER", "Z_PARTNER"}, {1, 3}},
        {"Z_Tag_subtags", {"Z_OWNER", "Z_PARTNER"}, {2, 3}},
        {"User", {"Z_PK", "name"}, {1, "ann"}},
        {"User", {"Z_PK", "name"}, {2, "bob"}},
        {"State", stateColumns, {1, 1, kPast, 1, 1}},
        {"State", stateColumns, {2, 0, kNil, 1, 2}},
        {"State", stateColumns, {3, 0, kFuture, 1, 3}},
        {"State", stateColumns, {4, 1, kNil, 2, 1}},
        {"State", stateColumns, {5, 0, kNil, 1, 4}},
        {"State", stateColumns, {6, 0, kNil, 1, kNil}},
        {"State", stateColumns, {7, 1, kNil, kNil, 6}},
    };
}

// Builds an INSERT with quoted identifiers and one placeholder per value; returns false when
// prepare or run fails.
bool insertRow(store::Connection& db, const Row& row) {
    QStringList columns;
    QStringList placeholders;
    QVariantList values = row.values;
    for (const QString& column : row.columns) {
        columns << store::quoted(column);
        placeholders << QStringLiteral("?");
    }
    // The hidden sort key column holds what the store writes for a title.
    const qsizetype title = row.columns.indexOf(QStringLiteral("title"));
    if (title >= 0) {
        columns << store::quoted(QStringLiteral("title__sortkey"));
        placeholders << QStringLiteral("?");
        const QVariant text = row.values[title];
        // A nil title gets a nil key, so the two title orders treat it the same way.
        values << (text.isValid() ? QVariant(store::localizedSortKey(text.toString())) : QVariant());
    }
    store::Statement statement = db.prepare(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(store::quoted(QString::fromLatin1(row.table)), columns.join(u", "), placeholders.join(u", ")));
    if (!statement.isValid()) {
        return false;
    }
    statement.bindAll(values);
    return statement.run();
}

struct Case {
    const char* name;
    EntityIndex entity;
    Predicate predicate;
    // Sorted keys first when sort is empty, as the SQL returns them.
    std::vector<qint64> expected;  // keys in result order: ascending keys unless sorted
    std::vector<SortDescriptor> sort = {};
    // 0 means no limit.
    int limit = 0;
};

SortDescriptor by(const char* keyPath, bool ascending = true,
                  SortDescriptor::Comparison comparison = SortDescriptor::Comparison::Default) {
    return {QString::fromLatin1(keyPath), ascending, comparison};
}

SortDescriptor localized(const char* keyPath, bool ascending = true) {
    return by(keyPath, ascending, SortDescriptor::Comparison::Localized);
}

// Doc 1 (start past, end nil) is in, Doc 3 (start future) and Doc 4 (end past) are out; with both
// ends open Doc 2 counts too, giving {1, 2, 5, 6}.
Predicate window() {
    return (Predicate::isNull("publishStart") || Predicate::compare("publishStart", Comparison::LessOrEqual, kNow)) &&
           (Predicate::isNull("publishEnd") || Predicate::compare("publishEnd", Comparison::GreaterOrEqual, kNow));
}

// Inclusive range minus skip: numbers(0, 40, 10) holds 40 values, so NOT IN leaves only pages 10,
// Docs 1 and 6; nil Doc 2 stays out.
QVariantList numbers(int from, int to, int skip = -1) {
    QVariantList list;
    for (int n = from; n <= to; ++n) {
        if (n != skip) {
            list << n;
        }
    }
    return list;
}

// Keys 1..count; a count of 100 runs well past the seven Docs.
std::vector<store::ObjectID> docIDs(int count) {
    std::vector<store::ObjectID> ids;
    for (int key = 1; key <= count; ++key) {
        ids.push_back(id(kDoc, key));
    }
    return ids;
}

// 41 texts: 40 fillers, then title last.
QVariantList titlesWith(const QString& title) {
    QVariantList list;
    for (int n = 0; n < 40; ++n) {
        list << QStringLiteral("Title %1").arg(n);
    }
    list << title;
    return list;
}

const std::vector<Case>& cases() {
    using P = Predicate;
    // Doc pages the cases read: 1:10, 2:nil, 3:3, 4:0, 5:7, 6:10, 7:5; notEqual(pages, 10) keeps
    // nil Doc 2 while Less 7 drops it, and !Less 7 brings it back with 1, 5 and 6.
    const auto cmp = &Predicate::compare;
    // Sort example "two descriptors": pages ascending puts nil Doc 2 first, then 0 (4), 3 (3), 5
    // (7) and 7 (5), and the tie at 10 is broken by localized title descending, "Doc 2" (1) before
    // "Äpfel 5" (6). Localized order expects "doc 2" before "doc 10", while code point order puts
    // "doc 10" first.
    static const std::vector<Case> table = {
        // Equality and order on attributes.
        {"text equality is exact", kDoc, P::equal("title", "Doc 2"), {1}},
        {"text equality keeps case", kDoc, P::equal("title", "doc 2"), {7}},
        {"text order by code point", kDoc, cmp("title", Comparison::Less, "Doc 2"), {4}},
        {"integer equality", kDoc, P::equal("pages", 10), {1, 6}},
        {"integer given as text", kDoc, P::equal("pages", "10"), {1, 6}},
        {"not equal includes nil", kDoc, P::notEqual("pages", 10), {2, 3, 4, 5, 7}},
        {"less excludes nil", kDoc, cmp("pages", Comparison::Less, 7), {3, 4, 7}},
        {"integer against a double", kDoc, cmp("pages", Comparison::Less, 6.5), {3, 4, 7}},
        {"greater or equal", kDoc, cmp("pages", Comparison::GreaterOrEqual, 7), {1, 5, 6}},
        {"double equal to an integer", kDoc, P::equal("score", 3), {3, 6}},
        {"double order", kDoc, cmp("score", Comparison::Greater, 2), {3, 4, 6}},
        {"flag true", kDoc, P::equal("archived", true), {2, 5}},
        {"flag false", kDoc, P::equal("archived", false), {1, 3, 4, 6, 7}},
        {"date order", kDoc, cmp("publishStart", Comparison::LessOrEqual, kNow), {1, 4, 6}},
        {"date after", kDoc, cmp("publishStart", Comparison::Greater, kNow), {3}},
        // Nil.
        {"is nil", kDoc, P::isNull("pages"), {2}},
        {"is not nil", kDoc, P::isNotNull("pages"), {1, 3, 4, 5, 6, 7}},
        {"order against nil is false", kDoc, cmp("pages", Comparison::Greater, kNil), {}},
        {"window with open ends", kDoc, window(), {1, 2, 5, 6}},
        // To-one key paths.
        {"attribute behind a to-one", kDoc, P::equal("folder.name", "Inbox"), {1, 2}},
        {"nil hop reads as nil", kDoc, P::isNull("folder.position"), {3, 4, 5, 6, 7}},
        {"not equal behind a nil hop", kDoc, P::notEqual("folder.position", 1), {3, 4, 5, 6, 7}},
        {"to-one equals a record", kDoc, P::equal("folder", record(kFolder, 2)), {3, 5}},
        {"to-one is nil", kDoc, P::isNull("folder"), {4, 6, 7}},
        {"to-one not equal", kDoc, P::notEqual("folder", record(kFolder, 1)), {3, 4, 5, 6, 7}},
        {"one-to-one from the side without the column", kDoc, P::equal("cover", record(kCover, 1)), {1}},
        {"one-to-one nil", kDoc, P::isNull("cover"), {2, 4, 5, 6, 7}},
        {"attribute behind a one-to-one", kDoc, P::equal("cover.path", "b.png"), {3}},
        {"text behind a to-one", kDoc, P::textContains("folder.name", "ARCH"), {3, 5}},
        // IN and NOT IN.
        {"in ignores nil in the list", kDoc, P::in("pages", {3, 10, kNil}), {1, 3, 6}},
        {"not in skips nil values", kDoc, P::notIn("pages", {3, 10, kNil}), {4, 5, 7}},
        {"in an empty list", kDoc, P::in("pages", {}), {}},
        {"not in an empty list", kDoc, P::notIn("pages", {}), {1, 3, 4, 5, 6, 7}},
        {"to-one in records", kDoc, P::in("folder", {record(kFolder, 1)}), {1, 2}},
        {"to-one not in records", kDoc, P::notIn("folder", {record(kFolder, 1)}), {3, 5}},
        {"in a long list", kDoc, P::in("pages", numbers(100, 140) << 3), {3}},
        {"not in a long list", kDoc, P::notIn("pages", numbers(0, 40, 10)), {1, 6}},
        {"in a long list of texts", kDoc, P::in("title", titlesWith("Doc 1")), {4}},
        {"self in", kDoc, P::selfIn({id(kDoc, 2), id(kDoc, 5), id(kTag, 1)}), {2, 5}},
        {"self in nothing", kDoc, P::selfIn({}), {}},
        {"self in a long list", kDoc, P::selfIn(docIDs(100)), {1, 2, 3, 4, 5, 6, 7}},
        // To-many relations.
        {"many-to-many contains", kDoc, P::contains("tags", id(kTag, 2)), {1, 2}},
        {"any member", kDoc, P::any("tags", P::equal("name", "grün")), {6}},
        {"no member", kDoc, P::none("tags", P::equal("name", "grün")), {1, 2, 3, 4, 5, 7}},
        {"count zero", kDoc, P::count("tags", Comparison::Equal, 0), {3, 4, 5, 7}},
        {"count at least two", kDoc, P::count("tags", Comparison::GreaterOrEqual, 2), {1}},
        {"any member through a to-one", kDoc, P::any("states", P::equal("user.name", "bob")), {1}},
        {"nested any", kDoc, P::any("tags", P::any("supertags", P::equal("name", "rot"))), {1, 2, 6}},
        {"self many-to-many count", kTag, P::count("supertags.@count", Comparison::Equal, 0), {1}},
        {"self many-to-many contains", kTag, P::contains("subtags", id(kTag, 3)), {1, 2}},
        {"self many-to-many any", kTag, P::any("supertags", P::equal("name", "blau")), {3}},
        {"any with a count inside", kTag, P::any("subtags", P::count("subtags", Comparison::Equal, 0)), {1, 2}},
        {"other side of many-to-many", kTag, P::contains("docs", id(kDoc, 1)), {1, 2}},
        {"not contains", kDoc, !P::contains("tags", id(kTag, 2)), {3, 4, 5, 6, 7}},
        {"contains and not in", kDoc, P::contains("tags", id(kTag, 2)) && P::notIn("pages", {QVariant(99)}), {1}},
        {"contains or a record", kDoc, P::contains("tags", id(kTag, 2)) || P::selfIn({id(kDoc, 4)}), {1, 2, 4}},
        {"not contains behind a to-one", kState, !P::contains("doc.tags", id(kTag, 3)), {1, 2, 3, 4, 5, 6}},
        {"to-many with to-one inverse", kFolder, P::any("docs", P::equal("cover.path", "b.png")), {2}},
        {"none with nil inside", kFolder, P::none("docs", P::isNull("pages")), {2}},
        {"count of a to-many column", kFolder, P::count("docs", Comparison::Greater, 2), {}},
        // Text containment.
        {"folded containment", kDoc, P::textContains("title", "muller"), {3}},
        {"folded needle", kDoc, P::textContains("title", "MÜLL"), {3}},
        {"raw containment keeps accents", kDoc, P::textContains("title", "muller", false), {}},
        {"raw containment keeps case", kDoc, P::textContains("title", "Doc", false), {1, 4}},
        {"folded containment ignores case", kDoc, P::textContains("title", "doc"), {1, 2, 4, 7}},
        {"empty needle matches every text", kDoc, P::textContains("title", ""), {1, 2, 3, 4, 6, 7}},
        // Logic.
        {"not over a null comparison", kDoc, !cmp("pages", Comparison::Less, 7), {1, 2, 5, 6}},
        {"not over not equal", kDoc, !P::notEqual("pages", 10), {1, 6}},
        {"not over containment", kDoc, !P::textContains("title", "doc"), {3, 5, 6}},
        {"not over in", kDoc, !P::in("pages", {3, 10}), {2, 4, 5, 7}},
        {"not over not in", kDoc, !P::notIn("pages", {3, 10}), {1, 2, 3, 6}},
        {"not over a nil hop", kDoc, !cmp("folder.position", Comparison::Less, 5), {3, 4, 5, 6, 7}},
        {"and or not",
         kDoc,
         (cmp("pages", Comparison::Less, 7) || P::equal("archived", true)) && !P::isNull("folder"),
         {2, 3, 5}},
        {"true", kDoc, P::truePredicate(), {1, 2, 3, 4, 5, 6, 7}},
        {"false", kDoc, P::falsePredicate(), {}},
        {"empty all of", kDoc, P::allOf({}), {1, 2, 3, 4, 5, 6, 7}},
        {"empty any of", kDoc, P::anyOf({}), {}},
        // The shelf: a user's states whose document is published and tagged.
        {"shelf",
         kState,
         P::equal("user", record(kUser, 1)) && P::contains("doc.tags", id(kTag, 2)) &&
             cmp("doc.publishStart", Comparison::LessOrEqual, kNow),
         {1}},
        {"two hops through a one-to-one", kState, P::equal("doc.cover.path", "a.png"), {1, 4}},
        {"two hops through to-ones", kState, P::equal("doc.folder.name", "Archiv"), {3}},
        {"not over two hops", kState, !P::equal("doc.folder.name", "Archiv"), {1, 2, 4, 5, 6, 7}},
        {"contains behind a to-one", kState, P::contains("doc.tags", id(kTag, 3)), {7}},
        {"count behind a nil hop is zero", kState, P::count("doc.tags", Comparison::Equal, 0), {3, 5, 6}},
        {"any behind a to-one", kState, P::any("doc.tags", P::equal("name", "rot")), {1, 4}},
        {"none behind a to-one", kState, P::none("doc.tags", P::equal("name", "rot")), {2, 3, 5, 6, 7}},
        {"count back through the inverse",
         kState,
         P::count("user.states", Comparison::GreaterOrEqual, 5),
         {1, 2, 3, 5, 6}},
        {"flag and nil date", kState, P::equal("favorite", true) && P::isNull("lastOpened"), {4, 7}},
        {"nil one-to-one behind a to-one", kState, P::isNull("doc.cover"), {2, 5, 6, 7}},
        {"one-to-one from the column side", kCover, P::isNull("doc"), {3}},
        {"to-one behind a one-to-one", kCover, P::equal("doc.folder", record(kFolder, 2)), {2}},
        // Sorting.
        {"localized ascending, nil first", kDoc, P::truePredicate(), {5, 6, 4, 1, 7, 2, 3}, {localized("title")}},
        {"localized descending, nil last",
         kDoc,
         P::truePredicate(),
         {3, 2, 1, 7, 4, 6, 5},
         {localized("title", false)}},
        {"code point order", kDoc, P::truePredicate(), {5, 4, 1, 3, 2, 7, 6}, {by("title")}},
        {"two descriptors", kDoc, P::truePredicate(), {2, 4, 3, 7, 5, 1, 6}, {by("pages"), localized("title", false)}},
        {"descending puts nil last", kDoc, P::truePredicate(), {1, 6, 5, 7, 3, 4, 2}, {by("pages", false)}},
        {"across a to-one", kDoc, P::truePredicate(), {4, 6, 7, 3, 5, 1, 2}, {by("folder.name")}},
        {"across a to-one with a limit", kDoc, P::truePredicate(), {1, 2, 3}, {by("folder.name", false)}, 3},
        {"across a one-to-one", kDoc, P::truePredicate(), {3, 1, 2, 4, 5, 6, 7}, {by("cover.path", false)}},
        {"by a to-one itself", kDoc, P::truePredicate(), {4, 6, 7, 1, 2, 3, 5}, {by("folder")}},
        {"filtered and limited", kDoc, P::equal("archived", false), {3, 1}, {by("publishStart", false)}, 2},
        {"shared join for filter and sort",
         kDoc,
         P::notEqual("folder.name", "Inbox"),
         {4, 6, 7, 3, 5},
         {by("folder.name")}},
        {"localized across a to-one",
         kState,
         P::equal("user", record(kUser, 1)),
         {6, 5, 1, 2, 3},
         {localized("doc.title")}},
        {"nil integer first", kFolder, P::truePredicate(), {2, 1}, {by("position")}},
        {"from the column side of a one-to-one", kCover, P::truePredicate(), {3, 2, 1}, {by("doc.pages")}},
    };
    // Built once and shared by every test of the fixture.
    return table;
}

// Labels a case with its predicate's description for SCOPED_TRACE.
std::string trace(const Case& testCase) {
    return std::string(testCase.name) + ": " + testCase.predicate.description().toStdString();
}

class PredicateTest : public ::testing::Test {
protected:
    // A fresh temporary directory and database for each test; the fixture goes in straight through
    // a Connection, not through a Store.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_model = makeModel();
        m_path = m_dir.filePath(QStringLiteral("Database.sqlite"));
        Error error;
        m_db = store::Connection::open(m_path, &error);
        ASSERT_TRUE(m_db) << qPrintable(error.description);
        for (const QString& statement : m_model.createStatements()) {
            ASSERT_TRUE(m_db->execute(statement)) << qPrintable(statement);
        }
        for (const Row& row : fixtureRows()) {
            // The first value is Z_PK for entity rows and Z_OWNER for join rows, enough to tell a
            // failing row apart.
            ASSERT_TRUE(insertRow(*m_db, row)) << row.table << " " << qPrintable(row.values.front().toString());
        }
    }

    std::vector<qint64> selectKeys(EntityIndex entityIndex, const Predicate& predicate,
                                   const std::vector<SortDescriptor>& sort = {}, int limit = 0,
                                   QString* sql = nullptr) {
        // Selects only the root table's key; t0 is the alias compileSelect gives the root entity,
        // as the query plans below show.
        const store::CompiledQuery query =
            store::compileSelect(m_model, entityIndex, QStringLiteral("t0.\"Z_PK\""), &predicate, sort, limit);
        // The SQL is handed out only for failure messages.
        if (sql) {
            *sql = query.sql;
        }
        store::Statement statement = m_db->prepare(query.sql);
        EXPECT_TRUE(statement.isValid()) << qPrintable(query.sql) << "\n"
                                         << qPrintable(m_db->lastError(0, QStringLiteral("prepare")).description);
        // A failed prepare yields no keys, so the case also fails its comparison.
        if (!statement.isValid()) {
            return {};
        }
        statement.bindAll(query.bindings);
        std::vector<qint64> keys;
        while (statement.step()) {
            keys.push_back(statement.integer(0));
        }
        return keys;
    }

    // The full set for the complement test, which compares it with sorted keys, so it must come in
    // ascending key order.
    std::vector<qint64> allKeys(EntityIndex entityIndex) { return selectKeys(entityIndex, Predicate::truePredicate()); }

    QTemporaryDir m_dir;
    store::Model m_model;
    QString m_path;
    std::unique_ptr<store::Connection> m_db;
};

// Keeps the order of all and drops every key found in removed.
std::vector<qint64> without(const std::vector<qint64>& all, const std::vector<qint64>& removed) {
    std::vector<qint64> rest;
    std::copy_if(all.begin(), all.end(), std::back_inserter(rest),
                 [&](qint64 key) { return std::find(removed.begin(), removed.end(), key) == removed.end(); });
    return rest;
}

TEST_F(PredicateTest, SqlSelectsTheExpectedRecordsInOrder) {
    for (const Case& testCase : cases()) {
        SCOPED_TRACE(trace(testCase));
        QString sql;
        EXPECT_EQ(selectKeys(testCase.entity, testCase.predicate, testCase.sort, testCase.limit, &sql),
                  testCase.expected)
            << qPrintable(sql);
    }
}

// NOT must be the exact complement: SQL's unknowns never leak out of a leaf.
TEST_F(PredicateTest, SqlNegationIsTheComplement) {
    for (const Case& testCase : cases()) {
        // The negation is selected without sort or limit, so a truncated expected list has no
        // complement to compare against.
        if (testCase.limit > 0) {
            continue;
        }
        SCOPED_TRACE(trace(testCase));
        std::vector<qint64> expected = testCase.expected;
        // Sorted because the negation is selected without sort descriptors.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(selectKeys(testCase.entity, !testCase.predicate), without(allKeys(testCase.entity), expected));
    }
}

TEST_F(PredicateTest, BindsValuesAndNeverWritesThemIntoTheSql) {
    // A quote, a statement separator and a comment marker, which must stay plain bound text.
    const QString hostile = QStringLiteral("x' OR 1=1; DROP TABLE \"Doc\"; --");
    const Predicate predicate = Predicate::equal("title", hostile) || Predicate::textContains("folder.name", hostile) ||
                                Predicate::in("title", {hostile, QStringLiteral("Doc 2")});
    const store::CompiledQuery query =
        store::compileSelect(m_model, kDoc, QStringLiteral("t0.\"Z_PK\""), &predicate, {}, 5);
    EXPECT_FALSE(query.sql.contains(QStringLiteral("DROP")));
    EXPECT_FALSE(query.sql.contains(QStringLiteral("Doc 2")));
    // Five: one for equal, one for textContains, two for the IN list and the limit last.
    EXPECT_EQ(query.bindings.size(), 5);
    EXPECT_EQ(query.bindings.last(), QVariant(5));
    // Only Doc 1, titled "Doc 2", matches through IN, and the table still has its seven rows.
    EXPECT_EQ(selectKeys(kDoc, predicate), std::vector<qint64>{1});
    EXPECT_EQ(allKeys(kDoc).size(), 7u);
}

// The shelf query must stay index lookups however many rows there are: no full scan of any table.
TEST_F(PredicateTest, ShelfQueryUsesIndexes) {
    const Predicate shelf = Predicate::equal("user", record(kUser, 1)) &&
                            Predicate::contains("doc.tags", id(kTag, 2)) &&
                            Predicate::compare("doc.publishStart", Comparison::LessOrEqual, kNow);
    const store::CompiledQuery query =
        store::compileSelect(m_model, kState, QStringLiteral("t0.\"Z_PK\""), &shelf, {localized("doc.title")}, 0);
    // Each EXPLAIN QUERY PLAN row carries its step text in column 3.
    store::Statement plan = m_db->prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + query.sql);
    ASSERT_TRUE(plan.isValid());
    plan.bindAll(query.bindings);
    QStringList steps;
    while (plan.step()) {
        steps << plan.text(3);
    }
    const QString text = steps.join(u'\n');
    EXPECT_TRUE(text.contains(QStringLiteral("SEARCH t0 USING INDEX"))) << qPrintable(text);
    // Any full walk of a table shows up as a SCAN step.
    EXPECT_FALSE(text.contains(QStringLiteral("SCAN"))) << qPrintable(text);
}

// The members of one list, as the import looks them up after every category: index lookups, however many rows the
// table has, not a visit of every row.
TEST_F(PredicateTest, MembersOfAListAreFoundThroughTheLinkIndex) {
    for (const Predicate& members :
         {Predicate::contains("tags", id(kTag, 2)),
          Predicate::contains("tags", id(kTag, 2)) && Predicate::notIn("pages", {QVariant(1), QVariant(2)})}) {
        const store::CompiledQuery query =
            store::compileSelect(m_model, kDoc, QStringLiteral("t0.\"Z_PK\""), &members, {}, 0);
        store::Statement plan = m_db->prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + query.sql);
        ASSERT_TRUE(plan.isValid());
        plan.bindAll(query.bindings);
        QStringList steps;
        while (plan.step()) {
            steps << plan.text(3);
        }
        const QString text = steps.join(u'\n');
        EXPECT_FALSE(text.contains(QStringLiteral("SCAN"))) << qPrintable(text);
    }
}

TEST_F(PredicateTest, DescribesPredicatesForLogs) {
    struct Description {
        Predicate predicate;
        const char* text;
    };
    // With a model a record shows as <Entity key>, and dates print as ISO UTC with milliseconds.
    const std::vector<Description> table = {
        {Predicate::compare("doc.publishStart", Comparison::LessOrEqual, kNow),
         "doc.publishStart <= 2025-06-01T12:00:00.000Z"},
        {Predicate::any("folderRelations", Predicate::equal("folder", record(kFolder, 3))),
         "ANY folderRelations.(folder == <Folder 3>)"},
        {Predicate::none("tags", Predicate::equal("name", "rot")), "NONE tags.(name == \"rot\")"},
        {Predicate::isNull("pages") && Predicate::notEqual("archived", true), "(pages == nil AND archived != true)"},
        {!(Predicate::isNull("pages") || Predicate::falsePredicate()), "NOT (pages == nil OR FALSEPREDICATE)"},
        {!Predicate::truePredicate(), "NOT (TRUEPREDICATE)"},
        {Predicate::count("supertags.@count", Comparison::Equal, 0), "supertags.@count == 0"},
        {Predicate::textContains("title", "muller"), "title CONTAINS[cd] \"muller\""},
        {Predicate::notIn("pages", {3, kNil}), "pages NOT IN {3, nil}"},
        {Predicate::selfIn({id(kDoc, 2)}), "SELF IN {<Doc 2>}"},
        {Predicate::contains("doc.tags", id(kTag, 2)), "doc.tags CONTAINS <Tag 2>"},
    };
    for (const Description& entry : table) {
        EXPECT_EQ(entry.predicate.description(m_model), QString::fromUtf8(entry.text));
    }
    // Without a model at hand a record still shows its entity and key.
    EXPECT_EQ(Predicate::equal("folder", record(kFolder, 3)).description(), QStringLiteral("folder == <#0 3>"));
}

// The in-memory reading on records of a context, against the SQL answers of the same table of cases.
TEST_F(PredicateTest, InMemoryEvaluationAndOrderAgreeWithSql) {
    // The direct connection is closed before a Store opens the same file.
    m_db.reset();
    Error error;
    const std::unique_ptr<store::Store> opened = store::Store::open(m_path, m_model, &error);
    ASSERT_TRUE(opened) << qPrintable(error.description);
    store::Context& context = opened->mainContext();
    for (const Case& testCase : cases()) {
        SCOPED_TRACE(trace(testCase));
        // Every record of the case's entity is loaded into the main context; an empty set would
        // prove nothing.
        const auto records = context.execute(store::FetchRequest(QString::fromLatin1(kEntityNames[testCase.entity])));
        ASSERT_FALSE(records.empty());
        std::vector<store::ManagedObject*> matched;
        std::vector<store::ManagedObject*> unmatched;
        for (store::ManagedObject* object : records) {
            (testCase.predicate.evaluate(*object) ? matched : unmatched).push_back(object);
            // In memory each record satisfies exactly one of the predicate and its negation, nil
            // included.
            EXPECT_NE(testCase.predicate.evaluate(*object), (!testCase.predicate).evaluate(*object));
        }
        std::vector<store::ManagedObject*> compared = matched;
        // Two sorting paths, a comparator from compareBySortDescriptors and sortBySortDescriptors,
        // must each give the SQL order.
        std::sort(compared.begin(), compared.end(), [&](store::ManagedObject* a, store::ManagedObject* b) {
            return store::compareBySortDescriptors(*a, *b, testCase.sort) < 0;
        });
        std::vector<store::ManagedObject*> keyed = matched;
        store::sortBySortDescriptors(keyed, testCase.sort);
        // The limit is applied after sorting, as in the SQL.
        if (testCase.limit > 0 && int(compared.size()) > testCase.limit) {
            compared.resize(size_t(testCase.limit));
            keyed.resize(size_t(testCase.limit));
        }
        std::vector<qint64> comparedKeys;
        std::vector<qint64> sortedKeys;
        for (size_t i = 0; i < compared.size(); ++i) {
            comparedKeys.push_back(compared[i]->objectID().key);
            sortedKeys.push_back(keyed[i]->objectID().key);
        }
        EXPECT_EQ(comparedKeys, testCase.expected);
        EXPECT_EQ(sortedKeys, testCase.expected);
        // Every rejected record must be absent from the expected keys.
        for (store::ManagedObject* object : unmatched) {
            EXPECT_EQ(std::count(testCase.expected.begin(), testCase.expected.end(), object->objectID().key), 0)
                << object->objectID().key;
        }
    }
}

}  // namespace
