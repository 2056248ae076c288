/*
 * Rebuilds a category's links to its subcategories or to its parent categories from an array of
 * server ids, and copies the title and modified time from JSON. Both link directions go through
 * replaceLinks, which takes a TreeSide of three callbacks, so the same rule for dropping and
 * adding links applies each way. The work happens on the copies of the category and the locale in
 * the target context.
 */
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/JsonFields.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/values/Conversion.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"

#include <QVariant>
#include <QVariantList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <vector>

namespace {

// One side of the category tree, so that both directions share the same replacement rule.
struct TreeSide {
    // Reads the current links on this side. The result is a vector taken before any removal, so
    // removing members while iterating does not disturb the loop.
    std::function<std::vector<FileCategory*>(FileCategory&)> members;
    std::function<void(FileCategory&, FileCategory*)> add;
    std::function<void(FileCategory&, FileCategory*)> remove;
};

void replaceLinks(FileCategory& category, const nlohmann::json& ids, Locale* locale, store::Context* context,
                  const TreeSide& side) {
    // A value that is not an array, or a missing locale, leaves every link as it was.
    if (!ids.is_array() || !locale) {
        return;
    }
    store::Context& target = store::records::orDefault(context);
    FileCategory* self = lookup::inContext(&category, target);
    Locale* treeLocale = lookup::inContext(locale, target);
    if (!self || !treeLocale) {
        LOG_ERROR(
            QStringLiteral("Category links not set: the category or its locale is not in the importer's context"));
        return;
    }
    std::vector<qint64> wanted;
    for (const QVariant& id : Conversion::stringToNumber(ids)) {
        wanted.push_back(id.toLongLong());
    }
    // Looked up per member: a category with thousands of links must not compare every member with every id.
    const std::unordered_set<qint64> named(wanted.begin(), wanted.end());
    // Only links in the tree's locale are dropped, and only when their id is not listed or they
    // have no id; links into other locales stay. With links A(1) and B(2) and ids [2,3], A is
    // removed and B stays, then 2 and 3 are looked up and added.
    for (FileCategory* member : side.members(*self)) {
        const std::optional<qint64> id = member->cmsID();
        const bool isNamed = id && named.count(*id) > 0;
        if (member->locale() == treeLocale && !isNamed) {
            side.remove(*self, member);
        }
    }
    for (const qint64 id : wanted) {
        // An id for which no category is found adds nothing.
        if (FileCategory* member = FileCategory::fileCategoryWithID(id, treeLocale, nullptr, &target)) {
            side.add(*self, member);
        }
    }
}

}  // namespace

void FileCategory::setProperties(const nlohmann::json& properties) {
    setName(jsonfields::text(properties, "title"));
    setModified(jsonfields::date(properties, "time_modified"));
}

void FileCategory::setSubcategoriesWithIDArray(const nlohmann::json& ids, Locale* locale, store::Context* context) {
    static const TreeSide kChildren{
        [](FileCategory& category) { return category.subcategories(); },
        [](FileCategory& category, FileCategory* member) { category.addSubcategoriesObject(member); },
        [](FileCategory& category, FileCategory* member) { category.removeSubcategoriesObject(member); }};
    replaceLinks(*this, ids, locale, context, kChildren);
}

void FileCategory::setParentcategoriesWithIDArray(const nlohmann::json& ids, Locale* locale, store::Context* context) {
    static const TreeSide kParents{
        [](FileCategory& category) { return category.supercategories(); },
        [](FileCategory& category, FileCategory* member) { category.addSupercategoriesObject(member); },
        [](FileCategory& category, FileCategory* member) { category.removeSupercategoriesObject(member); }};
    replaceLinks(*this, ids, locale, context, kParents);
}
