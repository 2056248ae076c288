#pragma once

#include "app/shell/library/LibraryStyle.h"

// A row of the settings group list: the group's title on one line, shrinking to fit, with a disclosure indicator.
// Clear like the library's rows, and filled with the theme's header pattern while selected.
class SettingGroupCell final : public LibraryTableCell {
    Q_OBJECT

public:
    static inline const QString kIdentifier = QStringLiteral("SettingCell");
    static constexpr int kRowHeight = 51;

    explicit SettingGroupCell(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;

    void prepareForReuse() override;
};
