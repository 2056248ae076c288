#include "platform/ui/ActivityIndicator.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

namespace ui {

ActivityIndicator::ActivityIndicator(QWidget* parent, dispatch::Clock& clock) : QWidget(parent), m_clock(clock) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_hidesWhenStopped)
        setVisible(false);
}

ActivityIndicator::~ActivityIndicator() = default;

void ActivityIndicator::startAnimating() {
    if (m_animating)
        return;
    m_animating = true;
    m_timer = std::make_unique<dispatch::Timer>(m_clock, kStepInterval, true, [this] { step(); });
    m_timer->start();
    if (m_hidesWhenStopped && parentWidget())
        setVisible(true);
    update();
}

void ActivityIndicator::stopAnimating() {
    if (!m_animating)
        return;
    m_animating = false;
    // Invalidate rather than destroy: this may be called from a step on the timer's own call.
    m_timer->invalidate();
    if (m_hidesWhenStopped)
        setVisible(false);
    update();
}

void ActivityIndicator::setHidesWhenStopped(bool hides) {
    m_hidesWhenStopped = hides;
    if (!m_animating && hides)
        setVisible(false);
    else if (!m_animating && parentWidget())
        setVisible(true);
}

void ActivityIndicator::setStyle(Style style) {
    m_style = style;
    updateGeometry();
    update();
}

void ActivityIndicator::setColor(const QColor& color) {
    m_color = color;
    update();
}

void ActivityIndicator::step() {
    m_frame = (m_frame + 1) % kSpokes;
    update();
}

QSize ActivityIndicator::sizeHint() const {
    return m_style == Style::Large ? QSize(37, 37) : QSize(20, 20);
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    // Every indicator of one size and colour shows one of a few pictures: each is drawn once and then copied. Many
    // spin at once over a list whose covers load, and each is painted again with every frame of its scroll.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty())
        return;
    const QString key = QStringLiteral("ui.ActivityIndicator/%1x%2/%3/%4/%5")
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(color().rgba(), 0, 16)
                            .arg(m_animating ? m_frame : -1)
                            .arg(ratio);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = QPixmap(pixels);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter spokes(&picture);
        drawSpokes(spokes);
        spokes.end();
        QPixmapCache::insert(key, picture);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture);
}

void ActivityIndicator::drawSpokes(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.45;
    QPen pen(color());
    pen.setWidthF(std::max(1.5, side / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    painter.translate(rect().center());
    for (int i = 0; i < kSpokes; ++i) {
        // Spokes fade with their distance behind the bright one, which gives the turning look.
        const int behind = (m_frame - i + kSpokes) % kSpokes;
        QColor c = color();
        c.setAlphaF(m_animating ? 1.0 - 0.75 * behind / kSpokes : 0.4);
        pen.setColor(c);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / kSpokes);
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + pen.widthF() / 2));
        painter.restore();
    }
}

}  // namespace ui
