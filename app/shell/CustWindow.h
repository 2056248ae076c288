#pragma once

#include "platform/ui/Window.h"

// The app's one window. Its size is the screen of the device idiom the app plays.
class CustWindow final : public ui::Window {
    Q_OBJECT

public:
    explicit CustWindow(const QSize& screenSize, QWidget* parent = nullptr);
};
