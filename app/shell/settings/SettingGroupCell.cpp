#include "app/shell/settings/SettingGroupCell.h"

#include "platform/ui/Label.h"

namespace {

// A long German title gives way down to this share of the font before it is cut short.
constexpr qreal kMinimumScale = 0.6;

}  // namespace

SettingGroupCell::SettingGroupCell(QWidget* parent) : LibraryTableCell(parent) {
    setReuseIdentifier(kIdentifier);
    titleLabel()->setNumberOfLines(1);
    titleLabel()->setAdjustsFontSizeToFitWidth(true);
    titleLabel()->setMinimumScaleFactor(kMinimumScale);
    setAccessory(ui::TableViewCellAccessory::DisclosureIndicator);
}

void SettingGroupCell::setTitle(const QString& title) {
    titleLabel()->setText(title);
}

QString SettingGroupCell::title() const {
    return titleLabel()->text();
}

void SettingGroupCell::prepareForReuse() {
    LibraryTableCell::prepareForReuse();
    setAccessory(ui::TableViewCellAccessory::DisclosureIndicator);
}
