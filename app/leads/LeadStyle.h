#pragma once

#include <QColor>
#include <QFont>

class QAbstractButton;

// The look shared by the lead-capture screens: framed, rounded buttons in the theme's colours and readable texts.
namespace leadstyle {

inline constexpr int kCornerRadius = 10;
inline constexpr int kMargin = 16;
inline constexpr int kGap = 8;
inline constexpr int kButtonHeight = 44;

QColor background();
QColor surface();
QColor text();
QColor dimmedText();
QColor highlight();
// A readable text colour on the highlight colour.
QColor onHighlight();
QFont font(int pixels, bool bold = false);
// A rounded, framed button: filled with the highlight colour when `prominent`.
void styleButton(QAbstractButton* button, bool prominent = false);

}  // namespace leadstyle
