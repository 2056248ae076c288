/*
 * Lays out a list row with the base cell's title label and one distance line beneath it, both
 * measured with the same detail font. setPlace and prepareForReuse change the texts and then run
 * placeLabels again, as each resize does, so the geometry always follows the current text.
 * colourDetail runs again on selection and on reuse, so the distance colour follows the selected
 * state.
 */
#include "app/shell/locations/BeaconCell.h"

#include "app/foundation/theme/Theme.h"
#include "platform/ui/Label.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QResizeEvent>

#include <algorithm>

namespace {

constexpr int kPadding = 16;
constexpr int kVerticalSpace = 8;

// Built fresh on each call, so the label and every measurement of it use the same font.
QFont detailFont() {
    QFont font = QGuiApplication::font();
    font.setPixelSize(BeaconCell::kDetailPixelSize);
    return font;
}

}  // namespace

BeaconCell::BeaconCell(QWidget* parent) : LibraryTableCell(parent), m_detail(new ui::Label(contentView())) {
    setReuseIdentifier(kIdentifier);
    m_detail->setFont(detailFont());
    m_detail->setNumberOfLines(1);
    m_detail->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    colourDetail();
}

QString BeaconCell::distanceText(double distance) {
    // Always with a point: the C formatting does not follow the UI locale.
    return distance > 0 ? QString::asprintf("%.2fm", distance) : QString();
}

int BeaconCell::heightForPlace(const QString& name, int width) {
    const int title = LibraryTableCell::heightForTitle(name, width, false);
    // Example: if heightForTitle gives 50 and the detail line spacing is 17, then 50 - 30 + 17 +
    // 16 gives 53, which beats kRowHeight; a result below 44 is raised to 44.
    return std::max(kRowHeight, title - 30 + QFontMetrics(detailFont()).lineSpacing() + 2 * kVerticalSpace);
}

void BeaconCell::setPlace(const QString& name, double distance) {
    titleLabel()->setText(name);
    m_detail->setText(distanceText(distance));
    placeLabels();
}

void BeaconCell::setSelected(bool selected) {
    LibraryTableCell::setSelected(selected);
    colourDetail();
}

void BeaconCell::prepareForReuse() {
    LibraryTableCell::prepareForReuse();
    // Clearing the text before placeLabels gives the detail a height of 0 and hides it, so a
    // reused row lays out as a title-only row until setPlace.
    m_detail->setText(QString());
    colourDetail();
    placeLabels();
}

void BeaconCell::resizeEvent(QResizeEvent* event) {
    LibraryTableCell::resizeEvent(event);
    placeLabels();
}

void BeaconCell::placeLabels() {
    // The title takes what the distance line leaves; with no distance it stays centred in the whole row.
    const int width = std::max(0, this->width() - 2 * kPadding);
    const int detail = m_detail->text().isEmpty() ? 0 : QFontMetrics(detailFont()).lineSpacing();
    // Example: a row 60 high with a line spacing of 17 gets a title band of 60 - 17 - 8 = 35, and
    // the detail line starts at y 35.
    const int titleHeight = std::max(0, height() - detail - (detail > 0 ? kVerticalSpace : 0));
    titleLabel()->setGeometry(kPadding, 0, width, titleHeight);
    m_detail->setGeometry(kPadding, titleHeight, width, detail);
    m_detail->setVisible(detail > 0);
}

void BeaconCell::colourDetail() {
    const Theme& theme = Theme::activeTheme();
    m_detail->setTextColor(isSelected() ? librarystyle::highlightedTextColor()
                                        : theme.readableTextColor({theme.backgroundColorLight()}));
}
