#pragma once

#include <QString>

namespace store {

struct SortDescriptor {
    enum class Comparison {
        Default,    // numbers, dates and flags by value, text by code points
        Localized,  // text in the localised, numeric-aware, case-insensitive order ("2" before "10")
    };

    QString keyPath;  // an attribute, possibly behind to-one relations ("file.title")
    bool ascending = true;
    Comparison comparison = Comparison::Default;
    // Null values sort first when ascending and last when descending.
};

}  // namespace store
