/*
 * Builds the shared pieces of screens laid out by hand. Each factory sets only the object name,
 * the fonts and the alignment, and leaves placement to the layout function.
 */
#include "app/foundation/theme/ScreenControls.h"

#include "app/foundation/theme/GradientButton.h"
#include "platform/ui/ContainerSupport.h"
#include "platform/ui/Label.h"

#include <QPalette>

QWidget* makeScreenView(const QString& objectName, const QColor& background, std::function<void()> layout) {
    auto* view = new ui::detail::LayoutWidget;
    view->setObjectName(objectName);
    view->setLayoutFunction(std::move(layout));
    // Without auto-fill, the palette's Window colour would not be painted behind the children.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, background);
    view->setPalette(palette);
    return view;
}

ui::Label* makeHintLabel(const QString& objectName, int lines, QWidget* parent) {
    auto* label = new ui::Label(parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setNumberOfLines(lines);
    QFont font = label->font();
    // Label and button sizes are in pixels, 15 here against the buttons' 17.
    font.setPixelSize(15);
    label->setFont(font);
    return label;
}

GradientButton* makePanelButton(const QString& title, const QString& objectName, QWidget* parent) {
    auto* button = new GradientButton(title, parent);
    button->setObjectName(objectName);
    QFont font = button->font();
    font.setPixelSize(17);
    button->setFont(font);
    return button;
}
