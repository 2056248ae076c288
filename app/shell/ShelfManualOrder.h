#pragma once

#include <QtGlobal>

#include <vector>

class FileState;

namespace store {
class Context;
}

// The user's own order of favourites, kept in FileState::sortIdManual.
namespace ShelfManualOrder {

// Numbers every file state of the store 0, 1, 2, ... in its current manual order, so that numbers are unique
// before the user drags. Only states whose number changes are touched; nothing is saved.
void initSortIDs(store::Context& context);

// The item at row `from` of a shelf that shows `rows` (in their current order) was dropped at row `to`.
// The shown states keep the set of numbers they already hold, made strictly increasing, and take them in the new
// row order. Renumbering only the rows between `from` and `to` with their row indices would scramble the order
// whenever the numbers are not the row indices, which is the normal case on a folder shelf or once states that
// the shelf does not show hold numbers too. Nothing is saved; rows out of range change nothing.
void moveItem(const std::vector<FileState*>& rows, int from, int to);

}  // namespace ShelfManualOrder
