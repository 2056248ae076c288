#include "platform/ui/BarButtonItem.h"

#include "platform/ui/Contrast.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace ui {

namespace {

constexpr int kImageSide = 22;
constexpr int kBarItemPadding = 8;

}  // namespace

BarButtonItem::BarButtonItem(const QString& title, QObject* parent) : QObject(parent), m_title(title) {}

BarButtonItem::BarButtonItem(const QImage& image, bool isTemplate, QObject* parent)
    : QObject(parent), m_image(image), m_template(isTemplate) {}

BarButtonItem::BarButtonItem(SystemItem item, QObject* parent) : QObject(parent), m_system(item) {
    if (item == SystemItem::Done) {
        m_style = BarButtonStyle::Done;
    }
}

BarButtonItem::BarButtonItem(QWidget* customView, QObject* parent) : QObject(parent), m_customView(customView) {}

BarButtonItem::~BarButtonItem() {
    // A custom view that no bar has adopted has no other owner.
    if (m_customView && m_customView->parentWidget() == nullptr) {
        delete m_customView;
    }
}

QString BarButtonItem::title() const {
    if (!m_title.isEmpty()) {
        return m_title;
    }
    switch (m_system) {
        case SystemItem::Done:
            return tr("Done");
        case SystemItem::Cancel:
            return tr("Cancel");
        default:
            return {};
    }
}

void BarButtonItem::setTitle(const QString& title) {
    if (title != m_title) {
        m_title = title;
        emit changed();
    }
}

void BarButtonItem::setImage(const QImage& image, bool isTemplate) {
    m_image = image;
    m_template = isTemplate;
    emit changed();
}

void BarButtonItem::setStyle(BarButtonStyle style) {
    if (style != m_style) {
        m_style = style;
        emit changed();
    }
}

void BarButtonItem::setEnabled(bool enabled) {
    if (enabled != m_enabled) {
        m_enabled = enabled;
        emit changed();
    }
}

void BarButtonItem::setTintColor(const QColor& color) {
    m_tint = color;
    emit changed();
}

void BarButtonItem::trigger() {
    if (!m_enabled) {
        return;
    }
    // The action may remove the item from its bar or delete the screen; keep what we need first.
    QPointer<BarButtonItem> self(this);
    auto action = m_action;
    if (action) {
        action();
    }
    if (self) {
        emit triggered();
    }
}

void BarButtonItem::setPlacement(QWidget* host, const QRect& frame) {
    m_host = host;
    m_frame = frame;
}

QSize BarButtonItem::customViewSize() const {
    if (!m_customView) {
        return {};
    }
    // Set by its owner (resize, a fixed size) or by a bar that showed it before: that size. Otherwise the widget still
    // has Qt's default size (640 x 480 for one made without a parent), which says nothing about what it needs.
    const QSize own = m_customView->size();
    if (m_customView->testAttribute(Qt::WA_Resized) && !own.isEmpty()) {
        return own;
    }
    return m_customView->sizeHint().expandedTo(m_customView->minimumSize()).boundedTo(m_customView->maximumSize());
}

int BarButtonItem::preferredWidth(const QFontMetrics& metrics, int barHeight) const {
    if (m_customView) {
        return customViewSize().width();
    }
    if (!m_image.isNull()) {
        const int side = std::min(kImageSide, barHeight - 2 * kBarItemPadding);
        return side * m_image.width() / std::max(1, m_image.height()) + 2 * kBarItemPadding;
    }
    if (m_system == SystemItem::Action) {
        return kImageSide + 2 * kBarItemPadding;
    }
    return metrics.horizontalAdvance(title()) + 2 * kBarItemPadding;
}

QImage tintedImage(const QImage& image, const QColor& color) {
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    return result;
}

void BarButtonItem::paint(QPainter& painter, const QRect& rect, const QColor& tint, const QColor& background) const {
    const QColor color = m_tint.isValid() ? m_tint : tint;
    QColor shown = m_enabled ? color : QColor(160, 160, 160);
    // An icon keeps the tint, which marks it as a button, moved just far enough to stand out from the bar; a light
    // highlight colour on a light bar would leave it faint. The small margin over the minimum survives the rounding
    // of the colour to 8-bit channels.
    QColor iconColor = shown;
    if (m_enabled && background.isValid()) {
        iconColor = contrast::readableTextColor(shown, {background}, contrast::kMinimumGraphicContrast + 0.05,
                                                contrast::kMinimumGraphicContrast + 0.05);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_image.isNull()) {
        const QImage source = m_template ? tintedImage(m_image, iconColor) : m_image;
        QSize size =
            source.size().scaled(rect.size() - QSize(2 * kBarItemPadding, 2 * kBarItemPadding), Qt::KeepAspectRatio);
        size = size.boundedTo(QSize(source.width() * kImageSide / std::max(1, source.height()), kImageSide));
        const QRect target(QPoint(0, 0), size);
        painter.drawImage(QRect(rect.center() - target.center(), size), source);
    } else if (m_system == SystemItem::Action) {
        // A tray with an arrow leaving it upwards.
        const QRectF box(rect.center().x() - 7, rect.center().y() - 3, 14, 12);
        QPen pen(iconColor, 1.6);
        painter.setPen(pen);
        QPainterPath tray;
        tray.moveTo(box.left() + 4, box.top());
        tray.lineTo(box.left(), box.top());
        tray.lineTo(box.left(), box.bottom());
        tray.lineTo(box.right(), box.bottom());
        tray.lineTo(box.right(), box.top());
        tray.lineTo(box.right() - 4, box.top());
        painter.drawPath(tray);
        const qreal x = box.center().x();
        painter.drawLine(QPointF(x, box.top() - 7), QPointF(x, box.center().y() + 2));
        painter.drawLine(QPointF(x, box.top() - 7), QPointF(x - 3.5, box.top() - 3.5));
        painter.drawLine(QPointF(x, box.top() - 7), QPointF(x + 3.5, box.top() - 3.5));
    } else {
        QFont font = painter.font();
        font.setBold(m_style == BarButtonStyle::Done);
        painter.setFont(font);
        // A title is text and must read on the bar; the icons keep the tint, which marks them as buttons. The small
        // margin over the minimum survives the rounding of the colour to 8-bit channels.
        QColor text = shown;
        if (m_enabled && background.isValid()) {
            text = contrast::readableTextColor(shown, {background}, contrast::kMinimumTextContrast + 0.05,
                                               contrast::kMinimumTextContrast + 0.05);
        }
        painter.setPen(text);
        painter.drawText(rect, Qt::AlignCenter, title());
    }
    painter.restore();
}

}  // namespace ui
