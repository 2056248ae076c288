/*
 * Keeps the scope count in one function-local atomic: generation reads it, and moveOn raises it by
 * one.
 */
#include "app/foundation/locale/ContentScope.h"

#include <atomic>

namespace {

std::atomic<std::uint64_t>& count() {
    static std::atomic<std::uint64_t> shared{0};
    return shared;
}

}  // namespace

std::uint64_t ContentScope::generation() {
    return count().load();
}

void ContentScope::moveOn() {
    count().fetch_add(1);
}
