#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LocaleManager.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

// Categories are imported by one category-list import at a time, so unlike documents and sortings they are
// found and created without a lock.

FileCategory* FileCategory::fileCategoryWithID(std::optional<qint64> id) {
    return fileCategoryWithID(id, nullptr, nullptr, nullptr);
}

FileCategory* FileCategory::fileCategoryWithID(std::optional<qint64> id, Locale* locale) {
    return fileCategoryWithID(id, locale, nullptr, nullptr);
}

FileCategory* FileCategory::fileCategoryWithID(std::optional<qint64> id, Locale* locale, User* user) {
    return fileCategoryWithID(id, locale, user, nullptr);
}

FileCategory* FileCategory::fileCategoryWithID(std::optional<qint64> id, Locale* locale, User* user,
                                               store::Context* context) {
    if (!id) {
        LOG_ERROR(QStringLiteral("FileCategory needs a valid ID"));
        return nullptr;
    }
    if (*id == kHighlightsID) {
        // The highlights have no category record; one under their marker would take over their list and stamp.
        LOG_ERROR(QStringLiteral("FileCategory %1 refused: the id stands for the highlights").arg(*id));
        return nullptr;
    }
    store::Context& target = store::records::orDefault(context);

    // Records of another context are found again here; the current user or locale stands in when that
    // context cannot see them (or when none was given).
    User* owner = lookup::inContext(user, target);
    if (!owner) {
        owner = AccountManager::currentUserInContext(&target);
    }
    Locale* categoryLocale = lookup::inContext(locale, target);
    if (!categoryLocale) {
        categoryLocale = LocaleManager::getCurrentLocaleInContext(&target);
    }
    if (!owner || !categoryLocale) {
        LOG_ERROR(QStringLiteral("FileCategory needs a user and a locale"));
        return nullptr;
    }

    FileCategory* category = target.fetchFirst<FileCategory>(
        fetchRequest().where(store::Predicate::equal("cmsID", *id) &&
                             store::Predicate::equal("locale", store::recordValue(categoryLocale))));
    if (!category) {
        category = target.insert<FileCategory>();
        category->setCmsID(id);
        category->setLocaleID(categoryLocale->cmsID().value_or(0));
        category->setLocale(categoryLocale);
        lookup::saveLogged(target);
    }
    category->addUsersObject(owner);
    return category;
}

FileCategory* FileCategory::currentCategoryWithID(std::optional<qint64> id) {
    if (!id || *id == kHighlightsID) {
        return nullptr;
    }
    User* user = AccountManager::currentUser();
    Locale* locale = LocaleManager::getCurrentLocale();
    if (!user || !locale) {
        return nullptr;
    }
    return store::records::defaultContext().fetchFirst<FileCategory>(fetchRequest().where(
        store::Predicate::equal("cmsID", *id) && store::Predicate::equal("locale", store::recordValue(locale)) &&
        store::Predicate::contains("users", user->objectID())));
}

bool FileCategory::isInCurrentLocale() const {
    return !isDeleted() && currentCategoryWithID(cmsID()) == this;
}
