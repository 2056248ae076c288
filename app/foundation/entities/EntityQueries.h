#pragma once

#include "platform/store/Context.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectID.h"
#include "platform/store/Predicate.h"
#include "platform/store/SortDescriptor.h"

#include <QString>

#include <optional>
#include <vector>

// Helpers shared by the read-only queries of the entity classes. Internal to app/foundation/entities.
namespace queries {

// Who is asking: the current user and the current locale of one context, as object ids, so that they can be
// compared with the records of any context and looked up once for a whole tree.
struct Audience {
    store::ObjectID user;
    store::ObjectID locale;
};

// None while nobody is logged in or no locale is chosen: a nil user or locale would match records of nobody.
std::optional<Audience> currentAudience(store::Context& context);

// Whether the to-many relation `members` (users, locales) holds the record `id`.
template <typename T>
bool holds(const std::vector<T*>& members, const store::ObjectID& id) {
    for (const T* member : members) {
        if (member->objectID() == id) {
            return true;
        }
    }
    return false;
}

// In place, ascending by the attribute `key`, in the store's order for that attribute.
template <typename T>
void sortByKey(std::vector<T*>& records, const char* key) {
    std::vector<store::ManagedObject*> objects(records.begin(), records.end());
    store::sortBySortDescriptors(objects, {store::SortDescriptor{QString::fromLatin1(key), true}});
    for (size_t index = 0; index < objects.size(); ++index) {
        records[index] = static_cast<T*>(objects[index]);
    }
}

}  // namespace queries
