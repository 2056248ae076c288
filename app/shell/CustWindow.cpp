#include "app/shell/CustWindow.h"

CustWindow::CustWindow(const QSize& screenSize, QWidget* parent) : ui::Window(parent) {
    setWindowTitle(QStringLiteral("Folioro"));
    // A device screen does not change size under the app.
    setFixedSize(screenSize);
    makeKey();
}
