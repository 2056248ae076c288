#pragma once

#include "app/shell/library/LibraryStyle.h"

// A row of the category browser: the category's name, and a disclosure indicator when it has sub-categories.
class CategoryCell final : public LibraryTableCell {
    Q_OBJECT

public:
    static inline const QString kIdentifier = QStringLiteral("CategoryCell");

    explicit CategoryCell(QWidget* parent = nullptr);
};
