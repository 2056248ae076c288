#include "app/backend/DataImporter.h"
#include "app/backend/RecordSaving.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/CustomerLocation.h"
#include "app/foundation/entities/CustomerLocationGroup.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Imprint.h"
#include "app/foundation/entities/JsonFields.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/QRCode.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/values/Conversion.h"
#include "app/foundation/values/JsonText.h"
#include "app/foundation/values/NumberFromString.h"
#include "platform/core/Error.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Predicate.h"

#include <QVariant>
#include <QVariantList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace {

using store::recordValue;
using backendrecords::saveLogged;

using store::Predicate;

using jsonfields::field;

// A required key must carry a value: a null would be written into the row as if it were one.
bool hasAll(const nlohmann::json& item, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (field(item, key).is_null()) {
            return false;
        }
    }
    return true;
}

// Texts as they came, numbers and booleans by their JSON spelling; a null text for anything else.
QString textOf(const nlohmann::json& value) {
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    if (value.is_number() || value.is_boolean()) {
        return QString::fromStdString(value.dump());
    }
    return QString();
}

std::optional<qint64> idOf(const nlohmann::json& item, const char* key = "id") {
    return NumberFromString::numberWithString(field(item, key));
}

// The list of an answer; nullptr when there is none to mirror.
const nlohmann::json* itemsOf(const nlohmann::json& answer) {
    const nlohmann::json& items = field(answer, "items");
    return items.is_array() ? &items : nullptr;
}

template <typename T>
T* findByCmsID(store::Context& context, qint64 id) {
    return context.fetchFirst<T>(T::fetchRequest().where(Predicate::equal("cmsID", id)));
}

template <typename T>
T* findOrCreate(store::Context& context, qint64 id) {
    T* row = findByCmsID<T>(context, id);
    if (!row) {
        row = context.insert<T>();
        row->setCmsID(id);
    }
    return row;
}

// The stored rows of the kind within `scope` that the list does not name. They are fetched by their server id, so
// rows that have none yet (made here, not yet sent) never match.
template <typename T>
std::vector<T*> unlistedRows(store::Context& context, const QVariantList& listed, const Predicate& scope) {
    return context.fetch<T>(T::fetchRequest().where(Predicate::notIn("cmsID", listed) && scope));
}

template <typename T>
void deleteUnlisted(store::Context& context, const QVariantList& listed, const Predicate& scope) {
    for (T* row : unlistedRows<T>(context, listed, scope)) {
        context.deleteObject(row);
    }
}

// Made or changed here and not yet sent: the favourite sync still has to tell the server.
bool isUnsent(const FavoriteFolderRelation* relation) {
    return !relation->synced() && !relation->pretendDeletion();
}

// A folder the server no longer lists goes with its assignments, unless it holds assignments made here that were
// never sent: then it stays as a folder made here (no server id, unsynced), so that the favourite sync creates it
// anew and sends them into it. Its other assignments went with the folder on the server and go here too.
void dropUnlistedFolder(store::Context& context, FavoriteFolder* folder) {
    const std::vector<FavoriteFolderRelation*> relations = folder->fileRelations();
    if (std::none_of(relations.begin(), relations.end(), isUnsent)) {
        context.deleteObject(folder);
        return;
    }
    LOG_INFO(
        QStringLiteral("Favourite folder %1 is gone from the server but holds unsent favourites: kept to send again")
            .arg(folder->cmsID().value_or(0)));
    for (FavoriteFolderRelation* relation : relations) {
        if (!isUnsent(relation)) {
            context.deleteObject(relation);
        }
    }
    folder->setCmsID(std::nullopt);
    folder->setSynced(false);
}

// Writes one row of the list and answers its server id, or nothing when the row was skipped.
using RowWriter = std::function<std::optional<qint64>(store::Context& context, const nlohmann::json& item)>;

// Deletes the unlisted rows of the list's scope.
template <typename T>
using Mirror = std::function<void(store::Context& context, const QVariantList& listed)>;

template <typename T>
Mirror<T> deletingUnlisted(const Predicate& scope = Predicate::truePredicate()) {
    return [scope](store::Context& context, const QVariantList& listed) { deleteUnlisted<T>(context, listed, scope); };
}

// Rows first, then the mirror, then the save.
template <typename T>
bool importList(const nlohmann::json& answer, const RowWriter& writeRow,
                const Mirror<T>& mirror = deletingUnlisted<T>()) {
    const nlohmann::json* items = itemsOf(answer);
    if (!items) {
        return false;
    }
    store::Context& context = store::records::defaultContext();
    QVariantList listed;
    for (const nlohmann::json& item : *items) {
        if (const std::optional<qint64> id = writeRow(context, item)) {
            listed.push_back(*id);
        }
    }
    mirror(context, listed);
    return saveLogged(context);
}

// The server sends "" for a beacon without major or minor. A number is taken as the value it is; anything
// else counts as none.
std::optional<qint64> beaconNumber(const nlohmann::json& value) {
    if (value.is_string() && value.get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    if (value.is_string() || value.is_number()) {
        return Conversion::int32Value(value);
    }
    return std::nullopt;
}

}  // namespace

bool DataImporter::importLocalesWithJSON(const nlohmann::json& json) {
    const nlohmann::json* items = itemsOf(json);
    if (!items) {
        LOG_ERROR(QStringLiteral("Something went wrong... There should be locale items in json"));
        return false;
    }
    store::Context& context = store::records::defaultContext();
    User* user = AccountManager::currentUserInContext(&context);
    if (!user) {
        // The list names the locales of one user; without a user there is nobody to give them to.
        LOG_ERROR(QStringLiteral("Locales not imported: nobody is logged in"));
        return false;
    }
    QVariantList listed;
    for (const nlohmann::json& item : *items) {
        if (const std::optional<qint64> id = idOf(item)) {
            listed.push_back(*id);
        }
    }
    // The list names the current user's locales only: a locale it leaves out loses this user and goes once nobody
    // holds it; the other users' locales stay.
    for (Locale* locale : unlistedRows<Locale>(context, listed, Predicate::contains("users", user->objectID()))) {
        locale->removeUsersObject(user);
        if (locale->users().empty()) {
            context.deleteObject(locale);
        }
    }
    for (const nlohmann::json& item : *items) {
        const std::optional<qint64> id = idOf(item);
        if (!id) {
            continue;
        }
        if (Locale* locale = Locale::localeWithID(id, nullptr, &context)) {
            locale->setProperties(item);
        }
    }
    return saveLogged(context);
}

bool DataImporter::importImprintWithJSON(const nlohmann::json& json) {
    if (!hasAll(json, {"id", "text"})) {
        const Error error(QStringLiteral("QV"), -404, QStringLiteral("cmsID or text are missing"));
        LOG_ERROR(error.logText());
        return false;
    }
    store::Context& context = store::records::defaultContext();
    Locale* locale = LocaleManager::getCurrentLocaleInContext(&context);
    if (!locale) {
        // An imprint belongs to a locale; one without would never be shown nor replaced.
        LOG_ERROR(QStringLiteral("Imprint not imported: there is no current locale"));
        return false;
    }
    for (Imprint* old : context.fetch<Imprint>(
             Imprint::fetchRequest().where(Predicate::equal("locale", QVariant::fromValue(locale->objectID()))))) {
        context.deleteObject(old);
    }
    Imprint* imprint = context.insert<Imprint>();
    imprint->setCmsID(idOf(json));
    imprint->setText(textOf(field(json, "text")));
    imprint->setLocale(locale);
    return saveLogged(context);
}

bool DataImporter::importBeaconListWithJSON(const nlohmann::json& json) {
    return importList<Beacon>(json, [](store::Context& context, const nlohmann::json& item) -> std::optional<qint64> {
        const std::optional<qint64> id = idOf(item);
        const nlohmann::json& uuid = field(item, "uuid");
        if (!id || !uuid.is_string()) {
            return std::nullopt;
        }
        Beacon::createBeaconWithID(id, QString::fromStdString(uuid.get<std::string>()).toUpper(),
                                   beaconNumber(field(item, "major")), beaconNumber(field(item, "minor")),
                                   textOf(field(item, "name")), &context);
        return id;
    });
}

bool DataImporter::importCustomerListWithJSON(const nlohmann::json& json) {
    return importList<CustomerLocation>(
        json, [](store::Context& context, const nlohmann::json& item) -> std::optional<qint64> {
            const std::optional<qint64> id = idOf(item);
            if (!id || !hasAll(item, {"lat", "lng", "name"})) {
                return std::nullopt;
            }
            CustomerLocation* customer = findOrCreate<CustomerLocation>(context, *id);
            customer->setLatitude(textOf(field(item, "lat")));
            customer->setLongitude(textOf(field(item, "lng")));
            customer->setName(textOf(field(item, "name")));
            LOG_INFO(QStringLiteral("imported customer with id: %1").arg(*id));
            return id;
        });
}

bool DataImporter::importCustomerGroupListWithJSON(const nlohmann::json& json) {
    return importList<CustomerLocationGroup>(
        json, [](store::Context& context, const nlohmann::json& item) -> std::optional<qint64> {
            const std::optional<qint64> id = idOf(item);
            const nlohmann::json& members = field(item, "customer_ids");
            if (!id || !members.is_array() || !hasAll(item, {"name"})) {
                return std::nullopt;
            }
            CustomerLocationGroup* group = findOrCreate<CustomerLocationGroup>(context, *id);
            group->setName(textOf(field(item, "name")));
            // Members are only ever added: a customer the list no longer names stays in the group.
            for (const nlohmann::json& memberID : members) {
                const std::optional<qint64> customerID = NumberFromString::numberWithString(memberID);
                CustomerLocation* customer = customerID ? findByCmsID<CustomerLocation>(context, *customerID) : nullptr;
                if (!customer) {
                    LOG_ERROR(QStringLiteral("CRITICAL ERROR! Customer with id %1 should exist!")
                                  .arg(memberID.is_string() ? QString::fromStdString(memberID.get<std::string>())
                                                            : jsontext::excerpt(memberID)));
                    continue;
                }
                group->addCustomersObject(customer);
            }
            return id;
        });
}

bool DataImporter::importQRCodesListWithJSON(const nlohmann::json& json) {
    return importList<QRCode>(json, [](store::Context& context, const nlohmann::json& item) -> std::optional<qint64> {
        const std::optional<qint64> id = idOf(item);
        if (!id || !hasAll(item, {"url", "name"})) {
            return std::nullopt;
        }
        QRCode* code = findOrCreate<QRCode>(context, *id);
        code->setName(textOf(field(item, "name")));
        code->setText(textOf(field(item, "url")));
        return id;
    });
}

bool DataImporter::importFavoriteFoldersWithJSON(const nlohmann::json& json) {
    if (!itemsOf(json)) {
        return false;
    }
    store::Context& context = store::records::defaultContext();
    User* user = AccountManager::currentUserInContext(&context);
    Locale* locale = LocaleManager::getCurrentLocaleInContext(&context);
    if (!user || !locale) {
        // The folders would be given to nobody, and the mirror would then delete the owners' own.
        LOG_ERROR(QStringLiteral("Favourite folders not imported: there is no current user or locale"));
        return false;
    }
    return importList<FavoriteFolder>(
        json,
        [user, locale](store::Context& rows, const nlohmann::json& item) -> std::optional<qint64> {
            const std::optional<qint64> id = idOf(item);
            if (!id || !hasAll(item, {"name"})) {
                return std::nullopt;
            }
            FavoriteFolder* folder = findOrCreate<FavoriteFolder>(rows, *id);
            folder->setSynced(true);
            folder->setLocale(locale);
            folder->setUser(user);
            folder->setTitle(textOf(field(item, "name")));
            return id;
        },
        // The list names the current user's folders of the current locale.
        [user, locale](store::Context& rows, const QVariantList& listed) {
            const Predicate scope =
                Predicate::equal("user", recordValue(user)) && Predicate::equal("locale", recordValue(locale));
            for (FavoriteFolder* folder : unlistedRows<FavoriteFolder>(rows, listed, scope)) {
                dropUnlistedFolder(rows, folder);
            }
        });
}

bool DataImporter::importFavoriteFoldersFileRelationsWithJSON(const nlohmann::json& json) {
    if (!itemsOf(json)) {
        return false;
    }
    store::Context& mainContext = store::records::defaultContext();
    User* user = AccountManager::currentUserInContext(&mainContext);
    if (!user) {
        // The assignments would go to nobody, and the mirror could not tell whose to delete.
        LOG_ERROR(QStringLiteral("Favourite assignments not imported: nobody is logged in"));
        return false;
    }
    // The list names the current user's assignments. Those made here and not yet sent stay; a deletion not yet
    // sent may go, since the server no longer has the assignment either.
    const Predicate scope = Predicate::equal("fileState.user", recordValue(user)) &&
                            (Predicate::equal("synced", true) || Predicate::equal("pretendDeletion", true));
    return importList<FavoriteFolderRelation>(
        json,
        [](store::Context& context, const nlohmann::json& item) -> std::optional<qint64> {
            const std::optional<qint64> folderID = idOf(item, "folder_id");
            const std::optional<qint64> fileID = idOf(item, "file_id");
            if (!folderID || !fileID) {
                return std::nullopt;
            }
            // Folder 0 is the server's way of saying "a favourite in no folder".
            FavoriteFolder* folder = findByCmsID<FavoriteFolder>(context, *folderID);
            if (!folder && *folderID != 0) {
                LOG_ERROR(QStringLiteral("favorite folder with id '%1' does not exist").arg(*folderID));
                return std::nullopt;
            }
            File* file = findByCmsID<File>(context, *fileID);
            if (!file) {
                LOG_ERROR(QStringLiteral("file with id '%1' does not exist").arg(*fileID));
                return std::nullopt;
            }
            FileState* state = file->fileStateForCurrentUserInContext(&context);
            if (!state) {
                LOG_ERROR(QStringLiteral("file with id '%1' has no state of the current user").arg(*fileID));
                return std::nullopt;
            }
            state->addToFavoriteFolder(folder);
            state->setFavorite(true);
            FavoriteFolderRelation* relation = FavoriteFolderRelation::relationForFileState(state, folder, &context);
            if (!relation) {
                return std::nullopt;
            }
            const std::optional<qint64> id = idOf(item);
            relation->setCmsID(id);
            relation->setSynced(true);
            return id;
        },
        deletingUnlisted<FavoriteFolderRelation>(scope));
}
