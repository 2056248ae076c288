#pragma once

#include <QPixmap>
#include <QWidget>

namespace ui {

enum class ContentMode { ScaleToFill, AspectFit, AspectFill, Center };

// Shows one image scaled into its bounds. Aspect fill crops what overflows, so the view clips to
// its own rectangle.
class ImageView : public QWidget {
    Q_OBJECT

public:
    explicit ImageView(QWidget* parent = nullptr);
    explicit ImageView(const QPixmap& image, QWidget* parent = nullptr);

    QPixmap image() const { return m_image; }
    void setImage(const QPixmap& image);

    ContentMode contentMode() const { return m_mode; }
    void setContentMode(ContentMode mode);

    // Where the image is drawn for the current size and mode, in widget coordinates; may extend
    // past the widget for aspect fill and centre.
    QRectF imageRect() const;
    static QRectF imageRect(const QSizeF& image, const QRectF& bounds, ContentMode mode);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_image;
    QPixmap m_scaled;  // m_image at the size last drawn, in device pixels
    ContentMode m_mode = ContentMode::ScaleToFill;
};

}  // namespace ui
