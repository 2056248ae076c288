/*
 * Keeps the manual order of file states as the sortIdManual numbers, changing only the entities in
 * the store context and never saving. initSortIDs makes the numbers dense and unique across the
 * store. moveItem reorders the rows a shelf shows while reusing the numbers they already hold.
 */
#include "app/shell/ShelfManualOrder.h"

#include "app/foundation/entities/FileState.h"
#include "platform/store/Context.h"

#include <algorithm>

namespace ShelfManualOrder {

void initSortIDs(store::Context& context) {
    const std::vector<FileState*> states =
        context.fetch<FileState>(FileState::fetchRequest().sortedBy(QStringLiteral("sortIdManual")));
    // The state first in the fetched order gets 0 and each one after it gets one more, so
    // duplicates and gaps disappear.
    qint64 index = 0;
    for (FileState* state : states) {
        if (state->sortIdManual() != index) {
            state->setSortIdManual(index);
        }
        ++index;
    }
}

void moveItem(const std::vector<FileState*>& rows, int from, int to) {
    const int count = static_cast<int>(rows.size());
    if (from == to || from < 0 || to < 0 || from >= count || to >= count) {
        return;
    }
    std::vector<qint64> numbers;
    numbers.reserve(rows.size());
    for (FileState* state : rows) {
        numbers.push_back(state->sortIdManual());
    }
    // Example: rows A=5, B=5, C=9 give the sorted list 5, 5, 9, and the loop below turns it into
    // 5, 6, 9. Moving row 0 to row 2 then gives the order B, C, A, so B=5, C=6, A=9.
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        numbers[i] = std::max(numbers[i], numbers[i - 1] + 1);
    }
    // The erase and insert work on a copy; the caller's vector keeps its order.
    std::vector<FileState*> order = rows;
    FileState* moved = order[from];
    order.erase(order.begin() + from);
    order.insert(order.begin() + to, moved);
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Only changed values are written, so rows already numbered right stay untouched.
        if (order[i]->sortIdManual() != numbers[i]) {
            order[i]->setSortIdManual(numbers[i]);
        }
    }
}

}  // namespace ShelfManualOrder
