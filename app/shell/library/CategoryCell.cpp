/*
 * Makes the category row a library cell under its reuse identifier.
 */
#include "app/shell/library/CategoryCell.h"

CategoryCell::CategoryCell(QWidget* parent) : LibraryTableCell(parent) {
    setReuseIdentifier(kIdentifier);
}
