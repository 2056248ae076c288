#pragma once

#include "platform/ui/ViewController.h"

#include <QImage>

// A picture of the lead form shown whole, fitted to the screen on the theme's background. A tap anywhere (or Escape)
// closes it.
class ImageViewController final : public ui::ViewController {
    Q_OBJECT

public:
    explicit ImageViewController(QObject* parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);

    // Closes the viewer, animated.
    void tapView();
    // Escape closes the viewer as a tap does, wherever the keyboard was.
    bool cancelByEscape() override {
        tapView();
        return true;
    }

protected:
    void loadView() override;

private:
    QImage m_image;
};
