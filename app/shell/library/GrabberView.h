#pragma once

#include <QWidget>

// A small drawn handle: a grey rectangle with only its top-right corner rounded, used where a panel can be pulled.
class GrabberView final : public QWidget {
    Q_OBJECT

public:
    explicit GrabberView(QWidget* parent = nullptr);

    // The handle's fill, a neutral grey that reads on light and dark backgrounds alike.
    static QColor fillColor() { return QColor::fromRgbF(0.51f, 0.51f, 0.51f, 1.0f); }
    static constexpr qreal kCornerRadius = 5.0;

protected:
    void paintEvent(QPaintEvent* event) override;
};
