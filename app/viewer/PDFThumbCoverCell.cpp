#include "app/viewer/PDFThumbCoverCell.h"

#include "QVPDFKit/QVPDFImageView.h"
#include "app/foundation/theme/Theme.h"
#include "app/viewer/PDFThumbRenderQueue.h"
#include "platform/core/Timer.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"

#include <QPainter>
#include <QPointer>

#include <cmath>
#include <map>
#include <tuple>

namespace {

constexpr int kMargin = 8;
constexpr int kLabelGap = 4;
constexpr int kLabelHeight = 18;
// The sheet a page is drawn on until its picture arrives: A4 upright, the commonest page.
constexpr qreal kPlaceholderAspect = 595.0 / 842.0;
constexpr dispatch::Clock::Duration kPulseFrame{50};

}  // namespace

QColor PDFThumbCoverCell::selectedShadowColor() {
    return Theme::activeTheme().highlightColor();
}

PDFThumbCoverCell::PDFThumbCoverCell(dispatch::Clock& clock, QWidget* parent)
    : ui::CollectionViewCell(parent), m_clock(clock) {
    setReuseIdentifier(QString::fromLatin1(kReuseIdentifier));
    m_coverImage = new QVPDFImageView(QRect(), this, clock);
    m_coverImage->setContentMode(ui::ContentMode::AspectFit);
    m_pageLabel = new ui::Label(this);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    m_pageLabel->setFollowsAppearanceShadow(false);
    // The page number stands on the page grid's plain background.
    const Theme& theme = Theme::activeTheme();
    m_pageLabel->setTextColor(theme.readableTextColor({theme.backgroundColorLight()}));
    QFont caption = m_pageLabel->font();
    caption.setPixelSize(13);
    m_pageLabel->setFont(caption);
    resize(itemSize());
    layoutContent();
}

PDFThumbCoverCell::~PDFThumbCoverCell() {
    if (m_operation) {
        m_operation->cancel();
    }
}

QSize PDFThumbCoverCell::itemSize() {
    // Six pages a row on a landscape tablet, three on a phone; the cover box keeps the pictures' 140-point side on
    // tablets and shows them smaller on phones.
    return ui::Device::isPad() ? QSize(156, 184) : QSize(112, 140);
}

QRect PDFThumbCoverCell::coverBox() const {
    const int side = std::max(0, std::min(width() - 2 * kMargin, height() - 2 * kMargin - kLabelGap - kLabelHeight));
    return QRect((width() - side) / 2, kMargin, side, side);
}

QRect PDFThumbCoverCell::placeholderFrame() const {
    const QRect box = coverBox();
    const int sheetWidth = int(std::round(box.height() * kPlaceholderAspect));
    return QRect(box.x() + (box.width() - sheetWidth) / 2, box.y(), sheetWidth, box.height());
}

void PDFThumbCoverCell::layoutContent() {
    const QRect box = coverBox();
    m_pageLabel->setGeometry(0, box.bottom() + 1 + kLabelGap, width(), kLabelHeight);
    if (hasPicture()) {
        m_coverImage->setGeometry(box);
        m_coverImage->resizeViewToFitImage();
    } else {
        m_coverImage->setGeometry(placeholderFrame());
        if (m_coverImage->isDarkViewShown()) {
            m_coverImage->showDarkView();
        }
    }
}

void PDFThumbCoverCell::resizeEvent(QResizeEvent* event) {
    ui::CollectionViewCell::resizeEvent(event);
    layoutContent();
}

bool PDFThumbCoverCell::hasPicture() const {
    return !m_coverImage->image().isNull();
}

void PDFThumbCoverCell::setSelectedForExport(bool selected) {
    m_selectedForExport = selected;
    if (selected) {
        m_shadowColor = selectedShadowColor();
        m_coverImage->hideDarkView();
    } else {
        m_shadowColor = Qt::black;
        m_coverImage->changePDFOrientation(2);
        m_coverImage->resizeViewToFitImage();
        m_coverImage->showDarkView();
    }
    update();
}

void PDFThumbCoverCell::renderPDFPage(qint64 pageNumber) {
    m_pageLabel->setText(QString::number(pageNumber));
    // A reload hands most cells their own page again: the picture they show (or are about to get) stays, so that
    // selecting all pages does not flash every page back to its placeholder.
    const bool pending = m_operation && !m_operation->isCancelled() && !m_operation->isFinished();
    if (pageNumber == m_pageNumber && (hasPicture() || pending)) {
        return;
    }
    if (m_operation) {
        m_operation->cancel();
    }
    m_pageNumber = pageNumber;
    if (hasPicture()) {
        m_coverImage->setImage({});
        layoutContent();
        update();
    }
    const QPointer<PDFThumbCoverCell> cell(this);
    auto operation = std::make_shared<PDFThumbRenderOperation>(pageNumber, PDFThumbRenderOperation::kGridPixelSize,
                                                               [cell, pageNumber](const QImage& image) {
                                                                   // A picture that arrives after the cell moved on to
                                                                   // another page belongs to nobody.
                                                                   if (cell && cell->m_pageNumber == pageNumber) {
                                                                       cell->showPicture(image);
                                                                   }
                                                               });
    m_operation = operation;
    PDFThumbRenderQueue::sharedInstance().addRenderOperation(std::move(operation));
}

void PDFThumbCoverCell::hideEvent(QHideEvent* event) {
    ui::CollectionViewCell::hideEvent(event);
    // Hidden by the grid itself (not with its window): the cell scrolled away into the reuse pool. Its render is no
    // longer wanted, and the slot on the queue is better spent on the pages coming into view.
    if (isHidden() && m_operation && !m_operation->isFinished()) {
        m_operation->cancel();
        m_operation.reset();
        m_pageNumber = 0;
    }
}

void PDFThumbCoverCell::showPicture(const QImage& image) {
    if (image.isNull()) {
        // The placeholder stays: a page that cannot be drawn still shows where it is.
        return;
    }
    m_coverImage->setGeometry(coverBox());
    m_coverImage->setImage(QPixmap::fromImage(image));
    m_coverImage->resizeViewToFitImage();
    m_coverImage->hideDarkView();
    if (!m_selectedForExport) {
        m_coverImage->showDarkView();
    }
    update();
}

void PDFThumbCoverCell::prepareForReuse() {
    ui::CollectionViewCell::prepareForReuse();
    // The picture and its render stay until renderPDFPage knows which page comes next.
    removeRangePulse();
    // Badges that the grid's delegate put on the former page go with it (the dark view is made again on demand).
    const auto children = m_coverImage->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        delete child;
    }
    m_selectedForExport = false;
    m_shadowColor = Qt::black;
    layoutContent();
    m_coverImage->showDarkView();
    update();
}

void PDFThumbCoverCell::addRangePulse() {
    m_shadowColor = Qt::black;
    m_pulseStart = m_clock.now();
    if (!m_pulseTimer) {
        m_pulseTimer = std::make_unique<dispatch::Timer>(m_clock, kPulseFrame, true, [this] { update(); });
    }
    m_pulseTimer->start();
    update();
}

void PDFThumbCoverCell::removeRangePulse() {
    if (!m_pulseTimer) {
        return;
    }
    m_pulseTimer.reset();
    update();
}

qreal PDFThumbCoverCell::pulsePhase() const {
    // 0 at the start, 1 after half a period, back to 0 after a full one: the pulse's auto-reversing curve.
    const auto elapsed = std::chrono::duration_cast<dispatch::Clock::Duration>(m_clock.now() - m_pulseStart).count();
    const qreal period = 2.0 * qreal(kPulseHalfPeriod.count());
    const qreal t = std::fmod(qreal(std::max<qint64>(0, elapsed)), period) / period;
    return (1.0 - std::cos(2.0 * M_PI * t)) / 2.0;
}

qreal PDFThumbCoverCell::shadowOpacity() const {
    return hasRangePulse() ? 1.0 - pulsePhase() : kShadowOpacity;
}

qreal PDFThumbCoverCell::shadowRadius() const {
    return hasRangePulse() ? 6.0 - 3.0 * pulsePhase() : kShadowRadius;
}

QImage PDFThumbCoverCell::glowImage(const QSize& cover) {
    const qreal radius = shadowRadius();
    const qreal opacity = shadowOpacity();
    const int rings = std::max(1, int(std::ceil(radius)));
    const GlowKey key{cover, m_shadowColor.rgba(), int(std::lround(radius * 100)), int(std::lround(opacity * 100))};
    if (key == m_glowKey && !m_glow.isNull()) {
        return m_glow;
    }
    // Drawn once per look into an image: stroking the rings for every cell of every frame of a scroll costs more than
    // everything else the grid paints. Pages of one format share their looks; a pulse's frames stay with its cell.
    static std::map<std::tuple<int, int, QRgb, int, int>, QImage> shared;
    const auto sharedKey = std::make_tuple(cover.width(), cover.height(), key.color, key.radius, key.opacity);
    if (!hasRangePulse()) {
        if (const auto found = shared.find(sharedKey); found != shared.end()) {
            m_glow = found->second;
            m_glowKey = key;
            return m_glow;
        }
    }
    QImage glow(cover + QSize(2 * rings, 2 * rings), QImage::Format_ARGB32_Premultiplied);
    glow.fill(Qt::transparent);
    QPainter painter(&glow);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QRectF inner(rings, rings, cover.width(), cover.height());
    for (int ring = rings; ring >= 1; --ring) {
        const qreal falloff = 1.0 - qreal(ring - 1) / qreal(rings);
        QColor color = m_shadowColor;
        color.setAlphaF(float(std::clamp(opacity * falloff * 0.55, 0.0, 1.0)));
        painter.setPen(QPen(color, 1.0));
        const qreal grow = ring - 0.5;
        painter.drawRoundedRect(inner.adjusted(-grow, -grow, grow, grow), grow, grow);
    }
    painter.end();
    if (!hasRangePulse()) {
        constexpr std::size_t kSharedLooks = 64;
        if (shared.size() >= kSharedLooks) {
            shared.clear();
        }
        shared.emplace(sharedKey, glow);
    }
    m_glow = glow;
    m_glowKey = key;
    return m_glow;
}

void PDFThumbCoverCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect cover = m_coverImage->geometry();
    if (!cover.isEmpty()) {
        const QImage glow = glowImage(cover.size());
        const int rings = (glow.width() - cover.width()) / 2;
        painter.drawImage(cover.topLeft() - QPoint(rings, rings), glow);
    }
    if (!hasPicture()) {
        painter.fillRect(cover, Qt::white);
    }
}
