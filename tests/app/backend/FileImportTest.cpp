#include "QVRedlining/QVRedliningObjectManager.h"
#include "app/backend/DataImporter.h"
#include "app/backend/FileImporter.h"
#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileSorting.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Imprint.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/Thumbnail.h"
#include "platform/core/PropertyList.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"
#include "platform/store/Sqlite.h"
#include "tests/app/backend/ImportTestWorld.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace importtest {
namespace {

using Ids = std::vector<qint64>;

json items(const Ids& ids, bool highlight = false) {
    json list = json::array();
    for (qint64 id : ids) {
        json item = documentItem(id);
        item["is_highlight"] = highlight;
        list.push_back(item);
    }
    return list;
}

json answerFor(const Ids& ids, bool highlight, const json& extra = json::object()) {
    const json listed = items(ids, highlight);
    return fileList(std::vector<json>(listed.begin(), listed.end()), extra);
}

class FileImportTest : public ImportTestWorld {
protected:
    bool insert(const json& answer, qint64 categoryID) {
        return onWorker([&] { return DataImporter::insertFilesWithJSON(answer, categoryID); });
    }

    // The documents of the category, or the highlights for -1.
    Ids listed(qint64 categoryID) { return categoryID == kHighlights ? highlightIDs() : categoryFileIDs(categoryID); }

    Ids present(const Ids& candidates) {
        Ids found;
        for (qint64 id : candidates) {
            if (file(id)) {
                found.push_back(id);
            }
        }
        return found;
    }

    int count(const QString& entity, const std::optional<store::Predicate>& predicate = {}) {
        store::FetchRequest request(entity);
        request.predicate = predicate;
        return mainContext().count(request);
    }
};

// ---- complete lists and lists of changes ----------------------------------------------------------------

struct FileListKindCase {
    const char* name;
    const char* stamp;  // the stamp the request sent
    json extra;         // change keys of the second answer
    Ids remaining;
    Ids listedAfter;
};

std::ostream& operator<<(std::ostream& out, const FileListKindCase& c) {
    return out << c.name;
}

class FileImportListKinds : public FileImportTest,
                            public ::testing::WithParamInterface<std::tuple<FileListKindCase, qint64>> {};

// Documents 41, 42 and 43 arrive in a complete list; the second answer lists only 41.
TEST_P(FileImportListKinds, RemovalsFollowTheKindOfList) {
    const auto& [kind, listID] = GetParam();
    const bool highlights = listID == kHighlights;
    if (!highlights) {
        category(listID);
    }
    ASSERT_TRUE(insert(answerFor({41, 42, 43}, highlights), listID));
    ASSERT_EQ(listed(listID), (Ids{41, 42, 43}));

    setStamp(listID, QString::fromLatin1(kind.stamp));
    ASSERT_TRUE(insert(answerFor({41}, highlights, kind.extra), listID));

    EXPECT_EQ(present({41, 42, 43}), kind.remaining);
    EXPECT_EQ(listed(listID), kind.listedAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileImportListKinds,
    ::testing::Combine(
        ::testing::Values(FileListKindCase{"complete", "5", json::object(), {41}, {41}},
                          FileListKindCase{"changes", "5", {{"remove", {"42"}}, {"delete", {"43"}}}, {41, 42}, {41}},
                          FileListKindCase{
                              "changesWithoutStamp", "0", {{"remove", {"42"}}, {"delete", {"43"}}}, {41}, {41}},
                          FileListKindCase{"deleteWithoutRemove", "5", {{"delete", {"43"}}}, {41}, {41}},
                          FileListKindCase{"removeWithoutDelete", "5", {{"remove", {"42"}}}, {41, 42, 43}, {41, 43}},
                          FileListKindCase{"emptyChanges",
                                           "5",
                                           {{"remove", json::array()}, {"delete", json::array()}},
                                           {41, 42, 43},
                                           {41, 42, 43}}),
        ::testing::Values(qint64(7), kHighlights)),
    [](const auto& tested) {
        return std::string(std::get<0>(tested.param).name) +
               (std::get<1>(tested.param) == kHighlights ? "Highlights" : "Category");
    });

// ---- what a list may drop --------------------------------------------------------------------------------

TEST_F(FileImportTest, RowsWithoutServerIdSurviveTheMirror) {
    FileCategory* seven = category(7);
    File* local = mainContext().insert<File>();
    local->setTitle(QStringLiteral("made on the device"));
    local->setHighlight(true);
    local->addLocalesObject(m_locale);
    local->addUsersObject(m_user);
    local->addCategoriesObject(seven);
    ASSERT_FALSE(mainContext().save());

    ASSERT_TRUE(insert(answerFor({41}, true), 7));
    ASSERT_TRUE(insert(answerFor({41}, true), kHighlights));

    EXPECT_EQ(local->categories(), std::vector<FileCategory*>{seven});
    EXPECT_TRUE(local->highlight());
    EXPECT_FALSE(local->isDeleted());
}

struct ElsewhereCase {
    const char* name;
    qint64 listID;
    json finalAnswer;
    Ids categoriesAfter;
    bool highlightAfter;
};

std::ostream& operator<<(std::ostream& out, const ElsewhereCase& c) {
    return out << c.name;
}

class FileImportListedElsewhere : public FileImportTest, public ::testing::WithParamInterface<ElsewhereCase> {};

// Document 42 lies in categories 7 and 8 and is a highlight; one of those lists lets it go.
TEST_P(FileImportListedElsewhere, TheDocumentIsOnlyUnlinked) {
    const ElsewhereCase& c = GetParam();
    category(7);
    category(8);
    ASSERT_TRUE(insert(answerFor({41, 42}, true), 7));
    ASSERT_TRUE(insert(answerFor({42}, true), 8));
    setStamp(c.listID, QStringLiteral("5"));

    ASSERT_TRUE(insert(c.finalAnswer, c.listID));

    File* document = file(42);
    ASSERT_TRUE(document);
    std::vector<qint64> categories;
    for (const FileCategory* member : document->categories()) {
        categories.push_back(*member->cmsID());
    }
    std::sort(categories.begin(), categories.end());
    EXPECT_EQ(categories, c.categoriesAfter);
    EXPECT_EQ(document->highlight(), c.highlightAfter);
    EXPECT_FALSE(document->fileStateForUser(m_user, &mainContext())->pretendDeletion());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileImportListedElsewhere,
    ::testing::Values(ElsewhereCase{"completeCategory", 7, answerFor({41}, true), {8}, true},
                      ElsewhereCase{"completeHighlights", kHighlights, answerFor({41}, true), {7, 8}, false},
                      ElsewhereCase{"deletedFromCategory",
                                    7,
                                    answerFor({41}, true, {{"remove", json::array()}, {"delete", {"42"}}}),
                                    {8},
                                    true}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(FileImportTest, ADocumentThatNoListShowsIsDeletedWithItsRecords) {
    category(7);
    ASSERT_TRUE(insert(answerFor({41, 42}, false), 7));
    ASSERT_EQ(count(Resource::entityName()), 2);

    ASSERT_TRUE(insert(answerFor({41}, false), 7));

    EXPECT_EQ(present({41, 42}), Ids{41});
    EXPECT_EQ(count(Resource::entityName()), 1);
    EXPECT_EQ(count(FileState::entityName()), 1);
}

// ---- server ids ------------------------------------------------------------------------------------------

// Ids beyond 32 bits stay apart; a text that is no whole number within range names no document.
TEST_F(FileImportTest, DocumentIdsAreReadWhole) {
    constexpr qint64 kFirst = 3000000000;
    constexpr qint64 kSecond = 4000000000;
    category(7);
    json answer = fileList({documentItem(kFirst), documentItem(kSecond)});
    for (const char* id : {"77abc", "abc", " 41", "99999999999999999999"}) {
        json item = documentItem(41);
        item["id"] = id;
        answer["items"].push_back(item);
    }

    ASSERT_TRUE(insert(answer, 7));

    EXPECT_EQ(count(File::entityName()), 2);
    EXPECT_EQ(categoryFileIDs(7), (Ids{kFirst, kSecond}));
    ASSERT_TRUE(file(kFirst) && file(kSecond));
    EXPECT_EQ(file(kFirst)->title(), QStringLiteral("Document 3000000000"));
    EXPECT_EQ(file(kSecond)->title(), QStringLiteral("Document 4000000000"));
}

// A removal or deletion that names no whole id within range leaves every document alone, also the one that its
// leading digits or a clamped value would name.
TEST_F(FileImportTest, ChangeListsIgnoreIdsThatAreNoWholeNumber) {
    constexpr qint64 kLargest = std::numeric_limits<qint64>::max();
    category(7);
    json largest = documentItem(41);
    largest["id"] = std::to_string(kLargest);
    const json complete = fileList({documentItem(41), documentItem(42), largest});
    ASSERT_TRUE(insert(complete, 7));
    setStamp(7, QStringLiteral("5"));

    const json changes =
        fileList({}, {{"remove", {"41abc", "99999999999999999999"}},
                      {"delete", json::parse(R"(["42.0", "9223372036854775808", 18446744073709551615, 42.5])")}});
    ASSERT_TRUE(insert(changes, 7));

    EXPECT_EQ(present({41, 42, kLargest}), (Ids{41, 42, kLargest}));
    EXPECT_EQ(categoryFileIDs(7), (Ids{41, 42, kLargest}));
}

// ---- two users on the device ----------------------------------------------------------------------------

class FileImportTwoUsers : public FileImportTest {
protected:
    void SetUp() override {
        FileImportTest::SetUp();
        m_ben = becomeUser(QStringLiteral("ben"), 2);
        category(7);
        ASSERT_TRUE(insert(answerFor({42, 43}, false), 7));
        m_user = becomeUser(QStringLiteral("anna"), 1);
        category(7);
        ASSERT_TRUE(insert(answerFor({41, 42}, false), 7));
        setStamp(7, QStringLiteral("5"));
    }

    FileState* stateOf(User* user, qint64 id) { return file(id)->fileStateForUser(user, &mainContext()); }

    User* m_ben = nullptr;
};

TEST_F(FileImportTwoUsers, ACompleteListTakesOnlyTheCurrentUserAway) {
    // What anna made of 42: a drawing and a link-basket item. The server's withdrawal takes them along.
    const QString drawings =
        QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(QStringLiteral("42_anna"));
    ASSERT_TRUE(propertylist::writeFile(drawings, QVariantMap{{QStringLiteral("1"), QStringLiteral("stroke")}}));
    ASSERT_NE(ShareFile::createShareFileWithFile(file(42), {}, {}), nullptr);
    ASSERT_FALSE(mainContext().save().has_value());

    ASSERT_TRUE(insert(answerFor({41}, false), 7));

    ASSERT_TRUE(file(42));
    EXPECT_EQ(file(42)->users(), std::vector<User*>{m_ben});
    EXPECT_TRUE(stateOf(m_user, 42)->pretendDeletion());
    EXPECT_FALSE(stateOf(m_ben, 42)->pretendDeletion());
    EXPECT_FALSE(QFileInfo::exists(drawings));
    EXPECT_TRUE(file(42)->shareFiles().empty());
    // Only the other user holds 43: the current user's list has no say about it.
    ASSERT_TRUE(file(43));
    EXPECT_EQ(categoryFileIDs(7), (Ids{41, 43}));
}

// The server deletes a document that both users hold in one list, each with a drawing and a basket item (with its
// own drawing) made of it. The current user's list of changes takes it from the device for both of them: nothing of
// it is left for the other user's shelf or automatic sync to find, and the other user's own list of changes later
// brings nothing back.
struct ServerDeletionCase {
    const char* name;
    qint64 listID;
    qint64 document;  // held by both users in that list only
    Ids listedAfter;
};

std::ostream& operator<<(std::ostream& out, const ServerDeletionCase& c) {
    return out << c.name;
}

class FileImportServerDeletion : public FileImportTwoUsers, public ::testing::WithParamInterface<ServerDeletionCase> {
protected:
    // The drawing file of `drawingId`, written; its path.
    static QString drawing(const QString& drawingId) {
        const QString path = QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(drawingId);
        EXPECT_TRUE(propertylist::writeFile(path, QVariantMap{{QStringLiteral("1"), QStringLiteral("stroke")}}));
        return path;
    }

    // A drawing of the current user on the document and a basket item of it with a drawing of its own; the paths of
    // both drawing files.
    std::vector<QString> drawOn(qint64 id, const QString& user) {
        const QString salt = QStringLiteral("s%1").arg(user.left(5));
        ShareFile* item = ShareFile::createShareFileWithFile(file(id), {1}, {});
        EXPECT_NE(item, nullptr);
        if (item) {
            item->setRedliningSalt(salt);
        }
        EXPECT_FALSE(mainContext().save().has_value());
        return {drawing(QStringLiteral("%1_%2").arg(id).arg(user)),
                drawing(QStringLiteral("%1_%2_%3").arg(salt).arg(id).arg(user))};
    }

    json deletion(const ServerDeletionCase& c) {
        return answerFor({}, c.listID == kHighlights,
                         {{"remove", json::array()}, {"delete", {std::to_string(c.document)}}});
    }
};

TEST_P(FileImportServerDeletion, TakesTheDocumentFromEveryUserWithTheirWork) {
    const ServerDeletionCase& c = GetParam();
    if (c.listID == kHighlights) {
        for (const auto& [name, id] : {std::pair{"ben", 2}, std::pair{"anna", 1}}) {
            m_user = becomeUser(QString::fromLatin1(name), id);
            ASSERT_TRUE(insert(answerFor({c.document}, true), kHighlights));
        }
    }
    std::vector<QString> drawings = drawOn(c.document, QStringLiteral("anna"));
    becomeUser(QStringLiteral("ben"), 2);
    for (const QString& path : drawOn(c.document, QStringLiteral("ben"))) {
        drawings.push_back(path);
    }
    m_user = becomeUser(QStringLiteral("anna"), 1);
    ASSERT_EQ(file(c.document)->users().size(), 2u);
    ASSERT_EQ(count(ShareFile::entityName()), 2);
    setStamp(c.listID, QStringLiteral("5"));

    ASSERT_TRUE(insert(deletion(c), c.listID));

    EXPECT_EQ(file(c.document), nullptr);
    EXPECT_EQ(listed(c.listID), c.listedAfter);
    for (const QString& path : drawings) {
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    }
    EXPECT_EQ(count(ShareFile::entityName()), 0);
    // What each user's shelves and automatic sync look at: no state of either user names the document any more.
    for (User* user : {m_user, m_ben}) {
        EXPECT_EQ(count(FileState::entityName(),
                        store::Predicate::equal(QStringLiteral("user"), QVariant::fromValue(user->objectID())) &&
                            store::Predicate::equal(QStringLiteral("file.cmsID"), c.document)),
                  0);
    }

    // The other user's own list of changes names the document again and finds nothing to bring back.
    m_user = becomeUser(QStringLiteral("ben"), 2);
    setStamp(c.listID, QStringLiteral("5"));
    ASSERT_TRUE(insert(deletion(c), c.listID));
    EXPECT_EQ(file(c.document), nullptr);
    EXPECT_EQ(listed(c.listID), c.listedAfter);
}

INSTANTIATE_TEST_SUITE_P(Lists, FileImportServerDeletion,
                         ::testing::Values(ServerDeletionCase{"category", 7, 42, {41, 43}},
                                           ServerDeletionCase{"highlights", kHighlights, 44, {}}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A category other than 7 still links the document the current user's complete list of 7 left out. The row stays
// while any category links it; the current user keeps access only through a category of this locale that the user
// sees.
struct OtherCategoryCase {
    const char* name;
    qint64 document;  // 41: the current user's alone; 42: both users'
    bool otherLocale;
    bool seenByCurrentUser;
    bool accessKept;
};

std::ostream& operator<<(std::ostream& out, const OtherCategoryCase& c) {
    return out << c.name;
}

class FileImportAccess : public FileImportTwoUsers, public ::testing::WithParamInterface<OtherCategoryCase> {};

TEST_P(FileImportAccess, AccessFollowsTheCategoriesTheCurrentUserSees) {
    const OtherCategoryCase& c = GetParam();
    User* viewer = c.seenByCurrentUser ? m_user : m_ben;
    Locale* locale = c.otherLocale ? Locale::localeWithID(2, viewer) : m_locale;
    FileCategory* nine = FileCategory::fileCategoryWithID(9, locale, viewer);
    nine->setName(QStringLiteral("Category 9"));
    file(c.document)->addCategoriesObject(nine);
    ASSERT_FALSE(mainContext().save());

    ASSERT_TRUE(insert(answerFor({c.document == 41 ? 42 : 41}, false), 7));

    File* document = file(c.document);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->categories(), std::vector<FileCategory*>{nine});
    const std::vector<User*> users = document->users();
    EXPECT_EQ(std::find(users.begin(), users.end(), m_user) != users.end(), c.accessKept);
    EXPECT_EQ(stateOf(m_user, c.document)->pretendDeletion(), !c.accessKept);
    if (c.document == 42) {
        EXPECT_FALSE(stateOf(m_ben, 42)->pretendDeletion());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileImportAccess,
                         ::testing::Values(OtherCategoryCase{"ownCategory", 41, false, true, true},
                                           OtherCategoryCase{"ownCategoryShared", 42, false, true, true},
                                           OtherCategoryCase{"otherUsersCategory", 41, false, false, false},
                                           OtherCategoryCase{"otherUsersCategoryShared", 42, false, false, false},
                                           OtherCategoryCase{"ownCategoryOfOtherLocale", 41, true, true, false},
                                           OtherCategoryCase{"ownCategoryOfOtherLocaleShared", 42, true, true, false}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// ---- updates ------------------------------------------------------------------------------------------------

TEST_F(FileImportTest, AnUnchangedModificationTimeLeavesTheDocumentAsItIs) {
    category(7);
    ASSERT_TRUE(insert(fileList({documentItem(42, kFirstModified, "Old title")}), 7));

    json same = fileList({documentItem(42, kFirstModified, "New title")});
    same["items"][0]["file_size"] = 99;
    same["items"][0]["position"] = 12;
    same["thumbnails"][0] = thumbnailFor(42, "/uploads/thumbs/200/other.png");
    ASSERT_TRUE(insert(same, 7));

    File* document = file(42);
    EXPECT_EQ(document->title(), QStringLiteral("Old title"));
    EXPECT_EQ(document->size(), 1042);
    EXPECT_EQ(document->thumbnail()->fileURL(), QStringLiteral("/uploads/thumbs/200/42.png"));
    // Links and positions follow every list.
    EXPECT_EQ(FileSorting::getSortingWithFile(document, 7, kLocaleID, &mainContext())->position(), 12);

    document->fileStateForUser(m_user, &mainContext())->setRead(true);
    ASSERT_FALSE(mainContext().save());
    json later = same;
    later["items"][0]["time_modified"] = kLaterModified;
    ASSERT_TRUE(insert(later, 7));

    EXPECT_EQ(document->title(), QStringLiteral("New title"));
    EXPECT_EQ(document->size(), 99);
    EXPECT_FALSE(document->fileStateForUser(m_user, &mainContext())->read());
    EXPECT_EQ(document->thumbnail()->fileURL(), QStringLiteral("/uploads/thumbs/200/other.png"));
    EXPECT_EQ(count(Thumbnail::entityName()), 1);
    EXPECT_EQ(count(Resource::entityName()), 1);
}

// Whether a document listed again is mapped again is decided by its modification time alone: the text the stored
// time was read from counts as unchanged, any other time or an unreadable one as changed.
TEST_F(FileImportTest, ADocumentIsMappedAgainWhenItsModificationTimeDiffers) {
    struct Case {
        const char* name;
        json first;
        json second;
        bool mapped;
    };
    const Case cases[] = {
        {"theSameText", kFirstModified, kFirstModified, false},
        {"theSameTextInSummer", "2024-07-04 09:15:00", "2024-07-04 09:15:00", false},
        // Twice on the clock where summer time ends (in the zones that have it).
        {"theSameTextInTheRepeatedHour", "2024-10-27 02:30:00", "2024-10-27 02:30:00", false},
        {"aSecondLater", kFirstModified, "2024-03-04 09:15:01", true},
        {"aSecondEarlier", kFirstModified, "2024-03-04 09:14:59", true},
        {"theSameTimeADayLater", kFirstModified, "2024-03-05 09:15:00", true},
        {"theSameTimeAYearEarlier", kFirstModified, "2023-03-04 09:15:00", true},
        {"anotherFormOfTheSameTime", kFirstModified, "2024-03-04T09:15:00", true},
        {"trailingSpace", kFirstModified, "2024-03-04 09:15:00 ", true},
        {"unreadable", kFirstModified, "soon", true},
        {"aNumber", kFirstModified, 1709543700, true},
        {"none", kFirstModified, nullptr, true},
        {"storedWithoutTime", nullptr, kFirstModified, true},
    };
    qint64 categoryID = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++categoryID;
        category(categoryID);
        const qint64 id = categoryID;
        json first = documentItem(id, kFirstModified, "Old title");
        first["time_modified"] = c.first;
        ASSERT_TRUE(insert(fileList({first}), categoryID));
        json second = documentItem(id, kFirstModified, "New title");
        second["time_modified"] = c.second;
        ASSERT_TRUE(insert(fileList({second}), categoryID));
        ASSERT_NE(file(id), nullptr);
        EXPECT_EQ(file(id)->title(), c.mapped ? QStringLiteral("New title") : QStringLiteral("Old title"));
    }
}

// ---- unchanged lists ------------------------------------------------------------------------------------

// A list of two documents linked to places, one of them a highlight, with their covers and assets.
json placedList() {
    json first = documentItem(41);
    first["beacons"] = {"5", "6"};
    json second = documentItem(42);
    second["beacons"] = {"6"};
    second["is_highlight"] = true;
    return fileList({first, second});
}

std::set<qint64> beaconIDs(File* document) {
    std::set<qint64> ids;
    for (Beacon* beacon : document->beacons()) {
        ids.insert(beacon->cmsID().value_or(-1));
    }
    return ids;
}

class FileImportUnchanged : public FileImportTest {
protected:
    void SetUp() override {
        FileImportTest::SetUp();
        category(7);
        for (qint64 id : {5, 6, 7}) {
            Beacon::createBeaconWithID(id, QStringLiteral("F7826DA6-4FA2-4E98-8024-BC5B71E0893E"), 1, id,
                                       QStringLiteral("Beacon"), &mainContext());
        }
        ASSERT_FALSE(mainContext().save());
        ASSERT_TRUE(insert(placedList(), 7));
        testsupport::drainMainQueue();
    }

    // The change sets that reach the main context while `work` runs: every save of another context arrives
    // there, so none means nothing was written.
    int changeSetsDuring(const std::function<void()>& work) {
        int changeSets = 0;
        QObject receiver;
        QObject::connect(&mainContext(), &store::Context::objectsDidChange, &receiver,
                         [&changeSets](const store::ChangeSet& changes) {
                             if (!changes.isEmpty()) {
                                 ++changeSets;
                             }
                         });
        work();
        testsupport::drainMainQueue();
        return changeSets;
    }
};

TEST_F(FileImportUnchanged, AnUnchangedListWritesNothing) {
    EXPECT_EQ(changeSetsDuring([this] { EXPECT_TRUE(insert(placedList(), 7)); }), 0);
    EXPECT_EQ(listed(7), (Ids{41, 42}));
    EXPECT_EQ(beaconIDs(file(41)), (std::set<qint64>{5, 6}));
    EXPECT_TRUE(file(42)->highlight());
}

// A document in two lists keeps its rows as they are when both lists come again unchanged.
TEST_F(FileImportUnchanged, UnchangedListsOfTwoCategoriesWriteNothing) {
    category(8);
    ASSERT_TRUE(insert(placedList(), 8));
    testsupport::drainMainQueue();
    EXPECT_EQ(changeSetsDuring([this] {
                  EXPECT_TRUE(insert(placedList(), 7));
                  EXPECT_TRUE(insert(placedList(), 8));
              }),
              0);
    EXPECT_EQ(listed(7), (Ids{41, 42}));
    EXPECT_EQ(listed(8), (Ids{41, 42}));
}

// Whatever one field of one document changes is still written, and only that document's rows change.
struct OneChangeCase {
    const char* name;
    std::function<void(json& item)> change;
    std::function<bool(File* document, store::Context& context)> stored;
};

std::ostream& operator<<(std::ostream& out, const OneChangeCase& c) {
    return out << c.name;
}

class FileImportOneChange : public FileImportUnchanged, public ::testing::WithParamInterface<OneChangeCase> {};

TEST_P(FileImportOneChange, IsStored) {
    json answer = placedList();
    GetParam().change(answer["items"][0]);
    EXPECT_EQ(changeSetsDuring([&] { EXPECT_TRUE(insert(answer, 7)); }), 1);
    EXPECT_TRUE(GetParam().stored(file(41), mainContext()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileImportOneChange,
    ::testing::Values(
        OneChangeCase{"newVersion",
                      [](json& item) {
                          item["time_modified"] = kLaterModified;
                          item["title"] = "Second edition";
                      },
                      [](File* document, store::Context&) { return document->title() == "Second edition"; }},
        OneChangeCase{"position", [](json& item) { item["position"] = 49; },
                      [](File* document, store::Context& context) {
                          return FileSorting::getSortingWithFile(document, 7, kLocaleID, &context)->position() == 49;
                      }},
        OneChangeCase{"highlight", [](json& item) { item["is_highlight"] = true; },
                      [](File* document, store::Context&) { return document->highlight(); }},
        OneChangeCase{"placeAdded",
                      [](json& item) {
                          item["beacons"] = {"5", "6", "7"};
                      },
                      [](File* document, store::Context&) {
                          return beaconIDs(document) == std::set<qint64>{5, 6, 7};
                      }},
        OneChangeCase{"placeLeft", [](json& item) { item["beacons"] = {"6"}; },
                      [](File* document, store::Context&) { return beaconIDs(document) == std::set<qint64>{6}; }}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(FileImportTest, AnAnswerWithoutAssetsLeavesTheDocumentWithoutResources) {
    category(7);
    ASSERT_TRUE(insert(answerFor({42}, false), 7));
    ASSERT_EQ(file(42)->resources().size(), 1u);

    json later = answerFor({42}, false);
    later["items"][0]["time_modified"] = kLaterModified;
    later.erase("assets");
    ASSERT_TRUE(insert(later, 7));

    EXPECT_TRUE(file(42)->resources().empty());
    EXPECT_EQ(count(Resource::entityName()), 0);
}

TEST_F(FileImportTest, ADocumentOfTwoCategoriesIsOneRowWithAPositionInEach) {
    category(7);
    category(8);
    json first = answerFor({42}, false);
    first["items"][0]["position"] = "3";
    json second = answerFor({42}, false);
    second["items"][0]["position"] = 9;
    ASSERT_TRUE(insert(first, 7));
    ASSERT_TRUE(insert(second, 8));

    EXPECT_EQ(count(File::entityName()), 1);
    EXPECT_EQ(categoryFileIDs(7), Ids{42});
    EXPECT_EQ(categoryFileIDs(8), Ids{42});
    EXPECT_EQ(FileSorting::getSortingWithFile(file(42), 7, kLocaleID, &mainContext())->position(), 3);
    EXPECT_EQ(FileSorting::getSortingWithFile(file(42), 8, kLocaleID, &mainContext())->position(), 9);
}

// ---- saves ------------------------------------------------------------------------------------------------

struct SaveCase {
    const char* name;
    qint64 moved;  // a stored document whose new version has a new location (0: none)
    int saves;
};

class FileImportSaves : public FileImportTest, public ::testing::WithParamInterface<SaveCase> {};

// Every save of the importer is a commit, and a merge on the main thread; an answer costs one, however many
// documents it lists. A new version that drops a stored copy has to wait for the main thread, which must not
// happen while the import holds the import lock, so that document is saved on its own after the others.
TEST_P(FileImportSaves, AnAnswerIsSavedOnceWhateverItsLength) {
    const SaveCase& c = GetParam();
    category(7);
    if (c.moved != 0) {
        ASSERT_TRUE(insert(answerFor({c.moved}, false), 7));
    }
    Ids ids;
    std::vector<json> listed;
    for (qint64 id = 101; id <= 125; ++id) {
        ids.push_back(id);
        listed.push_back(documentItem(id));
    }
    if (c.moved != 0) {
        json moved = documentItem(c.moved, kLaterModified);
        moved["file_location"] = "/uploads/files/moved.pdf";
        listed.push_back(moved);
        ids.push_back(c.moved);
    }
    int saves = 0;
    QObject::connect(&mainContext(), &store::Context::objectsDidChange, &mainContext(),
                     [&saves](const store::ChangeSet& changes) { saves += changes.local ? 0 : 1; });
    ASSERT_TRUE(insert(fileList(listed), 7));

    EXPECT_EQ(saves, c.saves);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(categoryFileIDs(7), ids);
    EXPECT_EQ(count(FileState::entityName()), int(ids.size()));
    EXPECT_EQ(count(FileSorting::entityName()), int(ids.size()));
    EXPECT_EQ(count(Thumbnail::entityName()), int(ids.size()));
    if (c.moved != 0) {
        EXPECT_EQ(file(c.moved)->fileURL(), QStringLiteral("/uploads/files/moved.pdf"));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, FileImportSaves,
                         ::testing::Values(SaveCase{"new_documents", 0, 1}, SaveCase{"one_moved_document", 42, 2}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// ---- lists without a category, other shapes, refusals ----------------------------------------------------

TEST_F(FileImportTest, AListWithoutCategoryNeverRemovesAnything) {
    category(7);
    ASSERT_TRUE(insert(answerFor({41, 42}, false), 7));
    setStamp(7, QStringLiteral("5"));

    const json search = answerFor({43}, false, {{"remove", {"41"}}, {"delete", {"42"}}});
    ASSERT_TRUE(onWorker([&] { return DataImporter::importFilesWithJSON(search); }));

    EXPECT_EQ(present({41, 42, 43}), (Ids{41, 42, 43}));
    EXPECT_EQ(categoryFileIDs(7), (Ids{41, 42}));
    EXPECT_TRUE(file(43)->categories().empty());
    EXPECT_TRUE(FileSorting::getSortingWithFile(file(43), std::nullopt, kLocaleID, &mainContext()));
}

TEST_F(FileImportTest, HighlightsMayComeUnderTheirOwnKey) {
    ASSERT_TRUE(insert(answerFor({40, 41}, true), kHighlights));

    json answer = answerFor({41, 42}, true);
    answer["highlights"] = answer["items"];
    answer.erase("items");
    ASSERT_TRUE(insert(answer, kHighlights));

    EXPECT_EQ(highlightIDs(), (Ids{41, 42}));
    EXPECT_EQ(present({40}), Ids{});
}

struct FileRefusalCase {
    const char* name;
    json answer;
    qint64 categoryID;
};

std::ostream& operator<<(std::ostream& out, const FileRefusalCase& c) {
    return out << c.name;
}

class FileImportRefusals : public FileImportTest, public ::testing::WithParamInterface<FileRefusalCase> {};

TEST_P(FileImportRefusals, NothingIsWritten) {
    category(7);
    EXPECT_FALSE(insert(GetParam().answer, GetParam().categoryID));
    EXPECT_EQ(count(File::entityName()), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileImportRefusals,
                         ::testing::Values(FileRefusalCase{"notAnObject", json::array({documentItem(42)}), 7},
                                           FileRefusalCase{"itemsNotAList", {{"items", documentItem(42)}}, 7},
                                           FileRefusalCase{"noItems", {{"remove", json::array()}}, 7},
                                           FileRefusalCase{"unknownCategory", answerFor({42}, false), 99}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The worker's save of a list lands but the main context cannot save its side of it: the list counts as not
// imported, so that its request reports the failure and keeps the stamp, and the list is taken once saves work.
TEST_F(FileImportTest, AListWhoseMainContextSaveFailsIsNotImported) {
    category(7);
    auto refuseImprints = [this](const char* sql) {
        Error error;
        auto connection = store::Connection::open(m_folder.filePath(QStringLiteral("Database.sqlite")), &error);
        return connection && connection->execute(QString::fromLatin1(sql));
    };
    ASSERT_TRUE(
        refuseImprints("CREATE TRIGGER refuse BEFORE INSERT ON \"Imprint\" BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // An edit of the main context that its next save cannot write.
    mainContext().insert<Imprint>();

    EXPECT_FALSE(insert(answerFor({41, 42}, false), 7));

    ASSERT_TRUE(refuseImprints("DROP TRIGGER refuse"));
    EXPECT_TRUE(insert(answerFor({41, 42}, false), 7));
    EXPECT_EQ(listed(7), (Ids{41, 42}));
    EXPECT_FALSE(mainContext().hasChanges());
}

// ---- concurrent imports ---------------------------------------------------------------------------------

// Four categories whose lists overlap: document d lies in category c when (d + c) % 3 != 0, so every document
// sits in two or three lists imported at the same moment.
TEST_F(FileImportTest, ConcurrentImportsOfOverlappingListsMakeOneRowPerDocument) {
    constexpr int kCategories = 4;
    constexpr qint64 kDocuments = 120;
    std::map<qint64, Ids> lists;
    for (qint64 c = 1; c <= kCategories; ++c) {
        category(c);
        for (qint64 d = 1; d <= kDocuments; ++d) {
            if ((d + c) % 3 != 0) {
                lists[c].push_back(d);
            }
        }
    }

    std::vector<json> answers;
    for (const auto& [c, ids] : lists) {
        answers.push_back(answerFor(ids, false));
    }
    std::atomic<int> finished = 0;
    std::atomic<int> succeeded = 0;
    std::vector<std::thread> workers;
    for (qint64 c = 1; c <= kCategories; ++c) {
        workers.emplace_back([&, c] {
            if (DataImporter::insertFilesWithJSON(answers[size_t(c - 1)], c)) {
                ++succeeded;
            }
            ++finished;
        });
    }
    const bool done = testsupport::spinUntil([&] { return finished == kCategories; }, std::chrono::seconds(120));
    for (std::thread& worker : workers) {
        worker.join();
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(succeeded, kCategories);

    EXPECT_EQ(count(File::entityName()), int(kDocuments));
    for (qint64 d = 1; d <= kDocuments; ++d) {
        const auto ofDocument = store::Predicate::equal(QStringLiteral("cmsID"), d);
        ASSERT_EQ(count(File::entityName(), ofDocument), 1) << "document " << d;
    }
    for (const auto& [c, ids] : lists) {
        EXPECT_EQ(categoryFileIDs(c), ids) << "category " << c;
    }
    EXPECT_EQ(count(FileState::entityName()), int(kDocuments));
    EXPECT_EQ(count(Thumbnail::entityName()), int(kDocuments));
    EXPECT_EQ(count(Resource::entityName()), int(kDocuments));
    int placements = 0;
    for (const auto& [c, ids] : lists) {
        placements += int(ids.size());
    }
    EXPECT_EQ(count(FileSorting::entityName()), placements);
}

}  // namespace
}  // namespace importtest
