#pragma once

namespace ui {

// Position of an item (or table row) inside a sectioned list. Ordered by section, then item, so it
// can key ordered containers and sort batch updates.
struct IndexPath {
    int section = 0;
    int item = 0;

    int row() const { return item; }
    static IndexPath forRow(int row, int section) { return IndexPath{section, row}; }
    static IndexPath forItem(int item, int section) { return IndexPath{section, item}; }
    // Spelled out rather than defaulted through <=>: moc cannot parse the <compare> header.
    bool operator==(const IndexPath&) const = default;
    bool operator<(const IndexPath& other) const {
        return section != other.section ? section < other.section : item < other.item;
    }
};

}  // namespace ui
