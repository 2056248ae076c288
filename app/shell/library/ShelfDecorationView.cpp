/*
 * Draws the active theme's shelf background over a whole decoration strip, stretched to fill it,
 * and swaps the picture when the theme switch notification arrives.
 */
#include "app/shell/library/ShelfDecorationView.h"

#include "app/foundation/theme/Theme.h"
#include "app/foundation/theme/ThemeImageBuilder.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/ImageView.h"

#include <QPixmap>
#include <QResizeEvent>

// The image view is a child sized to the strip here and again on every resize.
ShelfDecorationView::ShelfDecorationView(QWidget* parent)
    : ui::CollectionReusableView(parent), m_imageView(new ui::ImageView(this)) {
    m_imageView->setContentMode(ui::ContentMode::ScaleToFill);
    m_imageView->setGeometry(rect());
    // Strips never take touches: a press on an empty part of the shelf belongs to the collection view.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Shows the current theme at once rather than waiting for the first switch.
    switchTheme();
    core::NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(Theme::kThemeSwitchEvent),
                                                          [this](const auto&) { switchTheme(); });
}

void ShelfDecorationView::switchTheme() {
    m_imageView->setImage(QPixmap::fromImage(ThemeImageBuilder::activeImageBuilder().shelfBackgroundImage()));
}

void ShelfDecorationView::resizeEvent(QResizeEvent* event) {
    ui::CollectionReusableView::resizeEvent(event);
    // Keeps the stretched image covering the strip after each size change.
    m_imageView->setGeometry(rect());
}
