/*
 * A query over the store: which entity, an optional predicate, sort keys and a limit. The builder
 * methods change the request in place and return it, so calls chain.
 */
#pragma once

#include "platform/store/Predicate.h"
#include "platform/store/SortDescriptor.h"

#include <QString>

#include <optional>
#include <vector>

namespace store {

struct FetchRequest {
    QString entityName;
    std::optional<Predicate> predicate;
    std::vector<SortDescriptor> sortDescriptors;
    int fetchLimit = 0;  // 0: no limit
    int batchSize = 0;   // a hint for lists; results are complete either way

    FetchRequest() = default;
    explicit FetchRequest(QString entity) : entityName(std::move(entity)) {}

    FetchRequest& where(Predicate condition) {
        predicate = std::move(condition);
        return *this;
    }
    FetchRequest& sortedBy(QString key, bool ascendingOrder = true,
                           SortDescriptor::Comparison comparison = SortDescriptor::Comparison::Default) {
        sortDescriptors.push_back({std::move(key), ascendingOrder, comparison});
        return *this;
    }
    // Any positive limit makes a FetchedResultsController fetch the whole list again on every
    // relevant change, since records past the end may move in.
    FetchRequest& limit(int count) {
        fetchLimit = count;
        return *this;
    }
};

}  // namespace store
