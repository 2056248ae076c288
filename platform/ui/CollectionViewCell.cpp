#include "platform/ui/CollectionViewCell.h"

namespace ui {

CollectionReusableView::CollectionReusableView(QWidget* parent) : QWidget(parent) {
    // Inside a scroll area's viewport a widget would inherit the viewport's Base role: a cell that fills its background
    // would be white and its labels would write in the Text colour, whatever the screen's (themed) palette says. Cells
    // belong to the screen's look, so they take its Window and WindowText colours, as any other view of it.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
}

CollectionViewCell::CollectionViewCell(QWidget* parent) : CollectionReusableView(parent) {}

void CollectionViewCell::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void CollectionViewCell::prepareForReuse() {
    setSelected(false);
}

}  // namespace ui
