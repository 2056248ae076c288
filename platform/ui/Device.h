#pragma once

#include <QSize>

namespace ui {

// The device the app plays: its idiom and screen size come from the command line.
enum class Idiom { Tablet, Phone };

class Device {
public:
    static Idiom idiom();
    static QSize screenSize();
    static void set(Idiom idiom, const QSize& screenSize);
    static bool isPad() { return idiom() == Idiom::Tablet; }
};

}  // namespace ui
