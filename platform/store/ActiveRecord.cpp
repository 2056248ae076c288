/*
 * Non-template record helpers: resolving the default context, deleting through a chosen context,
 * and the default store's path.
 */
#include "platform/store/ActiveRecord.h"

namespace store::records {

Context& defaultContext() {
    Store* store = Store::defaultStore();
    Q_ASSERT_X(store, "store::records", "no default store has been set up");
    return store->mainContext();
}

void deleteObject(ManagedObject* object, Context* context) {
    if (!object) {
        return;
    }
    Context& target = orDefault(context);
    // A record owned by another context is deleted as this context's copy, if one still exists
    // here. Otherwise nothing happens.
    if (object->managedObjectContext() == &target) {
        target.deleteObject(object);
    } else if (ManagedObject* local = target.existingObject(object->objectID())) {
        target.deleteObject(local);
    }
}

QString storeLocation() {
    Store* store = Store::defaultStore();
    // Empty when no default store exists.
    return store ? store->path() : QString();
}

}  // namespace store::records
