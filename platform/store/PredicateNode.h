#pragma once

// Internals shared by the predicate's builders, its evaluation and its SQL compiler; not for use outside
// platform/store.

#include "platform/store/ObjectID.h"
#include "platform/store/Predicate.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <vector>

namespace store {

struct Predicate::Node {
    enum class Kind { Constant, Compare, In, SelfIn, Contains, Any, Count, TextContains, And, Or, Not };

    Kind kind = Kind::Constant;
    bool truth = false;    // Constant
    bool negated = false;  // In: NOT IN; Any: NONE
    bool fold = true;      // TextContains
    QString keyPath;
    QStringList steps;  // keyPath split at its dots, once, for the in-memory walk
    Comparison comparison = Comparison::Equal;
    QVariant value;                                     // Compare
    QVariantList values;                                // In
    std::vector<ObjectID> records;                      // SelfIn
    ObjectID member;                                    // Contains
    qint64 count = 0;                                   // Count
    QString text;                                       // TextContains
    std::vector<std::shared_ptr<const Node>> children;  // And, Or, Not; Any: the condition on the members
};

}  // namespace store
