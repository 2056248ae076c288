/*
 * Shows the controller's picture fitted inside its view and turns any mouse release or Escape on
 * the view into tapView, which dismisses the controller animated. The view keeps no copy of the
 * picture: it reads image() from the controller at each paint, and setImage asks a loaded view to
 * repaint.
 */
#include "app/leads/capture/ImageViewController.h"

#include "app/foundation/theme/Theme.h"
#include "platform/ui/ImageView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The viewer's face: the picture fitted into the view, and every tap a request to close.
class ImageViewerView final : public QWidget {
public:
    explicit ImageViewerView(ImageViewController& controller) : m_controller(controller) {
        setObjectName(QStringLiteral("imageViewer"));
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::activeTheme().backgroundColorDark());
        const QImage image = m_controller.image();
        if (!image.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Leaves an 8-pixel border on each side and keeps the picture's proportions, so all of
            // it shows.
            painter.drawImage(ui::ImageView::imageRect(image.size(), QRectF(rect()).adjusted(8, 8, -8, -8),
                                                       ui::ContentMode::AspectFit),
                              image);
        }
    }
    // Any release counts as a tap, wherever the press started and however far the pointer moved.
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        m_controller.tapView();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            m_controller.tapView();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    ImageViewController& m_controller;
};

}  // namespace

ImageViewController::ImageViewController(QObject* parent) : ui::ViewController(parent) {}

void ImageViewController::setImage(const QImage& image) {
    m_image = image;
    // Before the view is loaded there is nothing to repaint; the picture is read at the first
    // paint.
    if (isViewLoaded()) {
        view()->update();
    }
}

void ImageViewController::tapView() {
    dismiss(true);
}

void ImageViewController::loadView() {
    setView(new ImageViewerView(*this));
}
