#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

namespace qvpdf {

// Sorts `items` by `less`, keeping equal items in their order (the first entry of a map's text wins). Sorts an
// index instead of using std::stable_sort, whose temporary buffer some standard libraries mark deprecated.
template <typename T, typename Less>
void sortKeepingOrder(std::vector<T>& items, Less less) {
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (less(items[a], items[b])) {
            return true;
        }
        if (less(items[b], items[a])) {
            return false;
        }
        return a < b;
    });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const std::size_t index : order) {
        sorted.push_back(std::move(items[index]));
    }
    items = std::move(sorted);
}

}  // namespace qvpdf
