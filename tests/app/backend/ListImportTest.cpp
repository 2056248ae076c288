/*
 * Tests the DataImporter list importers, each of which takes a server answer of the form {"items":
 * [...]} and makes the stored rows of one kind match it. Rows the answer names are inserted or
 * updated by their text id; stored rows with a server id that the answer leaves out, or sends
 * without a required key, are deleted. Parameterized suites run shared checks over six kinds
 * through ListKind, and further tests cover details of beacons, customers, groups, QR codes,
 * locales, favorite folders with their assignments, and the imprint. Every test starts with alice
 * logged in and locale 3 current, and reads results back by cmsID.
 */
#include "app/backend/DataImporter.h"
#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/CustomerLocation.h"
#include "app/foundation/entities/CustomerLocationGroup.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Imprint.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/QRCode.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LocaleManager.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Predicate.h"
#include "platform/store/Sqlite.h"
#include "tests/app/foundation/FoundationTestWorld.h"

#include <QString>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Server id of the fixture's own locale. The locale tests send a row "3", which names this same
// stored locale rather than a new one.
constexpr qint64 kListLocaleID = 3;

// The server ids of the stored rows of a kind, in ascending order (rows without one first).
template <typename T>
std::vector<std::optional<qint64>> storedIDs() {
    std::vector<std::optional<qint64>> ids;
    for (T* row : store::records::findAll<T>()) {
        ids.push_back(row->cmsID());
    }
    // A duplicate id would show up twice here, so comparing against {201} also proves that only
    // one row exists per id.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Fixture shared by every test here, including the favorite tests that derive from it.
class ListImportTest : public FoundationTestWorld {
protected:
    // The base SetUp runs first because the login and the locale need the store it prepares.
    void SetUp() override {
        FoundationTestWorld::SetUp();
        // User id 1. Tests that switch to another user log alice in again before relying on her.
        m_alice = logIn(QStringLiteral("alice"), 1);
        m_locale = addLocale(m_alice, kListLocaleID, QStringLiteral("de"));
        // Importers that scope by the current locale, such as the folder and imprint imports, act
        // on this one.
        LocaleManager::setCurrentLocale(m_locale);
    }

    template <typename T>
    static T* stored(qint64 id) {
        // Gives the first row of kind T with that server id, or null, which is why callers assert
        // on the pointer before using it.
        return store::records::findFirstByAttribute<T>(QStringLiteral("cmsID"), id);
    }

    // A vector, not a json: a braced json of one element would be that element rather than an array of it.
    static json list(const std::vector<json>& items) { return json{{"items", items}}; }

    // Set in SetUp, and only read after that.
    User* m_alice = nullptr;
    Locale* m_locale = nullptr;
};

// One kind of list: its importer, a complete row, the keys a row cannot do without, and the stored ids.
struct ListKind {
    const char* name;
    // Returns true when the answer was a usable list, even if some rows in it were skipped.
    std::function<bool(const json&)> import;
    // Builds a complete, valid row. The id is always passed as text, because the server sends ids
    // as strings.
    std::function<json(const std::string& id)> row;
    // Keys whose absence makes the importer skip a row. requiredKeyCases turns each one into a
    // test case.
    std::vector<const char*> required;
    // Reads back the stored server ids, sorted, so tests can compare them against a fixed expected
    // list.
    std::function<std::vector<std::optional<qint64>>()> ids;
};

// Each kind pairs its importer with a row builder and a check of what was stored, so the
// parameterized suites below stay kind-agnostic.
std::vector<ListKind> listKinds() {
    return {
        {"Beacons",
         DataImporter::importBeaconListWithJSON,
         [](const std::string& id) {
             // The uuid is lower-case here; BeaconNumberTest shows it is stored upper-case.
             return json{{"id", id},
                         {"uuid", "f7826da6-4fa2-4e98-8024-bc5b71e0893e"},
                         {"major", "1"},
                         {"minor", "2"},
                         {"name", "Eingang"}};
         },
         {"id", "uuid"},
         [] { return storedIDs<Beacon>(); }},
        {"Customers",
         DataImporter::importCustomerListWithJSON,
         [](const std::string& id) {
             return json{{"id", id}, {"lat", "48.137154"}, {"lng", "11.576124"}, {"name", "Autohaus Nord"}};
         },
         {"id", "lat", "lng", "name"},
         [] { return storedIDs<CustomerLocation>(); }},
        {"CustomerGroups",
         DataImporter::importCustomerGroupListWithJSON,
         [](const std::string& id) {
             // customer_ids is required even when empty. An empty array is a valid value, while a
             // missing key is not.
             return json{{"id", id}, {"customer_ids", json::array()}, {"name", "Region S\u00FCd"}};
         },
         {"id", "customer_ids", "name"},
         [] { return storedIDs<CustomerLocationGroup>(); }},
        {"QRCodes",
         DataImporter::importQRCodesListWithJSON,
         [](const std::string& id) {
             return json{{"id", id}, {"url", "folioro://code/" + id}, {"name", "Messestand"}};
         },
         {"id", "url", "name"},
         [] { return storedIDs<QRCode>(); }},
        {"FavoriteFolders",
         DataImporter::importFavoriteFoldersWithJSON,
         [](const std::string& id) {
             return json{{"id", id}, {"name", "Ordner " + id}};
         },
         {"id", "name"},
         [] { return storedIDs<FavoriteFolder>(); }},
        {"Locales",
         DataImporter::importLocalesWithJSON,
         [](const std::string& id) {
             // Only "id" is required for locales, so the locale kind yields just two required-key
             // cases.
             return json{{"id", id}, {"title", "Deutsch"}, {"iso_full", "de_DE"}, {"iso5", "de-DE"}, {"iso2", "de"}};
         },
         {"id"},
         [] { return storedIDs<Locale>(); }},
    };
}

// What a row becomes when it loses `key`: gone, or (for ids, which must be text) sent as a number.
struct RequiredKeyCase {
    // Held by value, so a case carries its kind's functions along with it.
    ListKind kind;
    const char* key;
    // When true, the key keeps its value 3 but as a number instead of the text "3".
    bool asNumber;
};

// gtest uses this to print a parameter in failure messages. It prints the same text as the
// test-name generator below.
void PrintTo(const RequiredKeyCase& testCase, std::ostream* out) {
    *out << testCase.kind.name << "_" << testCase.key << (testCase.asNumber ? "_number" : "_missing");
}

// One case per required key, plus one with the id sent as a number. For example, Beacons gives
// id_missing, uuid_missing and id_number, and the six kinds give 21 cases in all.
std::vector<RequiredKeyCase> requiredKeyCases() {
    std::vector<RequiredKeyCase> cases;
    for (const ListKind& kind : listKinds()) {
        for (const char* key : kind.required) {
            cases.push_back({kind, key, false});
        }
        cases.push_back({kind, "id", true});
    }
    return cases;
}

// Parameterized over RequiredKeyCase while reusing the logged-in fixture.
class RequiredKeyTest : public ListImportTest, public ::testing::WithParamInterface<RequiredKeyCase> {};

// The store holds 3 and 5; the answer sends a good 5 and a 3 without a required key.
TEST_P(RequiredKeyTest, RowWithoutRequiredKeyIsSkippedAndItsStoredRowDeleted) {
    // Both rows are imported whole first, so that the second import has a stored row 3 to delete.
    const RequiredKeyCase& testCase = GetParam();
    ASSERT_TRUE(testCase.kind.import(list({testCase.kind.row("3"), testCase.kind.row("5")})));
    ASSERT_EQ(testCase.kind.ids(), (std::vector<std::optional<qint64>>{3, 5}));

    json broken = testCase.kind.row("3");
    if (testCase.asNumber) {
        // The value is the same as the text "3", so only its type differs, which shows that a
        // numeric id is refused.
        broken[testCase.key] = 3;
    } else {
        broken.erase(testCase.key);
    }
    // The import still answers true: a single bad row does not fail the whole list.
    EXPECT_TRUE(testCase.kind.import(list({broken, testCase.kind.row("5")})));

    // Row 3 is removed rather than kept with its old values, because the answer no longer lists a
    // usable 3.
    EXPECT_EQ(testCase.kind.ids(), std::vector<std::optional<qint64>>{5});
}

// Builds names such as "Customers_lat_missing". gtest requires them to be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lists, RequiredKeyTest, ::testing::ValuesIn(requiredKeyCases()),
                         [](const ::testing::TestParamInfo<RequiredKeyCase>& paramInfo) {
                             return std::string(paramInfo.param.kind.name) + "_" + paramInfo.param.key +
                                    (paramInfo.param.asNumber ? "_number" : "_missing");
                         });

// Failure messages print just the kind name.
void PrintTo(const ListKind& kind, std::ostream* out) {
    *out << kind.name;
}

class ListAnswerTest : public ListImportTest, public ::testing::WithParamInterface<ListKind> {};

// An empty items array is a real list that names nothing, so every row that came from the server
// goes.
TEST_P(ListAnswerTest, EmptyItemsDeleteEveryRowWithServerID) {
    ASSERT_TRUE(GetParam().import(list({GetParam().row("3"), GetParam().row("5")})));

    // list({}) becomes {"items": []}, because the parameter of list is a vector.
    EXPECT_TRUE(GetParam().import(list({})));

    EXPECT_TRUE(GetParam().ids().empty());
}

// Each malformed answer must fail and leave the stored row 3 in place, rather than being read as
// an empty list that deletes it.
TEST_P(ListAnswerTest, AnswerWithoutItemsArrayChangesNothing) {
    ASSERT_TRUE(GetParam().import(list({GetParam().row("3")})));

    // The three answers are: no items key, items as an object, and a bare array instead of an
    // object.
    EXPECT_FALSE(GetParam().import(json{{"timestamp", "1"}}));
    EXPECT_FALSE(GetParam().import(json{{"items", json::object()}}));
    EXPECT_FALSE(GetParam().import(json::array({GetParam().row("4")})));

    EXPECT_EQ(GetParam().ids(), std::vector<std::optional<qint64>>{3});
}

// Ids beyond 32 bits stay apart; a text that is no whole number within range is no id, so its row is skipped.
TEST_P(ListAnswerTest, IdsAreReadWhole) {
    std::vector<json> rows;
    // The first two exceed 2147483647, so a 32-bit read would lose or merge them. The others carry
    // trailing letters, a trailing space, a sign or an exponent, or, for the last, exceed
    // 9223372036854775807, so each of those rows is skipped.
    for (const char* id : {"3000000000", "4000000000", "77abc", "abc", "5 ", "+6", "1e3", "99999999999999999999"}) {
        rows.push_back(GetParam().row(id));
    }

    EXPECT_TRUE(GetParam().import(list(rows)));

    // Only the two large ids survive, stored as distinct values.
    EXPECT_EQ(GetParam().ids(), (std::vector<std::optional<qint64>>{3000000000, 4000000000}));
}

INSTANTIATE_TEST_SUITE_P(Lists, ListAnswerTest, ::testing::ValuesIn(listKinds()),
                         [](const ::testing::TestParamInfo<ListKind>& paramInfo) {
                             return std::string(paramInfo.param.name);
                         });

struct BeaconCase {
    const char* name;
    // A discarded json means the key is left out of the row; any other value is sent as it stands.
    json major;
    json minor;
    // nullopt expects no stored number.
    std::optional<qint64> expectedMajor;
    std::optional<qint64> expectedMinor;
};

void PrintTo(const BeaconCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class BeaconNumberTest : public ListImportTest, public ::testing::WithParamInterface<BeaconCase> {};

TEST_P(BeaconNumberTest, StoresUpperCaseUuidAndMajorMinor) {
    json row{{"id", "201"}, {"uuid", "f7826da6-4fa2-4e98-8024-bc5b71e0893e"}, {"name", "Eingang"}};
    // is_discarded is checked so that "absent" differs from sending null.
    if (!GetParam().major.is_discarded()) {
        row["major"] = GetParam().major;
    }
    if (!GetParam().minor.is_discarded()) {
        row["minor"] = GetParam().minor;
    }

    ASSERT_TRUE(DataImporter::importBeaconListWithJSON(list({row})));

    Beacon* beacon = stored<Beacon>(201);
    ASSERT_TRUE(beacon);
    // Stored upper-case even though the row sent it in lower-case.
    EXPECT_EQ(beacon->uuid(), QStringLiteral("F7826DA6-4FA2-4E98-8024-BC5B71E0893E"));
    EXPECT_EQ(beacon->major(), GetParam().expectedMajor);
    EXPECT_EQ(beacon->minor(), GetParam().expectedMinor);
    EXPECT_EQ(beacon->name(), QStringLiteral("Eingang"));
}

// An empty text or null gives no number, while text and real numbers are both read. Unlike ids,
// major and minor accept numbers.
INSTANTIATE_TEST_SUITE_P(Values, BeaconNumberTest,
                         ::testing::Values(BeaconCase{"EmptyMajorIsNone", "", "7", std::nullopt, 7},
                                           BeaconCase{"BothTexts", "12", "0", 12, 0},
                                           BeaconCase{"Absent", json(json::value_t::discarded),
                                                      json(json::value_t::discarded), std::nullopt, std::nullopt},
                                           BeaconCase{"NumbersAndNull", 4, nullptr, 4, std::nullopt}),
                         [](const ::testing::TestParamInfo<BeaconCase>& paramInfo) {
                             return std::string(paramInfo.param.name);
                         });

// A second import of id 201 updates the existing row in place instead of adding another.
TEST_F(ListImportTest, BeaconUpdateKeepsOneRowPerID) {
    json row{{"id", "201"}, {"uuid", "aaaa"}, {"major", "1"}, {"minor", "1"}, {"name", "Alt"}};
    ASSERT_TRUE(DataImporter::importBeaconListWithJSON(list({row})));
    row["name"] = "Neu";
    // An empty text clears a minor that was stored before, rather than leaving it unchanged.
    row["minor"] = "";

    ASSERT_TRUE(DataImporter::importBeaconListWithJSON(list({row})));

    ASSERT_EQ(storedIDs<Beacon>(), std::vector<std::optional<qint64>>{201});
    EXPECT_EQ(stored<Beacon>(201)->name(), QStringLiteral("Neu"));
    EXPECT_EQ(stored<Beacon>(201)->minor(), std::nullopt);
}

// Coordinates are kept as the exact text, trailing zeros included, which reading them as numbers
// would drop.
TEST_F(ListImportTest, CustomersKeepCoordinatesAsText) {
    ASSERT_TRUE(DataImporter::importCustomerListWithJSON(
        list({json{{"id", "301"}, {"lat", "48.1371540"}, {"lng", "11.5761240"}, {"name", "Autohaus Nord"}}})));

    CustomerLocation* customer = stored<CustomerLocation>(301);
    ASSERT_TRUE(customer);
    // "48.1371540" keeps its final zero.
    EXPECT_EQ(customer->latitude(), QStringLiteral("48.1371540"));
    EXPECT_EQ(customer->longitude(), QStringLiteral("11.5761240"));
    EXPECT_EQ(customer->name(), QStringLiteral("Autohaus Nord"));
}

// Imports two customers first so that group members can resolve to stored rows.
TEST_F(ListImportTest, CustomerGroupsOnlyGainMembers) {
    ASSERT_TRUE(DataImporter::importCustomerListWithJSON(
        list({json{{"id", "301"}, {"lat", "1"}, {"lng", "2"}, {"name", "A"}},
              json{{"id", "302"}, {"lat", "1"}, {"lng", "2"}, {"name", "B"}}})));
    // "399" names no stored customer and is ignored, so the group starts with 301 alone.
    ASSERT_TRUE(DataImporter::importCustomerGroupListWithJSON(
        list({json{{"id", "401"}, {"customer_ids", {"301", "399"}}, {"name", "Nord"}}})));

    CustomerLocationGroup* group = stored<CustomerLocationGroup>(401);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->customers(), std::vector<CustomerLocation*>{stored<CustomerLocation>(301)});

    // A later list naming only 302 adds it without removing 301, while the name is still replaced.
    ASSERT_TRUE(DataImporter::importCustomerGroupListWithJSON(
        list({json{{"id", "401"}, {"customer_ids", {"302"}}, {"name", "Nord-Ost"}}})));

    std::vector<CustomerLocation*> members = group->customers();
    // Sorted by server id so the comparison does not depend on the order in which customers()
    // returns them.
    std::sort(members.begin(), members.end(),
              [](const CustomerLocation* a, const CustomerLocation* b) { return a->cmsID() < b->cmsID(); });
    EXPECT_EQ(members, (std::vector<CustomerLocation*>{stored<CustomerLocation>(301), stored<CustomerLocation>(302)}));
    EXPECT_EQ(group->name(), QStringLiteral("Nord-Ost"));
}

// The stored code text is the url sent by the server.
TEST_F(ListImportTest, QRCodeTextComesFromUrl) {
    ASSERT_TRUE(DataImporter::importQRCodesListWithJSON(
        list({json{{"id", "501"}, {"url", "https://example.invalid/qr/501"}, {"name", "Messestand"}}})));

    QRCode* code = stored<QRCode>(501);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->text(), QStringLiteral("https://example.invalid/qr/501"));
    EXPECT_EQ(code->name(), QStringLiteral("Messestand"));
}

// A list whose rows cannot be saved is no imported list: the importer says so instead of answering success.
struct RefusedSaveCase {
    // Also used as the test name and in failure messages.
    const char* name;
    // The SQLite table the trigger is placed on.
    const char* table;
    std::function<bool()> import;
};

void PrintTo(const RefusedSaveCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class RefusedSaveTest : public ListImportTest, public ::testing::WithParamInterface<RefusedSaveCase> {};

// A second connection to the same database file adds a trigger that aborts every insert into the
// table. The block closes that connection before the import runs.
TEST_P(RefusedSaveTest, TheImportAnswersFailure) {
    {
        Error error;
        auto connection = store::Connection::open(m_folder.filePath(QStringLiteral("Database.sqlite")), &error);
        ASSERT_TRUE(connection);
        // The table name is quoted so that it is read as a name exactly as given.
        ASSERT_TRUE(connection->execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"%1\" BEGIN "
                                                       "SELECT RAISE(ABORT, 'refused'); END")
                                            .arg(QString::fromLatin1(GetParam().table))));
    }
    // With every insert aborted, the importer must answer false.
    EXPECT_FALSE(GetParam().import());
}

// QR codes stand for list imports and the imprint for single-object imports. Both need an insert
// for their row.
INSTANTIATE_TEST_SUITE_P(
    Lists, RefusedSaveTest,
    ::testing::Values(
        RefusedSaveCase{
            "QRCodes", "QRCode",
            [] {
                return DataImporter::importQRCodesListWithJSON(
                    json{{"items", {json{{"id", "501"}, {"url", "https://example.invalid/qr"}, {"name", "Stand"}}}}});
            }},
        RefusedSaveCase{"Imprint", "Imprint",
                        [] {
                            return DataImporter::importImprintWithJSON(json{{"id", "2"}, {"text", "<p>Neu</p>"}});
                        }}),
    [](const ::testing::TestParamInfo<RefusedSaveCase>& tested) { return std::string(tested.param.name); });

// The list names the locales of the current user: a locale it leaves out loses that user, and goes only when
// nobody holds it any more. Another user's locales are not this list's to remove.
TEST_F(ListImportTest, LocaleListMirrorsOnlyTheCurrentUsersLocales) {
    // Bob holds 9 alone, 7 is shared by alice and bob, and 6 and 3 are alice's. The list names 3
    // and 5. So 6 goes entirely, 7 keeps only bob, 9 is untouched, and 5 is created for alice,
    // giving {3, 5, 7, 9}.
    User* bob = User::userWithID(2, QStringLiteral("bob"));
    addLocale(bob, 9, QStringLiteral("fr"));
    Locale* shared = addLocale(m_alice, 7, QStringLiteral("it"));
    shared->addUsersObject(bob);
    addLocale(m_alice, 6, QStringLiteral("nl"));
    // save answers false when it fails with no error, as every save in these tests expects.
    ASSERT_FALSE(mainContext().save());

    ASSERT_TRUE(DataImporter::importLocalesWithJSON(
        list({json{{"id", "3"}, {"title", "Deutsch"}, {"iso_full", "de_DE"}, {"iso5", "de-DE"}, {"iso2", "de"}},
              json{{"id", "5"}, {"title", "English"}, {"iso_full", "en_GB"}, {"iso5", "en-GB"}, {"iso2", "en"}}})));

    // 6 is absent because alice was its only holder.
    ASSERT_EQ(storedIDs<Locale>(), (std::vector<std::optional<qint64>>{3, 5, 7, 9}));
    Locale* english = stored<Locale>(5);
    ASSERT_TRUE(english);
    EXPECT_EQ(english->iso2(), QStringLiteral("en"));
    EXPECT_EQ(english->users(), std::vector<User*>{m_alice});
    EXPECT_EQ(stored<Locale>(7)->users(), std::vector<User*>{bob});
    EXPECT_EQ(stored<Locale>(9)->users(), std::vector<User*>{bob});
}

// Helpers that build folders and file states directly in the main context, as if they had been
// made on the device, and save them at once.
class FavoriteImportTest : public ListImportTest {
protected:
    // A folder with no server id and not synced, which is what a folder created here and not yet
    // sent looks like.
    FavoriteFolder* deviceFolder(User* user) {
        FavoriteFolder* folder = mainContext().insert<FavoriteFolder>();
        folder->setTitle(QStringLiteral("Neu hier"));
        folder->setUser(user);
        folder->setLocale(m_locale);
        EXPECT_FALSE(mainContext().save());
        return folder;
    }

    // Creates file fileID in the current locale, gives alice a state on it, and returns that
    // state, which carries the assignments.
    FileState* stateOf(qint64 fileID) {
        File* file = File::fileWithId(fileID, m_locale, &mainContext());
        file->addUsersObject(m_alice);
        FileState* state = file->addFileStateForUser(m_alice, &mainContext());
        EXPECT_FALSE(mainContext().save());
        return state;
    }

    // Looks like a folder the server already has: it gets a server id and is marked synced.
    FavoriteFolder* syncedFolder(User* user, Locale* locale, qint64 id) {
        FavoriteFolder* folder = deviceFolder(user);
        folder->setLocale(locale);
        folder->setCmsID(id);
        folder->setSynced(true);
        EXPECT_FALSE(mainContext().save());
        return folder;
    }

    static json folderRow(const std::string& id) { return json{{"id", id}, {"name", "Ordner " + id}}; }
    static json assignment(const std::string& id, const std::string& folder, const std::string& file) {
        return json{{"id", id}, {"folder_id", folder}, {"file_id", file}};
    }

    // Live relations of a state as (folder id or 0, relation id).
    static std::vector<std::pair<qint64, std::optional<qint64>>> liveRelations(const FileState* state) {
        std::vector<std::pair<qint64, std::optional<qint64>>> found;
        for (const FavoriteFolderRelation* relation : state->folderRelations()) {
            if (!relation->pretendDeletion()) {
                // 0 stands for an assignment without a folder, and -1 for a folder that has no
                // server id.
                const qint64 folder = relation->folder() ? relation->folder()->cmsID().value_or(-1) : 0;
                found.emplace_back(folder, relation->cmsID());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }
};

// The folder list names the current user's folders of the current locale; another user's folders and the user's
// folders of another locale are not its to remove, nor are folders made here and not yet sent.
TEST_F(FavoriteImportTest, FoldersMirrorOnlyTheCurrentUsersFoldersOfTheLocale) {
    // Only the folder with id 14 (alice, current locale, synced, unlisted) is the list's to
    // remove, and it is the one that goes.
    User* bob = User::userWithID(2, QStringLiteral("bob"));
    Locale* english = addLocale(m_alice, 5, QStringLiteral("en"));
    FavoriteFolder* unsent = deviceFolder(m_alice);
    FavoriteFolder* bobs = syncedFolder(bob, m_locale, 12);
    FavoriteFolder* otherLocale = syncedFolder(m_alice, english, 13);
    syncedFolder(m_alice, m_locale, 14);

    // 11 is created and 14 is deleted. The unsent folder, bob's 12 and the other locale's 13 stay.
    ASSERT_TRUE(DataImporter::importFavoriteFoldersWithJSON(list({folderRow("11")})));

    ASSERT_EQ(storedIDs<FavoriteFolder>(), (std::vector<std::optional<qint64>>{std::nullopt, 11, 12, 13}));
    EXPECT_FALSE(unsent->isDeleted());
    EXPECT_EQ(bobs->user(), bob);
    EXPECT_EQ(otherLocale->locale(), english);
    FavoriteFolder* imported = stored<FavoriteFolder>(11);
    ASSERT_TRUE(imported);
    EXPECT_TRUE(imported->synced());
    EXPECT_EQ(imported->user(), m_alice);
    EXPECT_EQ(imported->locale(), m_locale);
    EXPECT_EQ(imported->title(), QStringLiteral("Ordner 11"));
}

// Two users on one device each import their own folder list: neither list removes the other user's folders.
TEST_F(FavoriteImportTest, TwoUsersImportTheirFoldersOnOneDevice) {
    ASSERT_TRUE(DataImporter::importFavoriteFoldersWithJSON(list({folderRow("11")})));
    // From here on the import acts in bob's name.
    User* bob = logIn(QStringLiteral("bob"), 2);
    m_locale->addUsersObject(bob);
    ASSERT_FALSE(mainContext().save());
    // Set again after bob's login, so that his import uses this locale.
    LocaleManager::setCurrentLocale(m_locale);

    ASSERT_TRUE(DataImporter::importFavoriteFoldersWithJSON(list({folderRow("21")})));

    // Bob's list naming only 21 leaves alice's 11 in place.
    ASSERT_EQ(storedIDs<FavoriteFolder>(), (std::vector<std::optional<qint64>>{11, 21}));
    EXPECT_EQ(stored<FavoriteFolder>(11)->user(), m_alice);
    EXPECT_EQ(stored<FavoriteFolder>(21)->user(), bob);
}

// A folder the server no longer lists still holds an assignment made here and not yet sent: the assignment
// survives, in the folder, which becomes one to send again.
TEST_F(FavoriteImportTest, AFolderWithUnsentAssignmentsIsKeptToBeSentAgain) {
    // Folder 12 holds the server's assignment 71 for file 500, and a local unsent assignment for
    // file 501.
    ASSERT_TRUE(DataImporter::importFavoriteFoldersWithJSON(list({folderRow("11"), folderRow("12")})));
    FavoriteFolder* dropped = stored<FavoriteFolder>(12);
    FileState* sent = stateOf(500);
    FileState* unsent = stateOf(501);
    ASSERT_TRUE(DataImporter::importFavoriteFoldersFileRelationsWithJSON(list({assignment("71", "12", "500")})));
    // This assignment has no server id yet, which is what keeps folder 12 alive below.
    unsent->addToFavoriteFolder(dropped);
    ASSERT_FALSE(mainContext().save());

    ASSERT_TRUE(DataImporter::importFavoriteFoldersWithJSON(list({folderRow("11")})));

    ASSERT_FALSE(dropped->isDeleted());
    // The kept folder loses its server id and its synced mark, so it will be sent again as a new
    // folder.
    EXPECT_EQ(dropped->cmsID(), std::nullopt);
    EXPECT_FALSE(dropped->synced());
    EXPECT_EQ(liveRelations(unsent), (std::vector<std::pair<qint64, std::optional<qint64>>>{{-1, std::nullopt}}));
    // The assignment the server had went with the folder there.
    EXPECT_TRUE(liveRelations(sent).empty());
    // Only the unsent assignment is left, and it still has no server id.
    EXPECT_EQ(storedIDs<FavoriteFolderRelation>(), std::vector<std::optional<qint64>>{std::nullopt});
}

// Without unsent assignments the folder goes with its assignments.
TEST_F(FavoriteImportTest, AFolderWithoutUnsentAssignmentsGoesWithThem) {
    // The same setup without a local assignment: folder 12 and its assignment 71 are both deleted.
    ASSERT_TRUE(DataImporter::importFavoriteFoldersWithJSON(list({folderRow("11"), folderRow("12")})));
    FileState* sent = stateOf(500);
    ASSERT_TRUE(DataImporter::importFavoriteFoldersFileRelationsWithJSON(list({assignment("71", "12", "500")})));

    ASSERT_TRUE(DataImporter::importFavoriteFoldersWithJSON(list({folderRow("11")})));

    EXPECT_EQ(storedIDs<FavoriteFolder>(), std::vector<std::optional<qint64>>{11});
    EXPECT_TRUE(liveRelations(sent).empty());
    EXPECT_TRUE(storedIDs<FavoriteFolderRelation>().empty());
}

// Folder "0" means a favorite without a folder. An unknown folder (73) or an unknown file (74)
// makes that row skipped, so 501 keeps only 72.
TEST_F(FavoriteImportTest, AssignmentsWithAndWithoutFolder) {
    ASSERT_TRUE(DataImporter::importFavoriteFoldersWithJSON(list({folderRow("11")})));
    FileState* inFolder = stateOf(500);
    FileState* noFolder = stateOf(501);

    ASSERT_TRUE(DataImporter::importFavoriteFoldersFileRelationsWithJSON(list({
        assignment("71", "11", "500"), assignment("72", "0", "501"), assignment("73", "19", "501"),  // unknown folder
        assignment("74", "11", "599"),                                                               // unknown document
    })));

    EXPECT_TRUE(inFolder->favorite());
    EXPECT_TRUE(noFolder->favorite());
    // Each state is marked favorite and holds exactly one live assignment with its server id.
    EXPECT_EQ(liveRelations(inFolder), (std::vector<std::pair<qint64, std::optional<qint64>>>{{11, 71}}));
    EXPECT_EQ(liveRelations(noFolder), (std::vector<std::pair<qint64, std::optional<qint64>>>{{0, 72}}));
    EXPECT_EQ(storedIDs<FavoriteFolderRelation>(), (std::vector<std::optional<qint64>>{71, 72}));
    for (const FavoriteFolderRelation* relation : store::records::findAll<FavoriteFolderRelation>()) {
        EXPECT_TRUE(relation->synced());
    }
}

// An empty assignment list removes only assignments that were synced and are unchanged here.
TEST_F(FavoriteImportTest, AssignmentMirrorKeepsUnsentAssignments) {
    ASSERT_TRUE(DataImporter::importFavoriteFoldersWithJSON(list({folderRow("11")})));
    FileState* sent = stateOf(500);
    FileState* unsent = stateOf(501);
    FileState* revived = stateOf(502);
    ASSERT_TRUE(DataImporter::importFavoriteFoldersFileRelationsWithJSON(
        list({assignment("71", "11", "500"), assignment("72", "11", "502")})));
    unsent->addToFavoriteFolder(stored<FavoriteFolder>(11));
    // Taken out and put back here: the server still has to hear of it.
    revived->removeFromFavoriteFolder(stored<FavoriteFolder>(11));
    revived->addToFavoriteFolder(stored<FavoriteFolder>(11));

    ASSERT_TRUE(DataImporter::importFavoriteFoldersFileRelationsWithJSON(list({})));

    EXPECT_TRUE(liveRelations(sent).empty());
    EXPECT_EQ(liveRelations(unsent), (std::vector<std::pair<qint64, std::optional<qint64>>>{{11, std::nullopt}}));
    // 72 survives with its server id, while 71 on file 500 is gone.
    EXPECT_EQ(liveRelations(revived), (std::vector<std::pair<qint64, std::optional<qint64>>>{{11, 72}}));
}

// The assignment list names the current user's assignments; another user's are not its to remove.
TEST_F(FavoriteImportTest, AssignmentMirrorLeavesOtherUsersAssignments) {
    // An empty list first, imported while no assignment exists yet.
    ASSERT_TRUE(DataImporter::importFavoriteFoldersFileRelationsWithJSON(list({})));
    FileState* alices = stateOf(500);
    ASSERT_TRUE(DataImporter::importFavoriteFoldersFileRelationsWithJSON(list({assignment("71", "0", "500")})));
    // Bob is given his own state on the same file and his own assignment 81.
    User* bob = logIn(QStringLiteral("bob"), 2);
    File* document = stored<File>(500);
    document->addUsersObject(bob);
    FileState* bobs = document->addFileStateForUser(bob, &mainContext());
    ASSERT_FALSE(mainContext().save());
    ASSERT_TRUE(DataImporter::importFavoriteFoldersFileRelationsWithJSON(list({assignment("81", "0", "500")})));
    ASSERT_EQ(liveRelations(bobs), (std::vector<std::pair<qint64, std::optional<qint64>>>{{0, 81}}));

    // Back to alice: her list, naming only 71, must not touch bob's 81.
    logIn(QStringLiteral("alice"), 1);
    ASSERT_TRUE(DataImporter::importFavoriteFoldersFileRelationsWithJSON(list({assignment("71", "0", "500")})));

    EXPECT_EQ(liveRelations(alices), (std::vector<std::pair<qint64, std::optional<qint64>>>{{0, 71}}));
    EXPECT_EQ(liveRelations(bobs), (std::vector<std::pair<qint64, std::optional<qint64>>>{{0, 81}}));
}

// One imprint answer and whether it should replace the stored text.
struct ImprintCase {
    const char* name;
    json answer;
    // Also the expected return value of the import.
    bool written;
};

void PrintTo(const ImprintCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class ImprintImportTest : public ListImportTest, public ::testing::WithParamInterface<ImprintCase> {};

// Starts from a stored "<p>Alt</p>" imprint for the current locale, then applies the answer.
TEST_P(ImprintImportTest, ReplacesTheCurrentLocalesImprint) {
    ASSERT_TRUE(DataImporter::importImprintWithJSON(json{{"id", "1"}, {"text", "<p>Alt</p>"}}));

    // Refused answers are a null text, a missing id, or an answer that is not an object; each of
    // them returns false.
    EXPECT_EQ(DataImporter::importImprintWithJSON(GetParam().answer), GetParam().written);

    const std::vector<Imprint*> imprints = store::records::findAll<Imprint>();
    // Exactly one imprint remains even when the id changes from 1 to 2, so the imprint of the
    // locale is replaced, not added.
    ASSERT_EQ(imprints.size(), 1u);
    EXPECT_EQ(imprints.front()->locale(), m_locale);
    EXPECT_EQ(imprints.front()->text(),
              GetParam().written ? QStringLiteral("<p>Neu</p>") : QStringLiteral("<p>Alt</p>"));
}

// The first case writes; every other case leaves the old text in place.
INSTANTIATE_TEST_SUITE_P(Answers, ImprintImportTest,
                         ::testing::Values(ImprintCase{"Written", json{{"id", "2"}, {"text", "<p>Neu</p>"}}, true},
                                           ImprintCase{"TextNull", json{{"id", "2"}, {"text", nullptr}}, false},
                                           ImprintCase{"IdMissing", json{{"text", "<p>Neu</p>"}}, false},
                                           ImprintCase{"NotAnObject", json::array({"<p>Neu</p>"}), false}),
                         [](const ::testing::TestParamInfo<ImprintCase>& paramInfo) {
                             return std::string(paramInfo.param.name);
                         });

}  // namespace
