/*
 * Scans the updates linearly; an update naming no changed slots still counts.
 */
#include "platform/store/ChangeSet.h"

#include <algorithm>

namespace store {

bool ChangeSet::wasUpdated(const ObjectID& id) const {
    return std::any_of(updated.begin(), updated.end(), [&id](const Update& update) { return update.id == id; });
}

}  // namespace store
