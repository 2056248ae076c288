#pragma once

#include "platform/core/Clock.h"

#include <QString>

class QWidget;

namespace ui {
class Label;
}

// A short message in the middle of `parent`: white bold text on a rounded, nearly opaque black box of 300 x 60; a text
// one line does not hold whole takes a second line and shrinks a little. The box fades in over half a second, shows
// the text for half a second, and fades out again without it, then is removed: the text is never drawn at less than
// its full contrast. Touches pass through it. A new message takes the place of one still showing in the same window.
// Answers the message's label, which deletes itself when it is done.
ui::Label* showToastMessage(QWidget* parent, const QString& text, dispatch::Clock& clock = dispatch::Clock::system());
