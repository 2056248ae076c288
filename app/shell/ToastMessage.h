#pragma once

#include "platform/core/Clock.h"

#include <QString>

class QWidget;

namespace ui {
class Label;
}

// A short message in the middle of `parent`: white bold text on a rounded, half-transparent black box of 300 x 60,
// fading in over half a second, staying half a second and fading out again, then removed. Touches pass through it.
// Answers the message's label, which deletes itself when it is done.
ui::Label* showToastMessage(QWidget* parent, const QString& text, dispatch::Clock& clock = dispatch::Clock::system());
