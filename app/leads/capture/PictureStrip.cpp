/*
 * Paints one page of a list of pictures at a time inside a rounded frame, with a row of dots
 * below, and turns presses, releases and keys into page turns or a tap report. m_pages holds the
 * pages and m_current the shown one. Input changes the page only through setCurrentPage, which
 * clamps the index and emits currentPageChanged only on a real change. pictureRect and dotRect
 * give the geometry that painting and hit-testing share, so the dots drawn are the dots that
 * react.
 */
#include "app/leads/capture/PictureStrip.h"

#include "app/foundation/theme/Theme.h"
#include "platform/device/ImageInput.h"
#include "platform/ui/ImageView.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// A swipe shorter than this is a tap.
constexpr int kSwipeDistance = 30;
// Dots are 8 pixels wide with 8-pixel gaps; each dot's touch area is one dot plus one gap wide, so
// neighbouring areas meet without overlapping.
constexpr int kDotSize = 8;
constexpr int kDotGap = 8;
constexpr double kCornerRadius = 10;

}  // namespace

PictureStrip::PictureStrip(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(80);
}

int PictureStrip::addPicture(const QByteArray& jpeg) {
    // An unreadable jpeg still adds a page, holding a null image that paints as a dark fill.
    const std::optional<QImage> image = device::decodeImage(jpeg);
    return addImage(image.value_or(QImage()));
}

int PictureStrip::addImage(const QImage& image) {
    m_pages.append(image);
    update();
    // The shown page does not change and currentPageChanged is not emitted, even for the first
    // page.
    return int(m_pages.size()) - 1;
}

void PictureStrip::clear() {
    m_pages.clear();
    // m_current is reset directly, so no currentPageChanged is emitted.
    m_current = 0;
    update();
}

void PictureStrip::setCurrentPage(int page) {
    if (m_pages.isEmpty()) {
        return;
    }
    // Out-of-range pages are clamped, not ignored: with 3 pages, 5 becomes 2 and -1 becomes 0.
    // With no pages nothing changes.
    page = std::clamp(page, 0, int(m_pages.size()) - 1);
    if (page == m_current) {
        return;
    }
    m_current = page;
    update();
    emit currentPageChanged(page);
}

void PictureStrip::setPageAspectRatio(double ratio) {
    // A negative ratio counts as 0 and turns height-for-width off.
    m_aspectRatio = std::max(0.0, ratio);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(m_aspectRatio > 0);
    setSizePolicy(policy);
    updateGeometry();
}

int PictureStrip::heightForWidth(int width) const {
    // With a ratio of 1.5 and a width of 300, the height is 200 + 24 for the dots = 224. The value
    // -1 means there is no height for the width.
    return m_aspectRatio > 0 ? qRound(width / m_aspectRatio) + kDotsHeight : -1;
}

QSize PictureStrip::sizeHint() const {
    // With a ratio of 1.6 the hint is 320 x 224; without a ratio it is 320 x 200.
    return m_aspectRatio > 0 ? QSize(320, heightForWidth(320)) : QSize(320, 200);
}

QImage PictureStrip::picture(int page) const {
    // An out-of-range page answers a null image.
    return page >= 0 && page < m_pages.size() ? m_pages.at(page) : QImage();
}

void PictureStrip::setPlaceholderText(const QString& text) {
    m_placeholder = text;
    update();
}

QRect PictureStrip::pictureRect() const {
    return rect().adjusted(0, 0, 0, -kDotsHeight);
}

QRect PictureStrip::dotRect(int page) const {
    const int count = int(m_pages.size());
    // The dot row is centred. Three pages take 3 * 8 + 2 * 8 = 40 pixels, so on a strip 320 wide
    // the row starts at x 140 and page 1's touch area starts at x 152 and is 16 wide.
    const int total = count * kDotSize + std::max(0, count - 1) * kDotGap;
    const int left = (width() - total) / 2;
    // The dot's touch area is taller than the dot.
    return QRect(left + page * (kDotSize + kDotGap) - kDotGap / 2, height() - kDotsHeight, kDotSize + kDotGap,
                 kDotsHeight);
}

void PictureStrip::paintEvent(QPaintEvent*) {
    const Theme& theme = Theme::activeTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The half-pixel inset keeps the 1-pixel frame line inside the widget and sharp.
    const QRectF area = QRectF(pictureRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath frame;
    frame.addRoundedRect(area, kCornerRadius, kCornerRadius);
    painter.fillPath(frame, theme.backgroundColorLight());
    if (m_pages.isEmpty()) {
        painter.setPen(theme.readableTextColor({theme.backgroundColorLight()}));
        QFont font = painter.font();
        font.setPixelSize(15);
        painter.setFont(font);
        painter.drawText(area.adjusted(16, 8, -16, -8), Qt::AlignCenter | Qt::TextWordWrap, m_placeholder);
    } else {
        // AspectFill covers the whole frame and the clip path trims the overflow at the rounded
        // corners, so the picture is cropped rather than letterboxed.
        const QImage& image = m_pages.at(m_current);
        painter.save();
        painter.setClipPath(frame);
        if (image.isNull()) {
            painter.fillPath(frame, theme.backgroundColorDark());
        } else {
            painter.drawImage(ui::ImageView::imageRect(image.size(), area, ui::ContentMode::AspectFill), image);
        }
        painter.restore();
    }
    // The 3-pixel ring takes the frame line's place, inset 1 pixel so that it stays inside the
    // widget.
    if (m_focusRing && hasFocus()) {
        painter.setPen(QPen(theme.highlightColor(), 3));
        QPainterPath ring;
        ring.addRoundedRect(area.adjusted(1, 1, -1, -1), kCornerRadius - 1, kCornerRadius - 1);
        painter.drawPath(ring);
    } else {
        painter.setPen(QPen(theme.textColor(), 1));
        painter.drawPath(frame);
    }

    // The dots: the current one in the highlight colour, the others dimmed.
    painter.setPen(Qt::NoPen);
    for (int page = 0; page < m_pages.size(); ++page) {
        const QRect touch = dotRect(page);
        // Each dot is centred in its touch area, halfway up the band.
        const QRectF dot(touch.center().x() - kDotSize / 2.0 + 0.5, touch.center().y() - kDotSize / 2.0 + 0.5, kDotSize,
                         kDotSize);
        QColor colour = page == m_current ? theme.highlightColor() : theme.textColor();
        if (page != m_current) {
            colour.setAlphaF(0.35);
        }
        painter.setBrush(colour);
        painter.drawEllipse(dot);
    }
}

void PictureStrip::mousePressEvent(QMouseEvent* event) {
    m_pressAt = event->position().toPoint();
    m_pressed = true;
    event->accept();
}

void PictureStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressed) {
        return;
    }
    m_pressed = false;
    const QPoint at = event->position().toPoint();
    const int dx = at.x() - m_pressAt.x();
    // Only horizontal travel counts: a release 30 or more pixels left or right of the press turns
    // one page however far the finger went, and the turn is clamped at either end.
    if (std::abs(dx) >= kSwipeDistance) {
        // The picture follows the finger: a swipe to the left brings the next page.
        setCurrentPage(m_current + (dx < 0 ? 1 : -1));
        return;
    }
    // A shorter release is a tap. A tap on a dot selects its page, and a tap on the picture area
    // reports the current page; with no pages nothing is reported.
    for (int page = 0; page < m_pages.size(); ++page) {
        if (dotRect(page).contains(at)) {
            setCurrentPage(page);
            return;
        }
    }
    if (pictureRect().contains(at) && !m_pages.isEmpty()) {
        emit pictureTapped(m_current);
    }
}

void PictureStrip::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
            setCurrentPage(m_current - 1);
            break;
        case Qt::Key_Right:
            setCurrentPage(m_current + 1);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // What a tap on the picture does.
            if (!m_pages.isEmpty()) {
                emit pictureTapped(m_current);
            }
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    // Only the handled keys reach this point and turn the ring on; other keys return earlier and
    // leave it as it was.
    m_focusRing = true;
    update();
    event->accept();
}

void PictureStrip::focusInEvent(QFocusEvent* event) {
    // A click shows no ring; the keyboard's user needs to see where the keys go.
    m_focusRing = event->reason() != Qt::MouseFocusReason;
    update();
    QWidget::focusInEvent(event);
}

void PictureStrip::focusOutEvent(QFocusEvent* event) {
    // Repaints so that the ring, drawn only while the strip has focus, disappears; m_focusRing
    // itself stays set.
    update();
    QWidget::focusOutEvent(event);
}
