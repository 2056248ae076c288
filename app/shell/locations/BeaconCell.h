#pragma once

#include "app/shell/library/LibraryStyle.h"

#include <QString>

namespace ui {
class Label;
}  // namespace ui

// A row of the locations list: the place's name as the library lists show titles (bold 18, up to six lines) and,
// below it, its distance in system font 14 on one line. Selected, it shows the theme's header pattern with the
// highlighted text colour, like the other library lists.
class BeaconCell final : public LibraryTableCell {
    Q_OBJECT

public:
    static inline const QString kIdentifier = QStringLiteral("CELLIDENTIFIER");
    static constexpr int kRowHeight = 44;
    static constexpr int kDetailPixelSize = 14;

    explicit BeaconCell(QWidget* parent = nullptr);

    ui::Label* detailLabel() const { return m_detail; }
    // Name and distance of the place shown.
    void setPlace(const QString& name, double distance);

    // "12.35m"; empty for a distance of 0 or less (a beacon without an estimate reports a negative one).
    static QString distanceText(double distance);
    // The height a row of `width` needs for `name` and a distance line; never below kRowHeight.
    static int heightForPlace(const QString& name, int width);

    void setSelected(bool selected) override;
    void prepareForReuse() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeLabels();
    void colourDetail();

    ui::Label* m_detail;
};
