#include "app/backend/DataImporter.h"
#include "app/backend/FileImporter.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/ContentScope.h"
#include "app/foundation/locale/LocaleManager.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Predicate.h"

#include <QVariantList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace {

// The main context's view follows the import: documents a complete list no longer names leave the category (or
// stop being highlights) there too. Only unlinks. False when that could not be saved: the list is not taken then.
bool mirrorOnMainContext(const QSet<qint64>& listed, qint64 categoryID) {
    store::Context& context = store::records::defaultContext();
    const User* user = AccountManager::currentUserInContext(&context);
    auto unlisted = [&listed, user](const File* file) { return FileImporter::leavesCompleteList(file, listed, user); };
    if (categoryID == FileCategory::kHighlightsID) {
        for (File* file : File::getHighlightFilesInContext(&context)) {
            if (unlisted(file)) {
                file->setHighlightState(false);
            }
        }
    } else {
        // Looked up, not created: the import that just succeeded found this category.
        Locale* locale = LocaleManager::getCurrentLocaleInContext(&context);
        FileCategory* category = locale && locale->cmsID()
                                     ? context.fetchFirst<FileCategory>(FileCategory::fetchRequest().where(
                                           store::Predicate::equal(QStringLiteral("cmsID"), categoryID) &&
                                           store::Predicate::equal(QStringLiteral("localeID"), *locale->cmsID())))
                                     : nullptr;
        if (!category) {
            return true;
        }
        // Only the members the list left out are loaded: every record the main context holds costs it time on
        // each merge of a worker's save.
        QVariantList ids;
        ids.reserve(listed.size());
        for (qint64 id : listed) {
            ids.append(id);
        }
        const store::Predicate members = store::Predicate::contains(QStringLiteral("categories"), category->objectID());
        const store::Predicate leaving =
            ids.isEmpty() ? members : members && store::Predicate::notIn(QStringLiteral("cmsID"), ids);
        for (File* file : context.fetch<File>(File::fetchRequest().where(leaving))) {
            if (unlisted(file)) {
                category->removeFilesObject(file);
            }
        }
    }
    if (const std::optional<Error> error = context.save()) {
        LOG_ERROR(QStringLiteral("Cannot save the file list of category %1: %2")
                      .arg(QString::number(categoryID), error->logText()));
        return false;
    }
    return true;
}

}  // namespace

bool DataImporter::insertFilesWithJSON(const nlohmann::json& json, qint64 categoryID) {
    return insertFilesWithJSON(json, categoryID,
                               ListRequest{FileImporter::isCompleteList(json, categoryID), ContentScope::generation()});
}

bool DataImporter::insertFilesWithJSON(const nlohmann::json& json, qint64 categoryID, const ListRequest& request) {
    // Only a complete list speaks for what it leaves out; a list of changes names its removals itself.
    const bool complete = FileImporter::isCompleteList(json, request);
    const bool imported = FileImporter::importFilesWithJSON(json, categoryID, request);
    bool mirrored = true;
    if (imported && complete) {
        const QSet<qint64> listed = FileImporter::listedIDs(json);
        dispatch::mainQueue().sync([&listed, &mirrored, categoryID, &request] {
            // The main context's current locale is the new one after a switch: nothing of it is unlinked for a list
            // of the old one, and the list counts as not imported.
            mirrored = !ContentScope::changedSince(request.scope) && mirrorOnMainContext(listed, categoryID);
        });
    }
    // A list whose save failed counts as not imported: the request reports the failure and keeps the list's stamp,
    // so the next request asks for the list again.
    return imported && mirrored;
}

bool DataImporter::importFilesWithJSON(const nlohmann::json& json) {
    return FileImporter::importFilesWithJSON(json);
}
