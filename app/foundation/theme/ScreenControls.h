#pragma once

#include <QColor>
#include <QString>

#include <functional>

class GradientButton;
class QWidget;

namespace ui {
class Label;
}

// The parts of a screen whose controls are placed by hand (the camera screens): its root view, a hint line and the
// buttons of its control panel, in the app's type sizes, so that such screens look alike.

// The root view over `background`; `layout` places the children whenever the view changes size.
QWidget* makeScreenView(const QString& objectName, const QColor& background, std::function<void()> layout);
// A centred hint in the secondary size, wrapped on up to `lines` lines.
ui::Label* makeHintLabel(const QString& objectName, int lines, QWidget* parent);
// The themed button with its title in the body size.
GradientButton* makePanelButton(const QString& title, const QString& objectName, QWidget* parent);
