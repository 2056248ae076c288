/*
 * Checks the app's store model against fixed expectations, then exercises its record classes on a
 * real store. The model tests walk appModel, salesModel and contentModel for entity order and
 * module, factories, relation inverses, which relations are to-one or cascade, enum constants as
 * member positions, optional and unusual attribute types, indexes, the absence of UNIQUE, and
 * localized sort keys. The store tests open a database file in a temporary folder of their own.
 * They check record descriptions, accessors that keep nil apart from empty values, two-sided
 * relation updates, saving and reading back, the tables in the file, and the default-store record
 * helpers.
 */
#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/Bookmark.h"
#include "app/foundation/entities/Businesscard.h"
#include "app/foundation/entities/CategorySorting.h"
#include "app/foundation/entities/Contact.h"
#include "app/foundation/entities/Contact_Product.h"
#include "app/foundation/entities/CustomerLocation.h"
#include "app/foundation/entities/CustomerLocationGroup.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileSorting.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Imprint.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/Photo.h"
#include "app/foundation/entities/Product.h"
#include "app/foundation/entities/QRCode.h"
#include "app/foundation/entities/Representation.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/ShareLink.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/entities/User.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Module names exactly as the model reports them; tests compare them as text against each entity's
// module.
constexpr char kContent[] = "Model";
constexpr char kSales[] = "Vestralon_SALES";

// "Entity.name", the form in which the expectations below list attributes and relations.
std::string qualified(const store::EntityDescription& entity, const QString& member) {
    return (entity.name + QLatin1Char('.') + member).toStdString();
}

// Pairs an entity name and module with the static functions its record class provides, so one list
// drives the checks for all 25 entities.
struct EntityCase {
    std::string name;
    std::string module;
    QString (*entityName)();
    store::EntityDescription (*entityDescription)();
    store::FetchRequest (*fetchRequest)();
    bool (*isRecordClass)(const store::ManagedObject*);
};

template <typename T>
EntityCase entityCase(const char* name, const char* module) {
    return {
        name, module, &T::entityName, &T::entityDescription, &T::fetchRequest, [](const store::ManagedObject* object) {
            return dynamic_cast<const T*>(object) != nullptr;
        }};
}

// The sales module first: the merge order is part of the model.
const std::vector<EntityCase>& entityCases() {
    // Built once on first use. An entity's position in this list must equal its index in the
    // merged model: 0 to 5 for sales and 6 to 24 for content.
    static const std::vector<EntityCase> cases = {
        entityCase<Contact>("Contact", kSales),
        entityCase<Contact_Product>("Contact_Product", kSales),
        entityCase<Photo>("Photo", kSales),
        entityCase<Businesscard>("Businesscard", kSales),
        entityCase<Product>("Product", kSales),
        entityCase<Representation>("Representation", kSales),
        entityCase<File>("File", kContent),
        entityCase<FileCategory>("FileCategory", kContent),
        entityCase<FileState>("FileState", kContent),
        entityCase<FileSorting>("FileSorting", kContent),
        entityCase<CategorySorting>("CategorySorting", kContent),
        entityCase<Locale>("Locale", kContent),
        entityCase<User>("User", kContent),
        entityCase<Resource>("Resource", kContent),
        entityCase<Thumbnail>("Thumbnail", kContent),
        entityCase<ShareFile>("ShareFile", kContent),
        entityCase<ShareLink>("ShareLink", kContent),
        entityCase<FavoriteFolder>("FavoriteFolder", kContent),
        entityCase<FavoriteFolderRelation>("FavoriteFolderRelation", kContent),
        entityCase<Bookmark>("Bookmark", kContent),
        entityCase<Beacon>("Beacon", kContent),
        entityCase<CustomerLocation>("CustomerLocation", kContent),
        entityCase<CustomerLocationGroup>("CustomerLocationGroup", kContent),
        entityCase<QRCode>("QRCode", kContent),
        entityCase<Imprint>("Imprint", kContent),
    };
    return cases;
}

// Every attribute or relation of the app model for which `select` answers true.
template <typename Member, typename Select>
std::set<std::string> membersWhere(std::vector<Member> store::EntityDescription::*members, Select select) {
    std::set<std::string> found;
    const store::Model& model = appModel();
    for (int e = 0; e < model.entityCount(); ++e) {
        const store::EntityDescription& entity = model.entity(e);
        for (const Member& member : entity.*members) {
            if (select(member)) {
                found.insert(qualified(entity, member.name));
            }
        }
    }
    return found;
}

TEST(EntitiesTest, EveryEntityLivesInItsModuleInMergeOrder) {
    const store::Model& model = appModel();
    // The merged model holds 25 entities, the 6 of sales followed by the 19 of content. Each name
    // must resolve to an entity with the expected module and index.
    ASSERT_TRUE(model.isFinished());
    EXPECT_EQ(model.version(), 2);
    ASSERT_EQ(model.entityCount(), int(entityCases().size()));
    for (size_t i = 0; i < entityCases().size(); ++i) {
        const EntityCase& c = entityCases()[i];
        SCOPED_TRACE(c.name);
        const store::EntityDescription* entity = model.entityNamed(QString::fromStdString(c.name));
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->module.toStdString(), c.module);
        EXPECT_EQ(entity->index, int(i));
        // The record class's static entityName, entityDescription and fetchRequest must all name
        // the same entity.
        EXPECT_EQ(c.entityName().toStdString(), c.name);
        EXPECT_EQ(c.entityDescription().name.toStdString(), c.name);
        EXPECT_EQ(c.fetchRequest().entityName.toStdString(), c.name);
    }
}

TEST(EntitiesTest, EachModuleHoldsOnlyItsOwnEntities) {
    struct Case {
        store::Model model;
        const char* module;
        int count;
    };
    // The separate models hold 6 and 19 entities, which add up to the merged model's 25.
    const Case cases[] = {{salesModel(), kSales, 6}, {contentModel(), kContent, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        ASSERT_EQ(c.model.entityCount(), c.count);
        for (int e = 0; e < c.model.entityCount(); ++e) {
            EXPECT_EQ(c.model.entity(e).module.toStdString(), c.module) << c.model.entity(e).name.toStdString();
        }
    }
}

TEST(EntitiesTest, FactoriesMakeTheRecordClassOfTheirEntity) {
    for (const EntityCase& c : entityCases()) {
        SCOPED_TRACE(c.name);
        const store::EntityDescription* entity = appModel().entityNamed(QString::fromStdString(c.name));
        ASSERT_NE(entity, nullptr);
        ASSERT_TRUE(entity->factory);
        // The new record is owned by the unique_ptr and destroyed at the end of the loop pass.
        const std::unique_ptr<store::ManagedObject> object = entity->factory();
        EXPECT_TRUE(c.isRecordClass(object.get()));
    }
}

TEST(EntitiesTest, EveryRelationPointsBackThroughItsInverse) {
    const store::Model& model = appModel();
    for (int e = 0; e < model.entityCount(); ++e) {
        const store::EntityDescription& entity = model.entity(e);
        for (size_t r = 0; r < entity.relations.size(); ++r) {
            const store::Relation& relation = entity.relations[r];
            SCOPED_TRACE(qualified(entity, relation.name));
            // Each relation must resolve both by index and by name: its destination's inverse
            // relation names this relation back and points to this entity and to this relation's
            // position.
            ASSERT_GE(relation.destinationEntity, 0);
            const store::EntityDescription& destination = model.entity(relation.destinationEntity);
            EXPECT_EQ(destination.name, relation.destination);
            ASSERT_GE(relation.inverseRelation, 0);
            // inverseRelation is an index into the destination's relations, so the asserts above
            // stop the case before an unresolved relation could be used to index with a negative
            // value.
            const store::Relation& inverse = destination.relations[size_t(relation.inverseRelation)];
            EXPECT_EQ(inverse.name, relation.inverse);
            EXPECT_EQ(inverse.inverse, relation.name);
            EXPECT_EQ(inverse.destinationEntity, e);
            EXPECT_EQ(inverse.inverseRelation, int(r));
        }
    }
}

TEST(EntitiesTest, OnlyTheseRelationsAreToOne) {
    // One-to-one relations appear from both sides, such as FileState.sortings with
    // FileSorting.fileState and Locale.imprint with Imprint.locale. Every relation not listed must
    // be to-many.
    const std::set<std::string> expected = {
        "Bookmark.file",
        "Bookmark.shareFile",
        "Businesscard.contact",
        "CategorySorting.category",
        "FavoriteFolder.locale",
        "FavoriteFolder.user",
        "FavoriteFolderRelation.fileState",
        "FavoriteFolderRelation.folder",
        "File.thumbnail",
        "FileCategory.locale",
        "FileSorting.fileState",
        "FileSorting.files",
        "FileState.file",
        "FileState.sortings",
        "FileState.user",
        "Imprint.locale",
        "Locale.imprint",
        "Photo.contact",
        "Resource.file",
        "ShareFile.file",
        "ShareFile.user",
        "ShareLink.shareFile",
    };
    EXPECT_EQ(membersWhere(&store::EntityDescription::relations,
                           [](const store::Relation& relation) { return !relation.toMany; }),
              expected);
}

TEST(EntitiesTest, OnlyPartsThatCannotStandAloneCascade) {
    // Only these eight relations delete their targets along with their owner, and no relation uses
    // NoAction.
    const std::set<std::string> cascading = {
        "Contact.businesscards", "Contact.photos",           "FavoriteFolder.fileRelations",
        "File.bookmarks",        "File.fileSortings",        "File.fileStates",
        "File.resources",        "FileState.folderRelations"};
    EXPECT_EQ(
        membersWhere(&store::EntityDescription::relations,
                     [](const store::Relation& relation) { return relation.deleteRule == store::DeleteRule::Cascade; }),
        cascading);
    EXPECT_TRUE(membersWhere(&store::EntityDescription::relations, [](const store::Relation& relation) {
                    return relation.deleteRule == store::DeleteRule::NoAction;
                }).empty());
}

TEST(EntitiesTest, EnumValuesArePositionsInTheDescription) {
    enum class Kind { Attribute, Relation };
    struct Case {
        const char* entity;
        const char* member;
        int value;
        Kind kind;
    };
    const Case cases[] = {
        {"File", "cmsID", File::kCmsID, Kind::Attribute},
        {"File", "title", File::kTitle, Kind::Attribute},
        {"File", "metatags", File::kMetatags, Kind::Attribute},
        {"File", "position", File::kPosition, Kind::Attribute},
        {"File", "thumbnail", File::kThumbnail, Kind::Relation},
        {"File", "qrcodes", File::kQrcodes, Kind::Relation},
        {"FileCategory", "localeID", FileCategory::kLocaleID, Kind::Attribute},
        {"FileCategory", "supercategories", FileCategory::kSupercategories, Kind::Relation},
        {"FileState", "pretendDeletion", FileState::kPretendDeletion, Kind::Attribute},
        {"FileState", "sortings", FileState::kSortings, Kind::Relation},
        {"FileSorting", "localeID", FileSorting::kLocaleID, Kind::Attribute},
        {"FileSorting", "fileState", FileSorting::kFileState, Kind::Relation},
        {"CategorySorting", "parentCategoryID", CategorySorting::kParentCategoryID, Kind::Attribute},
        {"CategorySorting", "category", CategorySorting::kCategory, Kind::Relation},
        {"Locale", "iso_full", Locale::kIso_full, Kind::Attribute},
        {"Locale", "imprint", Locale::kImprint, Kind::Relation},
        {"User", "secret", User::kSecret, Kind::Attribute},
        {"User", "shareFiles", User::kShareFiles, Kind::Relation},
        {"Resource", "pdfPage", Resource::kPdfPage, Kind::Attribute},
        {"Resource", "file", Resource::kFile, Kind::Relation},
        {"Thumbnail", "smallFilePath", Thumbnail::kSmallFilePath, Kind::Attribute},
        {"Thumbnail", "files", Thumbnail::kFiles, Kind::Relation},
        {"ShareFile", "exportPages", ShareFile::kExportPages, Kind::Attribute},
        {"ShareFile", "bookmarks", ShareFile::kBookmarks, Kind::Relation},
        {"ShareLink", "synced", ShareLink::kSynced, Kind::Attribute},
        {"ShareLink", "shareFile", ShareLink::kShareFile, Kind::Relation},
        {"FavoriteFolder", "pretendDeletion", FavoriteFolder::kPretendDeletion, Kind::Attribute},
        {"FavoriteFolder", "fileRelations", FavoriteFolder::kFileRelations, Kind::Relation},
        {"FavoriteFolderRelation", "synced", FavoriteFolderRelation::kSynced, Kind::Attribute},
        {"FavoriteFolderRelation", "folder", FavoriteFolderRelation::kFolder, Kind::Relation},
        {"Bookmark", "page", Bookmark::kPage, Kind::Attribute},
        {"Bookmark", "shareFile", Bookmark::kShareFile, Kind::Relation},
        {"Beacon", "minor", Beacon::kMinor, Kind::Attribute},
        {"Beacon", "files", Beacon::kFiles, Kind::Relation},
        {"CustomerLocation", "longitude", CustomerLocation::kLongitude, Kind::Attribute},
        {"CustomerLocation", "groups", CustomerLocation::kGroups, Kind::Relation},
        {"CustomerLocationGroup", "name", CustomerLocationGroup::kName, Kind::Attribute},
        {"CustomerLocationGroup", "files", CustomerLocationGroup::kFiles, Kind::Relation},
        {"QRCode", "text", QRCode::kText, Kind::Attribute},
        {"QRCode", "files", QRCode::kFiles, Kind::Relation},
        {"Imprint", "text", Imprint::kText, Kind::Attribute},
        {"Imprint", "locale", Imprint::kLocale, Kind::Relation},
        {"Contact", "cms_id", Contact::kCms_id, Kind::Attribute},
        {"Contact", "all_attachment_synced", Contact::kAll_attachment_synced, Kind::Attribute},
        {"Contact", "photos", Contact::kPhotos, Kind::Relation},
        {"Contact_Product", "create", Contact_Product::kCreate, Kind::Attribute},
        {"Contact_Product", "notice", Contact_Product::kNotice, Kind::Attribute},
        {"Photo", "synced", Photo::kSynced, Kind::Attribute},
        {"Photo", "contact", Photo::kContact, Kind::Relation},
        {"Businesscard", "data", Businesscard::kData, Kind::Attribute},
        {"Businesscard", "contact", Businesscard::kContact, Kind::Relation},
        {"Product", "active", Product::kActive, Kind::Attribute},
        {"Representation", "name", Representation::kName, Kind::Attribute},
    };
    // Each constant must equal the member's position in its own list, with attributes and
    // relations counted separately, so the kind picks whether attributeIndex or relationIndex is
    // asked.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entity) + "." + c.member);
        const store::EntityDescription* entity = appModel().entityNamed(QString::fromLatin1(c.entity));
        ASSERT_NE(entity, nullptr);
        const QString member = QString::fromLatin1(c.member);
        const int position = c.kind == Kind::Attribute ? entity->attributeIndex(member) : entity->relationIndex(member);
        EXPECT_EQ(position, c.value);
    }
}

TEST(EntitiesTest, OnlyServerIdsAndUnsetPositionsAreOptionalNumbers) {
    // Besides server ids, these numbers may be absent, and lookups compare them with nil.
    const QStringList optionalNumbers = {QStringLiteral("cmsID"),
                                         QStringLiteral("cms_id"),
                                         QStringLiteral("FileSorting.categoryID"),
                                         QStringLiteral("FileState.position"),
                                         QStringLiteral("Beacon.major"),
                                         QStringLiteral("Beacon.minor")};
    const store::Model& model = appModel();
    for (int e = 0; e < model.entityCount(); ++e) {
        const store::EntityDescription& entity = model.entity(e);
        for (const store::Attribute& attribute : entity.attributes) {
            SCOPED_TRACE(qualified(entity, attribute.name));
            // A name in the list matches either in any entity, as with cmsID and cms_id, or only
            // in the named one, as in Entity.attribute. Integer attributes that match nothing must
            // be required. The switch names every AttributeType and has no default.
            switch (attribute.type) {
                case store::AttributeType::Integer:
                    EXPECT_EQ(attribute.optional,
                              optionalNumbers.contains(attribute.name) ||
                                  optionalNumbers.contains(entity.name + QLatin1Char('.') + attribute.name));
                    break;
                case store::AttributeType::Flag:
                case store::AttributeType::IntegerList:
                    EXPECT_FALSE(attribute.optional);
                    break;
                case store::AttributeType::Text:
                case store::AttributeType::Date:
                case store::AttributeType::Bytes:
                    EXPECT_TRUE(attribute.optional);
                    break;
                case store::AttributeType::Double:
                    ADD_FAILURE() << "the model has no floating-point attributes";
                    break;
            }
        }
    }
}

TEST(EntitiesTest, AttributesWithAnUnusualTypeKeepIt) {
    struct Case {
        const char* entity;
        const char* attribute;
        store::AttributeType type;
    };
    // Types checked one by one, among them ShareLink.cmsID stored as Text, while File.cmsID is an
    // optional integer elsewhere in these tests.
    const Case cases[] = {
        {"ShareLink", "cmsID", store::AttributeType::Text},
        {"ShareFile", "exportPages", store::AttributeType::IntegerList},
        {"CustomerLocation", "latitude", store::AttributeType::Text},
        {"CustomerLocation", "longitude", store::AttributeType::Text},
        {"Contact_Product", "date", store::AttributeType::Flag},
        {"Contact", "cms_id", store::AttributeType::Integer},
        {"Photo", "data", store::AttributeType::Bytes},
        {"Businesscard", "data", store::AttributeType::Bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entity) + "." + c.attribute);
        const store::EntityDescription* entity = appModel().entityNamed(QString::fromLatin1(c.entity));
        ASSERT_NE(entity, nullptr);
        const int index = entity->attributeIndex(QString::fromLatin1(c.attribute));
        ASSERT_GE(index, 0);
        EXPECT_EQ(entity->attributes[size_t(index)].type, c.type);
    }
}

TEST(EntitiesTest, LookupKeysAreIndexed) {
    // Attributes that carry their own single-column index. The set must match exactly, so adding
    // or removing such an index fails here.
    const std::set<std::string> single = {
        "Beacon.cmsID",
        "CategorySorting.cmsID",
        "Contact.id",
        "CustomerLocation.cmsID",
        "CustomerLocationGroup.cmsID",
        "FavoriteFolder.cmsID",
        "FavoriteFolderRelation.cmsID",
        "File.cmsID",
        "FileCategory.cmsID",
        "FileCategory.localeID",
        "FileSorting.cmsID",
        "Imprint.cmsID",
        "Locale.cmsID",
        "Product.id",
        "QRCode.cmsID",
        "Representation.id",
        "Resource.cmsID",
        "ShareLink.cmsID",
        "Thumbnail.cmsID",
        "User.cmsID",
        "User.username",
    };
    EXPECT_EQ(membersWhere(&store::EntityDescription::attributes,
                           [](const store::Attribute& attribute) { return attribute.indexed; }),
              single);

    // Compound indexes per entity, with their columns in order. FileState has two indexes over the
    // same columns in both orders.
    const std::map<std::string, std::vector<QStringList>> compound = {
        {"Contact_Product", {{QStringLiteral("contact_id"), QStringLiteral("product_id")}}},
        {"FavoriteFolderRelation", {{QStringLiteral("fileState"), QStringLiteral("folder")}}},
        {"FileCategory", {{QStringLiteral("cmsID"), QStringLiteral("locale")}}},
        {"FileSorting", {{QStringLiteral("fileID"), QStringLiteral("categoryID"), QStringLiteral("localeID")}}},
        {"FileState",
         {{QStringLiteral("file"), QStringLiteral("user")}, {QStringLiteral("user"), QStringLiteral("file")}}},
    };
    const store::Model& model = appModel();
    for (int e = 0; e < model.entityCount(); ++e) {
        const store::EntityDescription& entity = model.entity(e);
        SCOPED_TRACE(entity.name.toStdString());
        const auto expected = compound.find(entity.name.toStdString());
        // An entity missing from the map must have no compound index; a listed one must match in
        // order, including the order of its columns.
        EXPECT_EQ(entity.indexes, expected == compound.end() ? std::vector<QStringList>{} : expected->second);
        // A compound index can only name what is a column of the entity's own table.
        for (const QStringList& index : entity.indexes) {
            for (const QString& column : index) {
                // A relation counts only when it is stored as a column, because one kept in a link
                // table has no column in the entity's table.
                const int relation = entity.relationIndex(column);
                EXPECT_TRUE(
                    entity.attributeIndex(column) >= 0 ||
                    (relation >= 0 && entity.relations[size_t(relation)].storage == store::RelationStorage::Column))
                    << column.toStdString();
            }
        }
    }
}

TEST(EntitiesTest, NothingIsDeclaredUnique) {
    // Searches every generated CREATE statement, ignoring case.
    for (const QString& statement : appModel().createStatements()) {
        EXPECT_FALSE(statement.contains(QLatin1String("UNIQUE"), Qt::CaseInsensitive)) << statement.toStdString();
    }
}

TEST(EntitiesTest, TitlesAndNamesSortInTheUsersOrder) {
    // Exactly these five attributes are marked localizedSortKey; any other title or name has no
    // such mark.
    const std::set<std::string> expected = {"FavoriteFolder.title", "File.title", "FileCategory.name", "Locale.title",
                                            "ShareFile.customTitle"};
    EXPECT_EQ(membersWhere(&store::EntityDescription::attributes,
                           [](const store::Attribute& attribute) { return attribute.localizedSortKey; }),
              expected);
}

// Records need a live context; the store file lives in a folder of the test's own.
class EntitiesStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        Error error;
        // Each test opens a fresh store file in its own temporary folder. On failure, the error's
        // log text is printed.
        m_store = store::Store::open(m_folder.path() + QStringLiteral("/Database.sqlite"), appModel(), &error);
        ASSERT_NE(m_store, nullptr) << error.logText().toStdString();
    }

    store::Context& context() { return m_store->mainContext(); }

    // Declared before m_store, so the store is destroyed first and the folder is removed only
    // after it.
    QTemporaryDir m_folder;
    std::unique_ptr<store::Store> m_store;
};

TEST_F(EntitiesStoreTest, QRCodeDescribesItselfForTheLog) {
    QRCode* code = context().insert<QRCode>();
    ASSERT_NE(code, nullptr);
    const store::ManagedObject* record = code;
    // Each unset value prints as (null). An empty string, set below, prints nothing after its
    // label instead.
    EXPECT_EQ(record->description().toStdString(), "<QRCode Name: (null), id: (null), text: (null)>");

    // The %2 in the name is printed as it stands, so the name does not go through placeholder
    // substitution.
    code->setName(QStringLiteral("Entrance %2"));
    code->setCmsID(-42);
    code->setText(QString::fromLatin1(""));
    EXPECT_EQ(record->description().toStdString(), "<QRCode Name: Entrance %2, id: -42, text: >");

    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly; the expected text keeps
    // its last digit.
    code->setCmsID(9007199254740993);
    code->setText(QStringLiteral("https://example.org/q"));
    EXPECT_EQ(record->description().toStdString(),
              "<QRCode Name: Entrance %2, id: 9007199254740993, text: https://example.org/q>");
}

TEST_F(EntitiesStoreTest, BeaconDescribesItselfForTheLog) {
    Beacon* beacon = context().insert<Beacon>();
    ASSERT_NE(beacon, nullptr);
    const store::ManagedObject* record = beacon;
    EXPECT_EQ(record->description().toStdString(), "<Beacon Name: (null), uuid: (null), major: (null), minor: (null)>");

    beacon->setName(QStringLiteral("Hall 3"));
    beacon->setUuid(QStringLiteral("F7826DA6-4FA2-4E98-8024-BC5B71E0893E"));
    beacon->setMajor(12);
    beacon->setMinor(65535);
    EXPECT_EQ(record->description().toStdString(),
              "<Beacon Name: Hall 3, uuid: F7826DA6-4FA2-4E98-8024-BC5B71E0893E, major: 12, minor: 65535>");
}

TEST_F(EntitiesStoreTest, AccessorsKeepNilApartFromEmptyAndZero) {
    File* file = context().insert<File>();
    ASSERT_NE(file, nullptr);
    // On a new record, the optional id is nullopt, text is null and the date is invalid, while
    // size and highlight read 0 and false.
    EXPECT_EQ(file->cmsID(), std::nullopt);
    EXPECT_TRUE(file->title().isNull());
    EXPECT_FALSE(file->publishStart().isValid());
    EXPECT_EQ(file->size(), 0);
    EXPECT_FALSE(file->highlight());

    // Zero is a real id, distinct from nullopt, and setting nullopt clears it again.
    file->setCmsID(0);
    EXPECT_EQ(file->cmsID(), std::optional<qint64>(0));
    file->setCmsID(std::nullopt);
    EXPECT_EQ(file->cmsID(), std::nullopt);

    // An empty string stays empty but not null; only QString() makes the value null again.
    file->setFilePath(QString::fromLatin1(""));
    EXPECT_FALSE(file->filePath().isNull());
    EXPECT_TRUE(file->filePath().isEmpty());
    file->setFilePath(QString());
    EXPECT_TRUE(file->filePath().isNull());

    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'560'000'000'123, Qt::UTC);
    file->setPublishStart(start);
    EXPECT_EQ(file->publishStart(), start);
    // An invalid QDateTime clears the date.
    file->setPublishStart(QDateTime());
    EXPECT_FALSE(file->publishStart().isValid());

    // 5,000,000,000 is beyond the 32-bit range, so size holds 64-bit values.
    file->setSize(5'000'000'000);
    file->setHighlight(true);
    EXPECT_EQ(file->size(), 5'000'000'000);
    EXPECT_TRUE(file->highlight());

    ShareFile* shareFile = context().insert<ShareFile>();
    EXPECT_TRUE(shareFile->exportPages().isEmpty());
    // Pages keep the order they were given in; they are not sorted.
    shareFile->setExportPages({3, 1, 7});
    EXPECT_EQ(shareFile->exportPages(), (QList<qint64>{3, 1, 7}));

    Photo* photo = context().insert<Photo>();
    EXPECT_TRUE(photo->data().isNull());
    // The explicit length of 5 keeps the trailing NUL, where the C-string constructor alone would
    // stop before it.
    photo->setData(QByteArray("\x89PNG\0", 5));
    EXPECT_EQ(photo->data(), QByteArray("\x89PNG\0", 5));

    Contact* contact = context().insert<Contact>();
    EXPECT_EQ(contact->cms_id(), std::nullopt);
    // id is a plain number that reads 0 when unset, while cms_id is optional and reads nullopt.
    EXPECT_EQ(contact->id(), 0);
    contact->setCms_id(17);
    EXPECT_EQ(contact->cms_id(), std::optional<qint64>(17));
}

TEST_F(EntitiesStoreTest, SettingOneSideOfARelationSetsTheOther) {
    File* file = context().insert<File>();
    Thumbnail* thumbnail = context().insert<Thumbnail>();
    // Setting one side fills in the other at once, before any save.
    file->setThumbnail(thumbnail);
    EXPECT_EQ(thumbnail->files(), std::vector<File*>{file});

    FileCategory* category = context().insert<FileCategory>();
    file->addCategoriesObject(category);
    EXPECT_EQ(category->files(), std::vector<File*>{file});
    file->removeCategoriesObject(category);
    EXPECT_TRUE(category->files().empty());

    FileCategory* parent = context().insert<FileCategory>();
    parent->addSubcategoriesObject(category);
    EXPECT_EQ(category->supercategories(), std::vector<FileCategory*>{parent});

    // One-to-one on both sides.
    FileState* state = context().insert<FileState>();
    FileSorting* sorting = context().insert<FileSorting>();
    // setSortings on the state sets fileState on the sorting, and setLocale on the imprint sets
    // imprint on the locale.
    state->setSortings(sorting);
    EXPECT_EQ(sorting->fileState(), state);
    Locale* locale = context().insert<Locale>();
    Imprint* imprint = context().insert<Imprint>();
    imprint->setLocale(locale);
    EXPECT_EQ(locale->imprint(), imprint);

    FavoriteFolder* folder = context().insert<FavoriteFolder>();
    FavoriteFolderRelation* membership = context().insert<FavoriteFolderRelation>();
    folder->addFileRelationsObject(membership);
    EXPECT_EQ(membership->folder(), folder);
    // Setting the folder to nullptr also removes the relation from the folder's list.
    membership->setFolder(nullptr);
    EXPECT_TRUE(folder->fileRelations().empty());
}

TEST_F(EntitiesStoreTest, SavedValuesReadBackInAnotherContext) {
    File* file = context().insert<File>();
    file->setCmsID(31);
    file->setTitle(QStringLiteral("Price list 2"));
    // This empty, non-null path is checked below to stay non-null after reading back.
    file->setFilePath(QString::fromLatin1(""));
    file->setDownloaded(true);
    ShareFile* shareFile = context().insert<ShareFile>();
    shareFile->setFile(file);
    shareFile->setExportPages({2, 4});
    const std::optional<Error> saveError = context().save();
    // The streamed message dereferences the error only when the assertion fails, which is exactly
    // when one exists.
    ASSERT_FALSE(saveError) << saveError->logText().toStdString();

    // A second context on the same store reads back what the save wrote, and fetching with the
    // plain fetchRequest returns every File.
    std::unique_ptr<store::Context> other = m_store->newPrivateContext();
    const std::vector<File*> files = other->fetch<File>(File::fetchRequest());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->cmsID(), std::optional<qint64>(31));
    EXPECT_EQ(files[0]->title().toStdString(), "Price list 2");
    EXPECT_FALSE(files[0]->filePath().isNull());
    // mimeType was never set and reads back null. The ShareFile link and the order of its pages
    // survive the round trip too.
    EXPECT_TRUE(files[0]->mimeType().isNull());
    EXPECT_TRUE(files[0]->downloaded());
    EXPECT_EQ(files[0]->size(), 0);
    const std::vector<ShareFile*> shareFiles = files[0]->shareFiles();
    ASSERT_EQ(shareFiles.size(), 1u);
    EXPECT_EQ(shareFiles[0]->exportPages(), (QList<qint64>{2, 4}));
}

}  // namespace

TEST_F(EntitiesStoreTest, TheStoreFileHoldsATableForEveryEntityAndLink) {
    QProcess sqlite;
    // Lists the tables with the sqlite3 command-line tool, which must be on the PATH. The output
    // is split on any whitespace into table names.
    sqlite.start(QStringLiteral("sqlite3"), {m_store->path(), QStringLiteral(".tables")});
    // The timeout is 30,000 ms. A tool that fails to start or never finishes makes waitForFinished
    // return false and this assertion fail.
    ASSERT_TRUE(sqlite.waitForFinished(30'000));
    const QStringList tables =
        QString::fromUtf8(sqlite.readAllStandardOutput()).split(QRegularExpression(QStringLiteral("\\s+")));
    const store::Model& model = appModel();
    int linkTables = 0;
    for (int e = 0; e < model.entityCount(); ++e) {
        const store::EntityDescription& entity = model.entity(e);
        EXPECT_TRUE(tables.contains(entity.table)) << entity.table.toStdString();
        for (const store::Relation& relation : entity.relations) {
            // A relation stored in a link table needs a table of its own in addition to the entity
            // tables.
            if (relation.storage == store::RelationStorage::LinkTable) {
                EXPECT_TRUE(tables.contains(relation.linkTable)) << relation.linkTable.toStdString();
                ++linkTables;
            }
        }
    }
    // The file must hold 25 entity tables and at least one link table.
    EXPECT_EQ(model.entityCount(), 25);
    EXPECT_GT(linkTables, 0);
}

// The everyday record operations work on the default store's main context when given none.
TEST_F(EntitiesStoreTest, RecordOperationsUseTheDefaultContext) {
    const QString path = m_store->path();
    // The store is moved into the default slot, which leaves m_store empty; the records helpers
    // below find it there.
    store::Store::setDefaultStore(std::move(m_store));
    for (qint64 id : {3, 1, 2}) {
        // Records are created out of order, as 3, 1, 2, and the sorted query below must return 3
        // first.
        store::records::create<File>()->setCmsID(id);
    }
    EXPECT_EQ(store::records::count<File>(), 3);
    File* two = store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), 2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->cmsID(), std::optional<qint64>(2));
    // With false, the largest id comes first.
    const auto sorted = store::records::findAllSorted<File>(QStringLiteral("cmsID"), false);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted.front()->cmsID(), std::optional<qint64>(3));
    // No error comes back, so the save succeeded.
    EXPECT_FALSE(store::records::saveToStoreAndWait().has_value());
    store::records::deleteObject(two);
    // After deleteObject, the record no longer matches the lookup.
    EXPECT_EQ(store::records::findAllByAttribute<File>(QStringLiteral("cmsID"), 2).size(), 0u);
    store::records::deleteAll<File>();
    EXPECT_EQ(store::records::count<File>(), 0);
    EXPECT_EQ(store::records::storeLocation(), path);
    // cleanUp drops the default store, after which storeLocation is empty.
    store::Store::cleanUp();
    EXPECT_EQ(store::records::storeLocation(), QString());
}
