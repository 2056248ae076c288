#pragma once

#include <QWidget>

// The app's one window. Its size is the screen of the device idiom the app plays.
class CustWindow final : public QWidget {
    Q_OBJECT

public:
    explicit CustWindow(const QSize& screenSize, QWidget* parent = nullptr);
};
