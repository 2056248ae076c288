#include "platform/ui/CollectionViewCell.h"

namespace ui {

CollectionReusableView::CollectionReusableView(QWidget* parent) : QWidget(parent) {}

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
