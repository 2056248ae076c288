#pragma once

#include "platform/ui/Button.h"

#include <QColor>
#include <QImage>

// The app's themed push button: a rounded panel of the theme's button colour with a black outline, its title in
// the theme's text colour, or in a readable one where that colour fails on the panel. It darkens while pressed and
// while disabled.
class GradientButton : public ui::Button {
    Q_OBJECT

public:
    explicit GradientButton(QWidget* parent = nullptr);
    explicit GradientButton(const QString& title, QWidget* parent = nullptr);

    bool darkButton() const { return m_darkButton; }
    void setDarkButton(bool dark);

    // A pattern painted instead of the theme's button background (the delete and update faces of the sync rows);
    // a null image returns to the theme's.
    void setBackgroundImage(const QImage& image);
    QImage backgroundImage() const { return m_background; }
    // The title colour asked for instead of the theme's text colour; still made readable on the face. Invalid
    // returns to the theme's.
    void setTitleColor(const QColor& color);

    // The face the title lies on: the theme's button colour, under a grey veil while dark.
    QColor faceColor() const;
    // The theme's text colour where it is readable on the face, else one that is (ui::contrast::readableTextColor).
    QColor titleColor() const;

    static constexpr qreal kCornerRadius = 6;
    static constexpr qreal kOutlineRadius = 5.5;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setUp();

    bool m_darkButton = false;
    QImage m_background;
    QColor m_titleColor;
    // The last readable colour worked out, with what it was worked out for: the contrast search is costly and each
    // row of a scrolling list repaints its button with the same inputs.
    mutable QColor m_readableFor;
    mutable QColor m_readableOn;
    mutable QColor m_readable;
};
