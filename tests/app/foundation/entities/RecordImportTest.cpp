/*
 * Exercises how server JSON items are mapped onto store entity records: documents with their
 * covers, assets and location bindings, plus locales, categories, id conversion and drawing ids.
 * Most tests use the RecordImportTest fixture, which prepares a container folder, logs a user in
 * and adds two locales. documentItem supplies a full file-list item; parameterised cases edit it
 * before importedFile maps it onto a File. Mapping leaves changes unsaved, so tests that expect
 * stored copies, covers or assets to be gone call mainContext().save() before checking the disk.
 * Paths are stored relative to the container and resolved through Path when existence is checked.
 */
#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/CustomerLocation.h"
#include "app/foundation/entities/CustomerLocationGroup.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/QRCode.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/values/Conversion.h"
#include "app/foundation/values/DateString.h"
#include "app/foundation/values/NumberFromString.h"
#include "platform/core/Container.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Predicate.h"
#include "tests/app/foundation/FoundationTestWorld.h"
#include "tests/support/TestSupport.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTime>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Locale ids for the fixture's two locales. Both stay below 100, which the key built in
// CategoryLinkTest relies on to tell the locales apart.
constexpr qint64 kImportGerman = 7;
constexpr qint64 kEnglish = 8;

// A document of a file list as the content server sends it.
json documentItem(const std::string& id) {
    // Fields arrive in mixed JSON types, as the server sends them: ids as text, shareable as an
    // integer flag, readconfirmation and publication times as null, metatags and related ids as
    // arrays.
    return json{{"id", id},
                {"title", "Preisliste S\u00FCd 2"},
                {"file_location", "/uploads/files/" + id + "/preisliste-sud-2.pdf"},
                {"file_mime_type", "application/pdf"},
                {"file_size", 48213},
                {"time_created", "2026-03-01 09:15:00"},
                {"time_modified", "2026-03-04 17:45:30"},
                {"time_publication_period_start", nullptr},
                {"time_publication_period_end", nullptr},
                {"time_is_highlight_period_start", "2026-01-01 00:00:00"},
                {"time_is_highlight_period_end", "2099-12-31 23:59:59"},
                {"is_highlight", true},
                {"shareable", 1},
                {"readconfirmation", nullptr},
                {"metatags", {"preise", "sued"}},
                {"thumbnail_id", "70001"},
                {"annotation_ids", {"90001"}},
                {"beacons", {"201"}},
                {"customers", json::array()},
                {"customergroups", json::array()},
                {"qrcodes", json::array()},
                {"orientation", 1},
                {"published_for_form_factor", 2},
                {"position", 3}};
}

// Built with QDateTime's default time spec, so expectations compare equal to server times that the
// mapper reads as local time.
QDateTime localTime(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// Shared fixture; each parameterised test class below derives from it to reuse SetUp and the
// helpers.
class RecordImportTest : public FoundationTestWorld {
protected:
    void SetUp() override {
        FoundationTestWorld::SetUp();
        // Container::setUp answers an error only on failure, so an empty optional means the
        // container folder is ready; documentsPath and the Path conversions below depend on it.
        ASSERT_FALSE(core::Container::setUp(m_folder.filePath(QStringLiteral("container"))).has_value());
        // This user is current for most tests; its file states and locale links are what the
        // update-rule and locale tests compare.
        m_alice = logIn(QStringLiteral("alice"), 1);
        m_german = addLocale(m_alice, kImportGerman, QStringLiteral("de"));
        m_english = addLocale(m_alice, kEnglish, QStringLiteral("en"));
    }

    // A file under Documents holding some bytes; answers its stored (container-relative) path.
    QString storedFile(const QString& relative) {
        // Builds the absolute path inside the container's Documents folder, so the relative form
        // can be stored on records.
        const QString absolute = QDir(core::Container::documentsPath()).filePath(relative);
        // The write must succeed, else later existence checks would test a file that was never
        // there.
        EXPECT_TRUE(testsupport::writeFile(absolute, "bytes"));
        // Records keep this relative form; exists turns it back into an absolute path.
        return Path::getRelativePath(absolute);
    }

    static bool exists(const QString& storedPath) {
        // An empty stored path counts as absent, so a cleared filePath reads as deleted instead of
        // resolving to the Documents folder itself.
        return !storedPath.isEmpty() && QFileInfo::exists(Path::getAbsolutePath(storedPath));
    }

    File* importedFile(const json& item) {
        // The id is read from the item's text through NumberFromString, as an import would, and
        // the record belongs to the German locale.
        File* file = File::fileWithId(NumberFromString::numberWithString(item["id"]), m_german);
        // Only maps fields into the record and does not save, so callers save the main context
        // when stored-file deletion matters.
        file->setProperties(item);
        return file;
    }

    // Set in SetUp; null until it runs.
    User* m_alice = nullptr;
    Locale* m_german = nullptr;
    Locale* m_english = nullptr;
};

// ---- documents --------------------------------------------------------------------------------------------------

TEST_F(RecordImportTest, AFileListItemFillsEveryField) {
    File* file = importedFile(documentItem("1001"));

    EXPECT_EQ(file->cmsID(), 1001);
    EXPECT_EQ(file->title(), QStringLiteral("Preisliste S\u00FCd 2"));
    EXPECT_EQ(file->fileURL(), QStringLiteral("/uploads/files/1001/preisliste-sud-2.pdf"));
    EXPECT_EQ(file->mimeType(), QStringLiteral("application/pdf"));
    EXPECT_EQ(file->size(), 48213);
    EXPECT_EQ(file->orientation(), 1);
    EXPECT_EQ(file->formFactor(), 2);
    EXPECT_EQ(file->created(), localTime(2026, 3, 1, 9, 15, 0));
    EXPECT_EQ(file->modified(), localTime(2026, 3, 4, 17, 45, 30));
    // Null publication times leave invalid QDateTime values instead of some default time.
    EXPECT_FALSE(file->publishStart().isValid());
    EXPECT_FALSE(file->publishEnd().isValid());
    EXPECT_EQ(file->highlightStart(), localTime(2026, 1, 1, 0, 0, 0));
    EXPECT_EQ(file->highlightEnd(), localTime(2099, 12, 31, 23, 59, 59));
    // The integer 1 counts as true for shareable.
    EXPECT_TRUE(file->shareable());
    EXPECT_FALSE(file->needsReadConfirmation());
    // The metatags array is joined with commas and no spaces: ["preise","sued"] becomes
    // "preise,sued".
    EXPECT_EQ(file->metatags(), QStringLiteral("preise,sued"));
    // The highlight flag is the importer's to set, and the mapper never saves.
    EXPECT_FALSE(file->highlight());
    EXPECT_TRUE(file->hasChanges());
    file->setHighlightState(true);
    EXPECT_TRUE(file->highlight());
}

// change edits a fresh documentItem before mapping and check asserts on the mapped File; label
// becomes the generated test name, so it must stay a valid identifier.
struct FieldCase {
    std::string label;
    std::function<void(json& item)> change;
    std::function<void(const File& file)> check;
};

// Lets gtest print a failing parameter by its label instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const FieldCase& test) {
    return out << test.label;
}

class DocumentFieldTest : public RecordImportTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(DocumentFieldTest, ValuesAreConvertedAsTheServerSendsThem) {
    // Every case starts from an untouched item, so edits never leak between cases.
    json item = documentItem("1001");
    GetParam().change(item);
    GetParam().check(*importedFile(item));
}

// readconfirmation takes 1 or "1" as true; metatags are joined only from an array, a plain string
// gives empty text; integers take the leading digits of text; dates in another layout are invalid;
// missing texts stay null.
INSTANTIATE_TEST_SUITE_P(
    Fields, DocumentFieldTest,
    ::testing::Values(FieldCase{"readConfirmationOne", [](json& item) { item["readconfirmation"] = 1; },
                                [](const File& file) { EXPECT_TRUE(file.needsReadConfirmation()); }},
                      FieldCase{"readConfirmationText", [](json& item) { item["readconfirmation"] = "1"; },
                                [](const File& file) { EXPECT_TRUE(file.needsReadConfirmation()); }},
                      FieldCase{"readConfirmationZero", [](json& item) { item["readconfirmation"] = 0; },
                                [](const File& file) { EXPECT_FALSE(file.needsReadConfirmation()); }},
                      FieldCase{"readConfirmationMissing", [](json& item) { item.erase("readconfirmation"); },
                                [](const File& file) { EXPECT_FALSE(file.needsReadConfirmation()); }},
                      FieldCase{"metatagsEmpty", [](json& item) { item["metatags"] = json::array(); },
                                [](const File& file) { EXPECT_EQ(file.metatags(), QStringLiteral("")); }},
                      FieldCase{"metatagsText", [](json& item) { item["metatags"] = "preise"; },
                                [](const File& file) { EXPECT_EQ(file.metatags(), QStringLiteral("")); }},
                      FieldCase{"metatagsMissing", [](json& item) { item.erase("metatags"); },
                                [](const File& file) {
                                    EXPECT_EQ(file.metatags(), QStringLiteral(""));
                                    // Missing metatags give an empty but non-null string, unlike a
                                    // missing title, which stays null.
                                    EXPECT_FALSE(file.metatags().isNull());
                                }},
                      FieldCase{"integersAsText",
                                [](json& item) {
                                    item["file_size"] = "2048";
                                    item["shareable"] = "0";
                                    // Only the leading digits count, so "2 (portrait)" gives 2 and
                                    // "0" turns shareable off.
                                    item["orientation"] = "2 (portrait)";
                                },
                                [](const File& file) {
                                    EXPECT_EQ(file.size(), 2048);
                                    EXPECT_FALSE(file.shareable());
                                    EXPECT_EQ(file.orientation(), 2);
                                }},
                      FieldCase{"integersMissingOrNull",
                                [](json& item) {
                                    item.erase("file_size");
                                    item["published_for_form_factor"] = nullptr;
                                    // Text without leading digits gives 0, the same as a missing
                                    // or null value.
                                    item["orientation"] = "portrait";
                                },
                                [](const File& file) {
                                    EXPECT_EQ(file.size(), 0);
                                    EXPECT_EQ(file.formFactor(), 0);
                                    EXPECT_EQ(file.orientation(), 0);
                                }},
                      FieldCase{"datesMissingEmptyOrMalformed",
                                [](json& item) {
                                    item.erase("time_created");
                                    item["time_is_highlight_period_start"] = "";
                                    // A date in a layout other than the server's is not parsed at
                                    // all.
                                    item["time_is_highlight_period_end"] = "31.12.2099";
                                },
                                [](const File& file) {
                                    EXPECT_FALSE(file.created().isValid());
                                    EXPECT_FALSE(file.highlightStart().isValid());
                                    EXPECT_FALSE(file.highlightEnd().isValid());
                                }},
                      FieldCase{"textsMissing",
                                [](json& item) {
                                    item.erase("title");
                                    item["file_mime_type"] = nullptr;
                                },
                                [](const File& file) {
                                    // Missing or null texts stay null QStrings, not empty ones.
                                    EXPECT_TRUE(file.title().isNull());
                                    EXPECT_TRUE(file.mimeType().isNull());
                                }}),
    [](const ::testing::TestParamInfo<FieldCase>& named) { return named.param.label; });

TEST_F(RecordImportTest, AnAnswerThatIsNoObjectLeavesTheDocumentAlone) {
    File* file = importedFile(documentItem("1001"));
    // Neither null nor an array is an object, so both calls must leave every mapped field as it
    // was.
    file->setProperties(json());
    file->setProperties(json::array());
    EXPECT_EQ(file->title(), QStringLiteral("Preisliste S\u00FCd 2"));
    EXPECT_EQ(file->cmsID(), 1001);
}

// ---- the update rule ----------------------------------------------------------------------------------------------

struct UpdateCase {
    // Fields follow the brace order of the cases below: the setup flag, the edit, the other user's
    // state, then five expected outcomes.
    std::string label;
    bool importedBefore;  // the record already has a modification time
    std::function<void(json& item)> change;
    bool otherUserKeeps;  // bob's state is live
    bool readReset;
    bool copyKept;
    bool coverKept;
    bool downloaded;
    bool updateAvailable;
};

std::ostream& operator<<(std::ostream& out, const UpdateCase& test) {
    return out << test.label;
}

class UpdateRuleTest : public RecordImportTest, public ::testing::WithParamInterface<UpdateCase> {};

// Builds read marks for two users, a stored copy and cover, saves, maps an edited item, saves
// again and checks what the update rule kept.
TEST_P(UpdateRuleTest, ANewModificationTimeResetsReadMarksAndReplacesAMovedCopy) {
    const UpdateCase& test = GetParam();
    // A second user whose file state, unlike the logged-in user's, can be marked pretend-deleted
    // to model whether someone else still holds the document.
    User* bob = User::userWithID(2, QStringLiteral("bob"));
    File* file = File::fileWithId(1001, m_german);
    // Without this first mapping the record has no modification time, so the later item counts as
    // its first import.
    if (test.importedBefore) {
        file->setProperties(documentItem("1001"));
    }
    FileState* alices = file->addFileStateForUser(m_alice);
    FileState* bobs = file->addFileStateForUser(bob);
    alices->setRead(true);
    bobs->setRead(true);
    // A pretend-deleted state takes the second user out of play; a live one is what the table ties
    // to keeping the copy.
    bobs->setPretendDeletion(!test.otherUserKeeps);
    // A real copy and cover are written to disk so their deletion can be observed.
    file->setFilePath(storedFile(QStringLiteral("1001/preisliste-sud-2.pdf")));
    file->setDownloaded(true);
    file->addThumbnailWithProperties(json{{"id", "70001"},
                                          {"file_location", "/uploads/thumbs/200/70001.png"},
                                          {"file_modified", "2026-03-04 17:45:30"},
                                          {"file_size", 5120}});
    file->thumbnail()->setFilePath(storedFile(QStringLiteral("1001/cover.png")));
    const QString copy = file->filePath();
    const QString cover = file->thumbnail()->filePath();
    // Saving here makes the later save the one that carries the update; save answers an error only
    // on failure.
    ASSERT_FALSE(mainContext().save());

    json item = documentItem("1001");
    test.change(item);
    file->setProperties(item);
    // The files that go, go once the change is saved.
    ASSERT_FALSE(mainContext().save());

    // Both users' read marks change together, so a reset is not limited to the current user.
    EXPECT_EQ(alices->read(), !test.readReset);
    EXPECT_EQ(bobs->read(), !test.readReset);
    EXPECT_EQ(exists(copy), test.copyKept);
    // A removed copy also clears filePath, so the record no longer points at a missing file.
    EXPECT_EQ(file->filePath().isEmpty(), !test.copyKept);
    EXPECT_EQ(exists(cover), test.coverKept);
    EXPECT_EQ(file->downloaded(), test.downloaded);
    EXPECT_EQ(file->updateAvailable(), test.updateAvailable);
    // In every case the record takes the sent time, even a null one, which leaves modified invalid
    // as in timeGone.
    EXPECT_EQ(file->modified(), DateString::dateFromString(item["time_modified"]).value_or(QDateTime()));
}

// In these cases a new or null modification time resets read marks, while a first import or a
// moved location with the old time resets nothing. Copy and cover go when both time and location
// change and no other user's state is live; with a live one the copy stays, downloaded is cleared
// and updateAvailable is set, but the cover still goes.
INSTANTIATE_TEST_SUITE_P(
    Versions, UpdateRuleTest,
    ::testing::Values(UpdateCase{"firstImportWithAnotherLocation", false,
                                 [](json& item) { item["file_location"] = "/uploads/files/1001/new.pdf"; }, false,
                                 false, true, true, true, false},
                      UpdateCase{"sameTimeOtherLocation", true,
                                 [](json& item) { item["file_location"] = "/uploads/files/1001/new.pdf"; }, false,
                                 false, true, true, true, false},
                      UpdateCase{"newTimeSameLocation", true,
                                 [](json& item) { item["time_modified"] = "2026-04-01 08:00:00"; }, false, true, true,
                                 true, true, false},
                      UpdateCase{"newTimeNewLocation", true,
                                 [](json& item) {
                                     item["time_modified"] = "2026-04-01 08:00:00";
                                     item["file_location"] = "/uploads/files/1001/new.pdf";
                                 },
                                 false, true, false, false, false, false},
                      UpdateCase{"newTimeNewLocationAnotherUserKeepsTheCopy", true,
                                 [](json& item) {
                                     item["time_modified"] = "2026-04-01 08:00:00";
                                     item["file_location"] = "/uploads/files/1001/new.pdf";
                                 },
                                 true, true, true, false, false, true},
                      UpdateCase{"sharepointProxyWithTheSameLocation", true,
                                 [](json& item) {
                                     item["time_modified"] = "2026-04-01 08:00:00";
                                     item["file_location"] = "/connectors/sharepoint/proxy/file/abc";
                                 },
                                 false, true, false, false, false, false},
                      UpdateCase{"timeGone", true, [](json& item) { item["time_modified"] = nullptr; }, false, true,
                                 true, true, true, false}),
    [](const ::testing::TestParamInfo<UpdateCase>& named) { return named.param.label; });

TEST_F(RecordImportTest, ASharepointDocumentIsReplacedAtEveryNewTimeEvenWithItsOldLocation) {
    json item = documentItem("1001");
    item["file_location"] = "/connectors/sharepoint/proxy/file/abc";
    File* file = importedFile(item);
    file->setFilePath(storedFile(QStringLiteral("1001/a.pdf")));
    file->setDownloaded(true);
    const QString copy = file->filePath();

    // Only the time changes; for a proxy location that alone removes the copy, unlike the upload
    // location in newTimeSameLocation, which keeps it.
    item["time_modified"] = "2026-05-01 08:00:00";
    file->setProperties(item);
    // The copy goes once the change is saved.
    ASSERT_FALSE(mainContext().save().has_value());
    EXPECT_FALSE(exists(copy));
    EXPECT_FALSE(file->downloaded());
}

// ---- covers and assets ------------------------------------------------------------------------------------------

TEST_F(RecordImportTest, ACoverIsReusedAndLosesItsStoredImageWhenItMoves) {
    File* file = importedFile(documentItem("1001"));
    // Cover ids and sizes arrive as text or numbers like document fields; the cover's time is read
    // from file_modified.
    const json cover{{"id", "70001"},
                     {"file_location", "/uploads/thumbs/200/70001.png"},
                     {"file_modified", "2026-03-04 17:45:30"},
                     {"file_size", 5120}};
    file->addThumbnailWithProperties(cover);
    Thumbnail* thumbnail = file->thumbnail();
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->cmsID(), 70001);
    EXPECT_EQ(thumbnail->fileURL(), QStringLiteral("/uploads/thumbs/200/70001.png"));
    EXPECT_EQ(thumbnail->modified(), localTime(2026, 3, 4, 17, 45, 30));
    EXPECT_EQ(thumbnail->size(), 5120);

    thumbnail->setFilePath(storedFile(QStringLiteral("1001/cover.png")));
    const QString image = thumbnail->filePath();
    // The same properties again reuse the existing Thumbnail and keep both its stored image and
    // its path.
    file->addThumbnailWithProperties(cover);
    EXPECT_EQ(file->thumbnail(), thumbnail);
    EXPECT_TRUE(exists(image));
    EXPECT_EQ(thumbnail->filePath(), image);

    json moved = cover;
    moved["file_location"] = "/uploads/thumbs/200/70001-b.png";
    // A new file_location still reuses the record, but its stored image is deleted at save and its
    // path cleared.
    file->addThumbnailWithProperties(moved);
    EXPECT_EQ(file->thumbnail(), thumbnail);
    ASSERT_FALSE(mainContext().save().has_value());
    EXPECT_FALSE(exists(image));
    EXPECT_TRUE(thumbnail->filePath().isEmpty());
    // Reuse means the three calls left a single Thumbnail record in the store.
    EXPECT_EQ(store::records::count<Thumbnail>(), 1);
}

// An asset with fixed size, position and type; id and url vary, and each annotation lists a page
// with the asset ids it shows.
json assetItem(int id, const std::string& url, json annotations) {
    return json{{"annotation_id", "90001"},
                {"id", id},
                {"biggest_file_size", 7000},
                {"annotation_position", 2},
                {"type", 1},
                {"url", url},
                {"annotations", std::move(annotations)}};
}

// title and page are the values expected to be derived from the asset's url and annotations.
struct AssetCase {
    std::string label;
    json asset;
    QString title;
    qint64 page;
};

std::ostream& operator<<(std::ostream& out, const AssetCase& test) {
    return out << test.label;
}

class AssetTest : public RecordImportTest, public ::testing::WithParamInterface<AssetCase> {};

TEST_P(AssetTest, TitleAndPageComeFromTheAddressAndTheAnnotations) {
    File* file = importedFile(documentItem("1001"));
    // Assets are passed as an array even when there is only one.
    file->addResourcesWithProperties(json::array({GetParam().asset}));
    ASSERT_EQ(file->resources().size(), 1u);
    const Resource* asset = file->resources().front();
    EXPECT_EQ(asset->title(), GetParam().title);
    EXPECT_EQ(asset->pdfPage(), GetParam().page);
    EXPECT_EQ(asset->size(), 7000);
    EXPECT_EQ(asset->position(), 2);
    EXPECT_EQ(asset->type(), 1);
    // The url is kept as sent; only the title is derived from it.
    EXPECT_EQ(asset->url(), QString::fromStdString(GetParam().asset["url"].get<std::string>()));
}

// Title is the last url segment with each word capitalised, the rest and the extension lowered:
// "summer sale.JPG" gives "Summer Sale.jpg", and a tab splits words like a space. Page comes from
// the first annotation listing the asset id, with text ids and pages accepted; if that one has no
// page the result is 0 and later matches are not tried.
INSTANTIATE_TEST_SUITE_P(
    Assets, AssetTest,
    ::testing::Values(AssetCase{"firstOfTwoAnnotations",
                                assetItem(5, "http://media.invalid/media/slides/summer sale.JPG",
                                          json::array({json{{"page", 2}, {"asset_ids", {1, 5}}},
                                                       json{{"page", 4}, {"asset_ids", {5}}}})),
                                QStringLiteral("Summer Sale.jpg"), 2},
                      AssetCase{"notReferenced",
                                assetItem(6, "http://media.invalid/media/video/INTRO.mp4",
                                          json::array({json{{"page", 3}, {"asset_ids", {5}}}})),
                                QStringLiteral("Intro.mp4"), 0},
                      AssetCase{"idsAsText",
                                assetItem(7, "http://media.invalid/media/a/\u00E9t\u00E9\tNEU.png",
                                          json::array({json{{"page", "9"}, {"asset_ids", {"7"}}}})),
                                QStringLiteral("\u00C9t\u00E9\tNeu.png"), 9},
                      AssetCase{
                          "firstMatchWithoutPage",
                          assetItem(8, "/media/sound.wav",
                                    json::array({json{{"asset_ids", {8}}}, json{{"page", 4}, {"asset_ids", {8}}}})),
                          QStringLiteral("Sound.wav"), 0},
                      AssetCase{"noAnnotations", assetItem(9, "clip.wav", json()), QStringLiteral("Clip.wav"), 0}),
    [](const ::testing::TestParamInfo<AssetCase>& named) { return named.param.label; });

// Sizes of several gigabytes arrive as numbers or as text and are stored whole; a page number stays a 32-bit one.
TEST_F(RecordImportTest, SizesBeyond32BitsAreStoredWhole) {
    // 5 << 30 is 5368709120 and 3 << 30 is 3221225472, both above the 32-bit range; the thumbnail
    // below sends the latter as text.
    constexpr qint64 kFiveGiB = qint64(5) << 30;
    constexpr qint64 kThreeGiB = qint64(3) << 30;
    // The same size is tried once as a JSON number and once as decimal text.
    for (const json& size : {json(kFiveGiB), json(std::to_string(kFiveGiB))}) {
        SCOPED_TRACE(size.dump());
        json item = documentItem("1001");
        item["file_size"] = size;
        File* file = importedFile(item);
        EXPECT_EQ(file->size(), kFiveGiB);
    }
    // Looked up by cmsID in the store instead of reusing the loop's pointer.
    File* file = store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), QVariant(qint64(1001)));
    ASSERT_NE(file, nullptr);
    file->addThumbnailWithProperties(
        json{{"id", "70001"}, {"file_location", "/uploads/thumbs/200/70001.png"}, {"file_size", "3221225472"}});
    // The page text exceeds 32 bits and is expected to clamp to the qint32 maximum, while the
    // asset size stays a whole 64-bit value.
    json asset = assetItem(5, "/media/film.mp4", json::array({json{{"page", "99999999999"}, {"asset_ids", {5}}}}));
    asset["biggest_file_size"] = kThreeGiB;
    file->addResourcesWithProperties(json::array({asset}));
    ASSERT_FALSE(mainContext().save());

    // Read back from the store file, not from the records in memory.
    const auto above32Bits = [](const char* attribute) {
        // Compares against 1 << 32, that is 4294967296, so only a size kept whole in the store can
        // match.
        return store::Predicate::compare(QString::fromLatin1(attribute), store::Comparison::Greater,
                                         QVariant(qint64(1) << 32));
    };
    EXPECT_EQ(store::records::findAll<File>(above32Bits("size")).size(), 1u);
    EXPECT_EQ(file->thumbnail()->size(), kThreeGiB);
    ASSERT_EQ(file->resources().size(), 1u);
    EXPECT_EQ(file->resources().front()->size(), kThreeGiB);
    EXPECT_EQ(file->resources().front()->pdfPage(), std::numeric_limits<qint32>::max());
    // The expected total adds the five GiB document size, one three GiB size whole and the other
    // scaled by 2500/65536: 3221225472 * 2500 / 65536 is 122880000, worked in unsigned 64-bit
    // arithmetic.
    EXPECT_EQ(file->completeFileSize(), quint64(kFiveGiB) + quint64(kThreeGiB) + quint64(kThreeGiB) * 2500 / 65536);
}

TEST_F(RecordImportTest, NewAssetsReplaceTheOldOnesAndTheirStoredFiles) {
    File* file = importedFile(documentItem("1001"));
    file->addResourcesWithProperties(
        json::array({assetItem(1, "/media/a.png", json::array()), assetItem(2, "/media/b.png", json::array())}));
    ASSERT_EQ(file->resources().size(), 2u);
    // Only the first asset gets a stored file, enough to see that replacing the list removes it
    // from disk.
    file->resources().front()->setPath(storedFile(QStringLiteral("1001/a.png")));
    const QString oldFile = file->resources().front()->path();
    ASSERT_FALSE(mainContext().save());

    // A new list replaces instead of merging: assets 1 and 2 are dropped although the list does
    // not name them.
    file->addResourcesWithProperties(json::array({assetItem(3, "/media/c.png", json::array())}));
    ASSERT_FALSE(mainContext().save());
    ASSERT_EQ(file->resources().size(), 1u);
    EXPECT_EQ(file->resources().front()->cmsID(), 3);
    // Dropped assets are removed from the store, not just unlinked.
    EXPECT_EQ(store::records::count<Resource>(), 1);
    EXPECT_FALSE(exists(oldFile));

    // Not an array: the document keeps no assets.
    file->addResourcesWithProperties(json{{"id", 4}});
    EXPECT_TRUE(file->resources().empty());
}

// ---- location bindings --------------------------------------------------------------------------------------------

struct BindingCase {
    // makeRecord creates one bindable record with the given cmsID in the context; bind and bound
    // wrap the document's add call and its relation for one kind.
    std::string label;
    std::function<void(store::Context& context, qint64 id)> makeRecord;
    std::function<void(File& file, const json& ids)> bind;
    std::function<std::vector<qint64>(const File& file)> bound;
};

std::ostream& operator<<(std::ostream& out, const BindingCase& test) {
    return out << test.label;
}

template <typename Record>
std::vector<qint64> idsOf(const std::vector<Record*>& records) {
    // Missing cmsIDs show as -1, and sorting makes the comparison independent of relation order.
    std::vector<qint64> ids;
    for (const Record* record : records) {
        ids.push_back(record->cmsID().value_or(-1));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

class BindingTest : public RecordImportTest, public ::testing::WithParamInterface<BindingCase> {};

TEST_P(BindingTest, OnlyKnownTextIdsAreBoundAndAnEmptyListUnbinds) {
    const BindingCase& test = GetParam();
    // Only 201, 202 and 203 exist; 999 in the first list has no record.
    for (const qint64 id : {201, 202, 203}) {
        test.makeRecord(mainContext(), id);
    }
    File* file = importedFile(documentItem("1001"));

    // Unknown ids are skipped rather than created, so "999" binds nothing.
    test.bind(*file, json{"203", "999"});
    EXPECT_EQ(test.bound(*file), (std::vector<qint64>{203}));

    // The list replaces the members; an id sent as a number counts as missing.
    test.bind(*file, json{"202", 201, "201", "x"});
    // 201 is bound through its text form, while the number 201 and "x" are ignored.
    EXPECT_EQ(test.bound(*file), (std::vector<qint64>{201, 202}));

    test.bind(*file, json::array());
    EXPECT_TRUE(test.bound(*file).empty());
    // Still three records across all four kinds: no binding call created one for an unknown id.
    EXPECT_EQ(store::records::count<Beacon>() + store::records::count<CustomerLocation>() +
                  store::records::count<CustomerLocationGroup>() + store::records::count<QRCode>(),
              3);
}

INSTANTIATE_TEST_SUITE_P(
    Places, BindingTest,
    ::testing::Values(
        BindingCase{"beacons",
                    [](store::Context& context, qint64 id) {
                        // Each beacon gets the same identifier text and a name; binding only needs
                        // the id given first.
                        Beacon::createBeaconWithID(id, QStringLiteral("E2C56DB5-DFFB-48D2-B060-D0F5A71096E0"), 1, id,
                                                   QStringLiteral("Eingang"), &context);
                    },
                    [](File& file, const json& ids) { file.addBeaconsWithIDs(ids); },
                    [](const File& file) { return idsOf(file.beacons()); }},
        BindingCase{"customers",
                    [](store::Context& context, qint64 id) { context.insert<CustomerLocation>()->setCmsID(id); },
                    [](File& file, const json& ids) { file.addCustomersWithIDs(ids); },
                    [](const File& file) { return idsOf(file.customers()); }},
        BindingCase{"customerGroups",
                    [](store::Context& context, qint64 id) { context.insert<CustomerLocationGroup>()->setCmsID(id); },
                    [](File& file, const json& ids) { file.addCustomerGroupsWithIDs(ids); },
                    [](const File& file) { return idsOf(file.customerGroups()); }},
        BindingCase{"qrCodes", [](store::Context& context, qint64 id) { context.insert<QRCode>()->setCmsID(id); },
                    [](File& file, const json& ids) { file.addQRCodesWithIDS(ids); },
                    [](const File& file) { return idsOf(file.qrcodes()); }}),
    [](const ::testing::TestParamInfo<BindingCase>& named) { return named.param.label; });

// ---- locales and categories ----------------------------------------------------------------------------------------

TEST_F(RecordImportTest, ALocaleTakesItsFieldsAndTheUser) {
    const json item{
        {"id", "12"}, {"title", "Deutsch (Schweiz)"}, {"iso_full", "de_CH"}, {"iso5", "de-CH"}, {"iso2", "de"}};
    User* bob = User::userWithID(2, QStringLiteral("bob"));
    Locale* locale = Locale::localeWithID(12, m_alice);
    // With the user given to localeWithID and the one passed here, the locale has two users.
    locale->setProperties(item, bob);
    EXPECT_EQ(locale->cmsID(), 12);
    EXPECT_EQ(locale->title(), QStringLiteral("Deutsch (Schweiz)"));
    EXPECT_EQ(locale->iso_full(), QStringLiteral("de_CH"));
    EXPECT_EQ(locale->iso5(), QStringLiteral("de-CH"));
    EXPECT_EQ(locale->iso2(), QStringLiteral("de"));
    EXPECT_EQ(locale->users().size(), 2u);

    // Without a user the current one is taken; without properties or a current user nothing changes.
    Locale* other = Locale::localeWithID(13, bob);
    // Without a user argument the current user is added, so this locale also ends with two.
    other->setProperties(json{{"id", "13"}, {"title", "English"}});
    EXPECT_EQ(other->users().size(), 2u);
    EXPECT_EQ(other->title(), QStringLiteral("English"));
    other->setProperties(json());
    EXPECT_EQ(other->title(), QStringLiteral("English"));
    // With no current user left, the next call leaves the title as it was.
    AccountManager::logout();
    other->setProperties(json{{"id", "13"}, {"title", "Englisch"}});
    EXPECT_EQ(other->title(), QStringLiteral("English"));
}

TEST_F(RecordImportTest, ACategoryTakesItsTitleAndTime) {
    FileCategory* category = FileCategory::fileCategoryWithID(1001, m_german);
    category->setProperties(json{{"id", "1001"},
                                 {"title", "Kataloge"},
                                 {"time_modified", "2026-02-11 10:00:00"},
                                 {"child_ids", {"1002"}},
                                 {"parent_ids", json::array()}});
    EXPECT_EQ(category->name(), QStringLiteral("Kataloge"));
    // The modification time is read as local time, like document times.
    EXPECT_EQ(category->modified(), localTime(2026, 2, 11, 10, 0, 0));
    // Relations come only through their own calls.
    EXPECT_TRUE(category->subcategories().empty());
}

// set replaces the links from an id list within one locale, link adds one category directly, and
// members reads the same relation.
struct ImportTreeCase {
    std::string label;
    std::function<void(FileCategory& category, const json& ids, Locale* locale)> set;
    std::function<void(FileCategory& category, FileCategory* member)> link;
    std::function<std::vector<FileCategory*>(const FileCategory& category)> members;
};

std::ostream& operator<<(std::ostream& out, const ImportTreeCase& test) {
    return out << test.label;
}

class CategoryLinkTest : public RecordImportTest, public ::testing::WithParamInterface<ImportTreeCase> {};

TEST_P(CategoryLinkTest, IdListsReplaceTheLinksOfOneLocale) {
    const ImportTreeCase& test = GetParam();
    FileCategory* category = FileCategory::fileCategoryWithID(1001, m_german);
    // Ids without a record create categories in the given locale with no name yet.
    test.set(*category, json{"1002", "1003"}, m_german);
    const std::vector<FileCategory*> created = test.members(*category);
    ASSERT_EQ(created.size(), 2u);
    for (const FileCategory* member : created) {
        EXPECT_EQ(member->locale(), m_german);
        EXPECT_TRUE(member->name().isNull());
    }
    // A link to a category of another locale is left alone by an id list of the German tree.
    test.link(*category, FileCategory::fileCategoryWithID(1002, m_english));

    // Unlike location bindings, the numeric 1004 is linked here; German 1002 drops out of the
    // links while the English 1002 stays.
    test.set(*category, json{"1003", 1004}, m_german);
    std::vector<qint64> keys;
    for (const FileCategory* member : test.members(*category)) {
        // Key is cmsID * 100 plus the locale id, unique because locale ids stay below 100: English
        // 1002 gives 100208.
        keys.push_back(member->cmsID().value_or(-1) * 100 + member->localeID());
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys,
              (std::vector<qint64>{1002 * 100 + kEnglish, 1003 * 100 + kImportGerman, 1004 * 100 + kImportGerman}));
    // The unlinked German 1002 stays in the store.
    EXPECT_EQ(store::records::count<FileCategory>(), 5);

    // No array or no locale: nothing happens.
    test.set(*category, json("1003"), m_german);
    test.set(*category, json::array(), nullptr);
    // Still the three links left after the second id list.
    EXPECT_EQ(test.members(*category).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, CategoryLinkTest,
    ::testing::Values(
        ImportTreeCase{"subcategories",
                       [](FileCategory& category, const json& ids, Locale* locale) {
                           category.setSubcategoriesWithIDArray(ids, locale);
                       },
                       [](FileCategory& category, FileCategory* member) { category.addSubcategoriesObject(member); },
                       [](const FileCategory& category) { return category.subcategories(); }},
        ImportTreeCase{"supercategories",
                       [](FileCategory& category, const json& ids, Locale* locale) {
                           category.setParentcategoriesWithIDArray(ids, locale);
                       },
                       [](FileCategory& category, FileCategory* member) { category.addSupercategoriesObject(member); },
                       [](const FileCategory& category) { return category.supercategories(); }}),
    [](const ::testing::TestParamInfo<ImportTreeCase>& named) { return named.param.label; });

// ---- ids -------------------------------------------------------------------------------------------------------

struct ImportIdCase {
    // fromString is the expected NumberFromString result and integer the expected
    // Conversion::int32Value result for the same value.
    std::string label;
    json value;
    std::optional<qint64> fromString;
    qint64 integer;
};

std::ostream& operator<<(std::ostream& out, const ImportIdCase& test) {
    return out << test.label;
}

// Needs no store or user, so it uses plain TestWithParam instead of the fixture.
class IdConversionTest : public ::testing::TestWithParam<ImportIdCase> {};

TEST_P(IdConversionTest, OnlyWholeDecimalTextCountsAsAnIdWhileIntegersAcceptBoth) {
    EXPECT_EQ(NumberFromString::numberWithString(GetParam().value), GetParam().fromString);
    EXPECT_EQ(Conversion::int32Value(GetParam().value), GetParam().integer);
}

// NumberFromString accepts only text that is a whole signed decimal fitting 64 bits; numbers,
// flags and arrays give nothing. int32Value reads leading digits after spaces (" 12abc" gives 12),
// cuts fractions toward zero (-2.75 gives -2), takes true as 1, clamps overflow to 2147483647 and
// gives 0 for null, arrays and text without leading digits.
INSTANTIATE_TEST_SUITE_P(
    Values, IdConversionTest,
    ::testing::Values(ImportIdCase{"text", json("7"), 7, 7}, ImportIdCase{"number", json(7), std::nullopt, 7},
                      ImportIdCase{"leadingLetter", json("x7"), std::nullopt, 0},
                      ImportIdCase{"trailingLetters", json(" 12abc"), std::nullopt, 12},
                      ImportIdCase{"negative", json("-3"), -3, -3}, ImportIdCase{"null", json(), std::nullopt, 0},
                      ImportIdCase{"beyond32Bits", json("99999999999"), 99999999999LL, 2147483647},
                      ImportIdCase{"beyond64Bits", json("99999999999999999999"), std::nullopt, 2147483647},
                      ImportIdCase{"tooLargeNumber", json(99999999999LL), std::nullopt, 2147483647},
                      ImportIdCase{"fraction", json(-2.75), std::nullopt, -2},
                      ImportIdCase{"flag", json(true), std::nullopt, 1},
                      ImportIdCase{"array", json::array({"7"}), std::nullopt, 0}),
    [](const ::testing::TestParamInfo<ImportIdCase>& named) { return named.param.label; });

TEST_F(RecordImportTest, DrawingIdsNameTheDocumentTheUserAndTheCopy) {
    File* file = File::fileWithId(42, m_german);
    // Any user name will do: one is made current afresh.
    logIn(QStringLiteral("user1"), 9);
    // The id is the document's cmsID, an underscore and the current user's name: 42 and user1 give
    // "42_user1".
    EXPECT_EQ(file->getUserRedliningId(), QStringLiteral("42_user1"));
    ShareFile* copy = ShareFile::createShareFileWithFile(file, {1, 2});
    copy->setRedliningSalt(QStringLiteral("aZ09xY"));
    // A share copy puts its salt and an underscore before the document's id.
    EXPECT_EQ(copy->getUserRedliningId(), QStringLiteral("aZ09xY_42_user1"));
    // A record without a cmsID yields an empty id instead of one lacking its number.
    EXPECT_TRUE(mainContext().insert<File>()->getUserRedliningId().isEmpty());
}

}  // namespace
