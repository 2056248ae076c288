#include "app/backend/DataImporter.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/RecordSaving.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/CategorySorting.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/JsonFields.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/ContentScope.h"
#include "app/foundation/settings/TimestampManager.h"
#include "app/foundation/values/Conversion.h"
#include "app/foundation/values/NumberFromString.h"
#include "platform/log/Log.h"
#include "platform/store/Context.h"
#include "platform/store/ObjectID.h"
#include "platform/store/Predicate.h"
#include "platform/store/Store.h"

#include <QVariant>
#include <QVariantList>

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// One category import at a time: each one decides what to delete from what the store holds, so two of them
// interleaving could each keep what the other deletes. The turn never covers a wait for the main thread: the
// documents of a deleted category are deleted after the turn, because a document's deletion announces itself
// on the main thread, and that thread may itself be waiting for its turn here.

namespace {

using backendrecords::saveLogged;
using store::recordValue;

using store::Predicate;

std::mutex& categoryImportTurn() {
    static std::mutex turn;
    return turn;
}

using jsonfields::field;

bool hasValue(const nlohmann::json& object, const char* key) {
    return !field(object, key).is_null();
}

class CategoryListImport {
public:
    CategoryListImport(store::Context& context, const nlohmann::json& answer, Locale& locale, User& user)
        : m_context(context), m_answer(answer), m_locale(locale), m_user(user) {}

    void writeItems(const nlohmann::json& items) {
        for (const nlohmann::json& item : items) {
            const std::optional<qint64> id = itemID(item);
            if (!id) {
                continue;
            }
            m_listed.push_back(*id);
            if (FileCategory* category = FileCategory::fileCategoryWithID(id, &m_locale, &m_user, &m_context)) {
                category->setProperties(item);
            }
        }
        // Links only once every listed category exists, so that links between listed categories always find
        // their rows.
        for (const nlohmann::json& item : items) {
            const std::optional<qint64> id = itemID(item);
            if (!id) {
                continue;
            }
            FileCategory* category = m_context.fetchFirst<FileCategory>(FileCategory::fetchRequest().where(
                Predicate::equal("cmsID", *id) && Predicate::equal("locale", recordValue(&m_locale))));
            if (category) {
                category->setSubcategoriesWithIDArray(field(item, "child_ids"), &m_locale, &m_context);
                category->setParentcategoriesWithIDArray(field(item, "parent_ids"), &m_locale, &m_context);
            }
        }
    }

    void writeSortings() {
        const nlohmann::json& sortings = field(m_answer, "sortings");
        if (!sortings.is_array()) {
            return;
        }
        for (const nlohmann::json& sorting : sortings) {
            // Without these two a sorting would place a category with id 0.
            if (!hasValue(sorting, "id") || !hasValue(sorting, "category_id")) {
                LOG_WARN(QStringLiteral("Skipping a category sorting without \"id\" or \"category_id\""));
                continue;
            }
            const std::optional<qint64> id = sortingID(sorting, "id");
            const std::optional<qint64> categoryID = sortingID(sorting, "category_id");
            const std::optional<qint64> parentID = sortingID(sorting, "parent_category_id");
            const std::optional<qint64> localeID = sortingID(sorting, "locale_id");
            if (!id || !categoryID || !parentID || !localeID) {
                continue;
            }
            FileCategory* category = FileCategory::fileCategoryWithID(categoryID, &m_locale, &m_user, &m_context);
            if (!category) {
                continue;
            }
            CategorySorting* placed = CategorySorting::sortingWithID(id, category, *parentID, *localeID, &m_context);
            if (placed) {
                placed->setPosition(Conversion::int64Value(field(sorting, "position")));
            }
        }
    }

    void deleteUnlistedCategories() {
        for (FileCategory* category : m_context.fetch<FileCategory>(
                 FileCategory::fetchRequest().where(inLocale() && Predicate::notIn("cmsID", m_listed) &&
                                                    Predicate::contains("users", m_user.objectID())))) {
            deleteCategory(category);
        }
    }

    void applyChanges() {
        const QVariantList deleted = Conversion::stringToNumber(field(m_answer, "delete"));
        const QVariantList removed = Conversion::stringToNumber(field(m_answer, "removed"));
        const std::vector<FileCategory*> toDelete = m_context.fetch<FileCategory>(
            FileCategory::fetchRequest().where(inLocale() && Predicate::in("cmsID", deleted)));
        const std::vector<FileCategory*> toLeave = m_context.fetch<FileCategory>(
            FileCategory::fetchRequest().where(inLocale() && Predicate::in("cmsID", removed)));
        for (FileCategory* category : toDelete) {
            deleteCategory(category);
        }
        for (FileCategory* category : toLeave) {
            if (!category->isDeleted()) {
                category->removeUsersObject(&m_user);
            }
        }
    }

    // Rows made only for a link or a sorting and never described by an item.
    void deleteNamelessCategories() {
        for (FileCategory* category : m_context.fetch<FileCategory>(FileCategory::fetchRequest().where(
                 inLocale() && (Predicate::isNull("name") || Predicate::equal("name", QString()))))) {
            deleteCategory(category);
        }
    }

    const std::vector<store::ObjectID>& documentsOfDeletedCategories() const { return m_leftDocuments; }

private:
    // The highlights' marker is no category: an item under that id would share their file list and stamp.
    static std::optional<qint64> itemID(const nlohmann::json& item) {
        const std::optional<qint64> id = NumberFromString::numberWithString(field(item, "id"));
        if (id == FileCategory::kHighlightsID) {
            LOG_WARN(QStringLiteral("Ignoring a category with the id %1, which stands for the highlights").arg(*id));
            return std::nullopt;
        }
        return id;
    }

    // A missing parent or locale counts as 0; a value that is there must be a whole id.
    static std::optional<qint64> sortingID(const nlohmann::json& sorting, const char* key) {
        const nlohmann::json& value = field(sorting, key);
        if (value.is_null()) {
            return 0;
        }
        const std::optional<qint64> id = Conversion::serverID(value);
        if (!id) {
            LOG_WARN(QStringLiteral("Skipping a category sorting whose \"%1\" is %2, not a whole number within range")
                         .arg(QString::fromLatin1(key), Conversion::describeRefusedID(value)));
        }
        return id;
    }

    Predicate inLocale() const { return Predicate::equal("locale", recordValue(&m_locale)); }

    // The category's own deletion would delete its documents now; they are taken off it and kept for after
    // the turn instead.
    void deleteCategory(FileCategory* category) {
        for (File* file : category->files()) {
            m_leftDocuments.push_back(file->objectID());
            category->removeFilesObject(file);
        }
        m_context.deleteObject(category);
    }

    store::Context& m_context;
    const nlohmann::json& m_answer;
    Locale& m_locale;
    User& m_user;
    QVariantList m_listed;
    std::vector<store::ObjectID> m_leftDocuments;
};

// Steps that run during the turn; answers whether the list was written, and what documents lost a category.
bool importDuringTurn(store::Context& context, const nlohmann::json& answer, const QString& localeID,
                      const ListRequest& request, std::vector<store::ObjectID>& leftDocuments) {
    const std::optional<qint64> localeNumber = Conversion::serverIDFromText(localeID.toStdString());
    Locale* locale =
        localeNumber
            ? context.fetchFirst<Locale>(Locale::fetchRequest().where(Predicate::equal("cmsID", *localeNumber)))
            : nullptr;
    if (!locale) {
        LOG_ERROR(QStringLiteral("Something went wrong... Locale with ID '%1' does not exist").arg(localeID));
        return false;
    }
    User* user = AccountManager::currentUserInContext(&context);
    if (!user) {
        LOG_ERROR(QStringLiteral("Categories not imported: nobody is logged in"));
        return false;
    }
    if (ContentScope::changedSince(request.scope)) {
        LOG_INFO(QStringLiteral("Categories not imported: the content locale changed since they were asked for"));
        return false;
    }

    const bool completeList = !answer.contains("delete") || request.completeList;
    const nlohmann::json& items = field(answer, "items");
    if (completeList && !items.is_array()) {
        // A complete list deletes whatever it does not name: read without items it would empty the user's tree.
        LOG_ERROR(QStringLiteral("Category list refused: a complete list needs an \"items\" array"));
        return false;
    }

    CategoryListImport import(context, answer, *locale, *user);
    if (items.is_array()) {
        import.writeItems(items);
    }
    import.writeSortings();
    if (completeList) {
        import.deleteUnlistedCategories();
    } else {
        import.applyChanges();
    }
    import.deleteNamelessCategories();
    leftDocuments = import.documentsOfDeletedCategories();
    return true;
}

// A document goes only when no other category lists it and it is no highlight.
// False when their deletion could not be saved: the import then reports a failure, so that its stamp is not
// stored and the next sync hears of the list again.
bool dropDocumentsOfDeletedCategories(store::Context& context, const std::vector<store::ObjectID>& documents) {
    if (documents.empty()) {
        return true;
    }
    for (const store::ObjectID& id : documents) {
        if (File* file = context.existing<File>(id)) {
            // Their categories were deleted on the server: each document that goes, goes for every user.
            file->deleteIfUnlisted(nullptr, File::DrawingsGo::OfAllUsers);
        }
    }
    return saveLogged(context);
}

}  // namespace

bool DataImporter::importCategoriesWithJSON(const nlohmann::json& json, const QString& localeID) {
    const TimestampManager& timestamps = InterfaceManager::sharedInstance().timestampManager();
    return importCategoriesWithJSON(
        json, localeID, ListRequest{timestamps.timestampForCategoryList() == "0", ContentScope::generation()});
}

bool DataImporter::importCategoriesWithJSON(const nlohmann::json& json, const QString& localeID,
                                            const ListRequest& request) {
    if (!json.is_object()) {
        LOG_ERROR(QStringLiteral("Expected an dictionary! Was <%1>").arg(QString::fromUtf8(json.type_name())));
        return false;
    }
    store::Store* persistent = store::Store::defaultStore();
    if (!persistent) {
        LOG_ERROR(QStringLiteral("Categories not imported: there is no store"));
        return false;
    }
    // Outside the turn: the first use of the REST client builds it on the main thread.
    InterfaceManager::sharedInstance();

    const std::unique_ptr<store::Context> context = persistent->newPrivateContext();
    // Each deleted category drops its stamp; they are stored once, after the import.
    const TimestampManager::DeferredStore oneStampWrite;
    bool imported = false;
    std::vector<store::ObjectID> leftDocuments;
    {
        const std::lock_guard turn(categoryImportTurn());
        imported = importDuringTurn(*context, json, localeID, request, leftDocuments);
        // An unsaved import is no import: the request must not store the answer's stamp.
        if (!saveLogged(*context)) {
            imported = false;
            leftDocuments.clear();
        }
    }
    if (!dropDocumentsOfDeletedCategories(*context, leftDocuments)) {
        imported = false;
    }
    LOG_INFO(QStringLiteral("import finished"));
    return imported;
}
