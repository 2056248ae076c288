#pragma once

#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectID.h"

#include <QVariant>

#include <optional>

// Helpers shared by the record operations of the entity classes. Internal to app/foundation/entities.
namespace lookup {

// `record` as the given context sees it: itself when it belongs there, else the same record found again by its
// object id. A record of another context must never be linked into this one; nullptr when this context cannot
// see it (not saved yet, or deleted here).
template <typename T>
T* inContext(T* record, store::Context& context) {
    if (!record || record->managedObjectContext() == &context) {
        return record;
    }
    return context.existing<T>(record->objectID());
}

inline QVariant numberValue(std::optional<qint64> number) {
    return number ? QVariant::fromValue(*number) : QVariant();
}

// Saves and logs a failure in the app's error form; the changes stay in the context.
inline bool saveLogged(store::Context& context) {
    if (const std::optional<Error> error = context.save()) {
        LOG_ERROR(error->logText());
        return false;
    }
    return true;
}

}  // namespace lookup
