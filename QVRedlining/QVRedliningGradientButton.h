#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>

// A toolbar button of the drawing layer: a single-colour icon, tinted, over an optional rounded fill. The
// active look (a dark fill and a border in the active colour) marks the chosen tool. Its tag is its button
// type, which decides what it does, how it is logged and which help text belongs to it.
class QVRedliningGradientButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr qreal kCornerRadius = 4.0;
    static constexpr qreal kActiveBorderWidth = 2.0;

    explicit QVRedliningGradientButton(QWidget* parent = nullptr);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    QColor fillColor() const { return m_fillColor; }
    // Copies the colour, turns the fill on and redraws.
    void setFillColor(const QColor& color);
    bool fillWithOneColor() const { return m_fillWithOneColor; }

    QColor buttonActiveBorderColor() const { return m_buttonActiveBorderColor; }
    // The border itself takes the new colour at the next setActive.
    void setButtonActiveBorderColor(const QColor& color);

    bool active() const { return m_active; }
    void setActive(bool active);
    // The border as currently drawn: width 0 while inactive.
    qreal borderWidth() const { return m_borderWidth; }
    QColor borderColor() const { return m_borderColor; }

    // The icon for the normal state; only its alpha counts, it is drawn in the tint of the current look.
    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    // The kit bundle's icon of that name (see QVPDFKitImages); the name is kept so tests can tell icons apart.
    void setImageNamed(const QString& name);
    QString imageName() const { return m_imageName; }

    // The tint the icon is drawn in now: light on the dark active fill, else the theme's text colour where it reads
    // on the toolbar's background and a readable one where it does not.
    QColor iconTint() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Whatever a subclass draws between the fill and the border; the icon by default.
    virtual void drawContent(class QPainter& painter);

private:
    int m_tag = 0;
    QColor m_fillColor;
    QColor m_buttonActiveBorderColor;
    bool m_fillWithOneColor = false;
    bool m_active = false;
    qreal m_borderWidth = 0.0;
    QColor m_borderColor;
    QImage m_image;
    QString m_imageName;
};
