#pragma once

#include "platform/ui/CollectionViewCell.h"

namespace ui {
class ImageView;
}

// The themed strip behind one row of a shelf: the theme's shelf background, stretched over the whole strip. It
// follows theme switches by itself, so visible strips change look without a reload of the shelf.
class ShelfDecorationView final : public ui::CollectionReusableView {
    Q_OBJECT

public:
    explicit ShelfDecorationView(QWidget* parent = nullptr);

    // Shows a newly built shelf background of the active theme.
    void switchTheme();

    ui::ImageView* imageView() const { return m_imageView; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ui::ImageView* m_imageView;
};
