#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

namespace ui {

// A borderless button with a title and/or an image, drawn in its tint colour. A template image is
// drawn as a silhouette in the tint, so one icon serves every theme. Pressed, it dims.
class Button : public QAbstractButton {
    Q_OBJECT

public:
    explicit Button(QWidget* parent = nullptr);
    explicit Button(const QString& title, QWidget* parent = nullptr);

    QString title() const { return text(); }
    void setTitle(const QString& title);

    QPixmap image() const { return m_image; }
    void setImage(const QPixmap& image);
    bool imageIsTemplate() const { return m_template; }
    void setImageIsTemplate(bool isTemplate);

    // An invalid colour (the default) means the Appearance tint colour.
    QColor tintColor() const;
    void setTintColor(const QColor& color);

    // An invalid colour (the default) leaves the background clear.
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor& color);

    // The image as drawn: tinted when it is a template.
    QPixmap renderedImage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_image;
    QColor m_tint;
    QColor m_background;
    bool m_template = false;
};

}  // namespace ui
