#pragma once

#include "app/viewer/PDFThumbRenderOperation.h"
#include "platform/core/Clock.h"
#include "platform/ui/CollectionViewCell.h"

#include <QColor>
#include <QImage>
#include <QPointer>

#include <memory>

class QVPDFImageView;

namespace dispatch {
class Timer;
}
namespace ui {
class Label;
}

// One page of the page grid: the page's picture with a glow (orange while the page is picked, black otherwise),
// the picture darkened while the page is not picked, and the page number under it. A page that starts a range
// pulses its glow until the range is completed.
class PDFThumbCoverCell final : public ui::CollectionViewCell {
    Q_OBJECT

public:
    inline static constexpr char kReuseIdentifier[] = "Cell";
    // The glow as the cell shows it at rest.
    static constexpr qreal kShadowRadius = 8.0;
    static constexpr qreal kShadowOpacity = 0.7;
    // The range pulse: the glow's opacity 1 -> 0 and radius 6 -> 3 and back, each way in this time.
    static constexpr dispatch::Clock::Duration kPulseHalfPeriod{1000};

    // The picked pages' glow.
    static QColor selectedShadowColor();

    explicit PDFThumbCoverCell(dispatch::Clock& clock = dispatch::Clock::system(), QWidget* parent = nullptr);
    ~PDFThumbCoverCell() override;

    // The item size of the grid at the current idiom; the cover box is the item less the margins around it.
    static QSize itemSize();

    QVPDFImageView* coverImage() const { return m_coverImage; }
    ui::Label* pageLabel() const { return m_pageLabel; }
    qint64 pageNumber() const { return m_pageNumber; }
    bool selectedForExport() const { return m_selectedForExport; }
    void setSelectedForExport(bool selected);

    // Cancels the render of the page shown before and asks the shared queue for `pageNumber`'s picture.
    void renderPDFPage(qint64 pageNumber);
    std::shared_ptr<PDFThumbRenderOperation> renderOperation() const { return m_operation; }
    // Whether the page's picture has arrived.
    bool hasPicture() const;

    void addRangePulse();
    void removeRangePulse();
    bool hasRangePulse() const { return m_pulseTimer != nullptr; }

    // The glow right now.
    QColor shadowColor() const { return m_shadowColor; }
    qreal shadowOpacity() const;
    qreal shadowRadius() const;

    void prepareForReuse() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QRect coverBox() const;
    // Where the picture stands before it is known: a portrait sheet in the cover box.
    QRect placeholderFrame() const;
    void layoutContent();
    void showPicture(const QImage& image);
    qreal pulsePhase() const;
    QImage glowImage(const QSize& cover);

    struct GlowKey {
        QSize cover;
        QRgb color = 0;
        int radius = 0;
        int opacity = 0;
        bool operator==(const GlowKey&) const = default;
    };

    dispatch::Clock& m_clock;
    QVPDFImageView* m_coverImage = nullptr;
    ui::Label* m_pageLabel = nullptr;
    qint64 m_pageNumber = 0;
    bool m_selectedForExport = false;
    QColor m_shadowColor = Qt::black;
    std::shared_ptr<PDFThumbRenderOperation> m_operation;
    std::unique_ptr<dispatch::Timer> m_pulseTimer;
    dispatch::Clock::TimePoint m_pulseStart;
    QImage m_glow;
    GlowKey m_glowKey;
};
