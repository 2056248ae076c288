#pragma once

#include "platform/ui/Presentation.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace ui {

// The app's window. From bottom to top: the root controller's view, a layer for window-wide overlays,
// the presentation host, and the alert layer. The upper layers show only while they hold something, so
// taps reach the root view otherwise.
class Window : public QWidget {
    Q_OBJECT

public:
    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    // The window that presentations without a window of their own go to: the last one made key, else the
    // first one made.
    static Window* keyWindow();
    void makeKey();

    ViewController* rootViewController() const { return m_root; }
    // Swaps the root: the old one gets willDisappear, the new one willAppear, then didDisappear and
    // didAppear. A root without a QObject parent becomes the window's and is deleted later once replaced.
    void setRootViewController(ViewController* controller);

    QWidget* overlayLayer() const { return m_overlayLayer; }
    PresentationHost* presentationHost() const { return m_presentationHost; }
    QWidget* alertLayer() const { return m_alertLayer; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Escape that no widget took closes the top presentation (see PresentationHost::cancelTopByEscape).
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutLayers();

    QPointer<ViewController> m_root;
    QWidget* m_rootHolder;
    QWidget* m_overlayLayer;
    PresentationHost* m_presentationHost;
    QWidget* m_alertLayer;
};

}  // namespace ui
