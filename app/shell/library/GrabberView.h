#pragma once

#include <QSize>
#include <QWidget>

// A small drawn handle: a grey rectangle with only its top-right corner rounded, shown where something can be
// picked up and dragged.
class GrabberView final : public QWidget {
    Q_OBJECT

public:
    explicit GrabberView(QWidget* parent = nullptr);

    // The handle's fill, a neutral grey that reads on light and dark backgrounds alike.
    static QColor fillColor() { return QColor::fromRgbF(0.51f, 0.51f, 0.51f, 1.0f); }
    static constexpr qreal kCornerRadius = 5.0;
    // The size at which the shelf cells show it: a tab small enough to stay clear of the cover.
    static constexpr QSize kSize{28, 10};

protected:
    void paintEvent(QPaintEvent* event) override;
};
