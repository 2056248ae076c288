/*
 * Library table cell that sets kIdentifier as its reuse identifier.
 */
#include "app/shell/CategoryCell.h"

CategoryCell::CategoryCell(QWidget* parent) : LibraryTableCell(parent) {
    setReuseIdentifier(kIdentifier);
}
