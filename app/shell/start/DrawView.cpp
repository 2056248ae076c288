/*
 * Keeps and draws the presentation traces: lines built point by point, and rings at tapped spots,
 * both faded by ui::Animator on the view's clock. addLine opens a line, addPoint extends the
 * newest one, and removeLine fades it; addCircle shrinks and fades a new ring. Each animation
 * callback captures an index and its list's size, so it stops writing once that list is cleared
 * or, for lines, changed.
 */
#include "app/shell/start/DrawView.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/Theme.h"
#include "app/shell/common/ToastMessage.h"
#include "platform/core/Timer.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Label.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Stores a point as text of the form "{x, y}": QPointF(12.5, 40) gives "{12.5, 40}", and
// pointFromText reads it back.
QString pointText(QPointF point) {
    return QStringLiteral("{%1, %2}").arg(point.x()).arg(point.y());
}

// Drops the braces and splits at the comma. Anything but exactly two parts gives the null point
// (0, 0), and a part that is not a number reads as 0.
QPointF pointFromText(const QString& text) {
    const QStringList parts = QString(text).remove(QLatin1Char('{')).remove(QLatin1Char('}')).split(QLatin1Char(','));
    return parts.size() == 2 ? QPointF(parts[0].trimmed().toDouble(), parts[1].trimmed().toDouble()) : QPointF();
}

}  // namespace

DrawView::DrawView(QWidget* parent, dispatch::Clock& clock) : QWidget(parent), m_clock(clock) {
    // Touches go through to the app: the traces only show what the finger does.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

// Leaving the mode wipes every line and ring, while entering keeps them. Either way a toast names
// the new mode.
void DrawView::setPresentationMode(bool on) {
    m_presentationMode = on;
    if (!on) {
        clearLines();
        clearRings();
    }
    showMessage(
        on ? LanguageSwitcher::get(QStringLiteral("START_PRESENTATION_MODE"), QStringLiteral("Start presentation mode"))
           : LanguageSwitcher::get(QStringLiteral("QUIT_PRESENTATION_MODE"), QStringLiteral("Quit presentation mode")));
    update();
}

// Keeps one mode toast at a time by scheduling the previous one for deletion first. m_message is a
// guarded pointer, so it reads null once the toast is gone.
void DrawView::showMessage(const QString& text) {
    if (m_message) {
        m_message->deleteLater();
    }
    m_message = showToastMessage(this, text, m_clock);
}

// A full list is emptied before the new line goes in: with 20 lines kept, the next call leaves
// only the new, empty line.
void DrawView::addLine() {
    if (int(m_lines.size()) >= kMaximumTraces) {
        clearLines();
    }
    m_lines.push_back(Line{});
}

void DrawView::addPoint(QPointF point) {
    if (m_lines.empty()) {
        return;
    }
    Line& line = m_lines.back();
    line.points.append(pointText(point));
    line.opacity = 1;
    update();
}

void DrawView::removeLine() {
    if (m_lines.empty()) {
        return;
    }
    // The fade writes only while the list keeps the size it had at the start. For example, with 3
    // lines the index is 2 and the size is 3; a fourth line makes the size 4, and the old fade
    // stops touching the list.
    const std::size_t index = m_lines.size() - 1;
    const std::size_t generation = m_lines.size();
    ui::Animator(m_clock).value(
        this, 1.0, 0.0, kFadeDuration,
        [this, index, generation](qreal value) {
            if (index < m_lines.size() && m_lines.size() == generation) {
                m_lines[index].opacity = value;
                update();
            }
        },
        [this](bool) { animationDidStop(); }, QEasingCurve::InOutQuad);
    update();
}

void DrawView::animationDidStop() {
    // Every faded line leaves the layer; the lists keep them until the next clear, as the count of lines drawn.
    for (Line& line : m_lines) {
        line.onLayer = false;
    }
    update();
}

void DrawView::addCircle(QPointF point) {
    if (int(m_rings.size()) >= kMaximumTraces) {
        clearRings();
    }
    m_rings.push_back(Ring{point, kRingStartScale, 1, true});
    const std::size_t index = m_rings.size() - 1;
    const std::size_t generation = m_rings.size();
    // A ring's callbacks act only while its index is in range and the list has not shrunk below
    // its size at creation. For example, the first ring after a clear has index 0 and size 1; a
    // second ring makes the size 2, so the first ring still animates; clearRings makes the size 0
    // and stops it.
    auto alive = [this, index, generation] { return index < m_rings.size() && m_rings.size() >= generation; };
    ui::Animator animator(m_clock);
    animator.value(
        this, 1.0, 0.0, kFadeDuration,
        [this, index, alive](qreal value) {
            if (alive()) {
                m_rings[index].opacity = value;
                update();
            }
        },
        [this, index, alive](bool) {
            if (alive()) {
                m_rings[index].opacity = 0;
                m_rings[index].onLayer = false;
                update();
            }
        },
        QEasingCurve::Linear);
    // Over the same time the scale eases from 5 to 1, so the ring starts 250 across with a 25-wide
    // outline and ends 50 across with a 5-wide one. Only the opacity animation takes the ring off
    // the layer.
    animator.value(
        this, kRingStartScale, 1.0, kFadeDuration,
        [this, index, alive](qreal value) {
            if (alive()) {
                m_rings[index].scale = value;
                update();
            }
        },
        {}, QEasingCurve::InOutQuad);
    update();
}

void DrawView::clearLines() {
    m_lines.clear();
    update();
}

void DrawView::clearRings() {
    m_rings.clear();
    update();
}

void DrawView::paintEvent(QPaintEvent*) {
    if (m_lines.empty() && m_rings.empty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = Theme::activeTheme().highlightColor();
    for (const Line& line : m_lines) {
        if (!line.onLayer || line.opacity <= 0 || line.points.isEmpty()) {
            continue;
        }
        QPainterPath path(pointFromText(line.points.first()));
        for (int i = 1; i < line.points.size(); ++i) {
            path.lineTo(pointFromText(line.points[i]));
        }
        painter.setOpacity(line.opacity);
        // The glow: wider, fainter strokes of the same colour under the line.
        for (const auto& [extra, alpha] : {std::pair{16.0, 40}, std::pair{10.0, 70}, std::pair{5.0, 110}}) {
            // Draws the widest stroke first, so the narrower, stronger ones lie on top: widths 21,
            // 15 and 10 at alpha 40, 70 and 110, all further scaled by the line's opacity.
            QColor glow = colour;
            glow.setAlpha(alpha);
            painter.setPen(QPen(glow, kLineWidth + extra, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(path);
        }
        painter.setPen(QPen(colour, kLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    painter.setBrush(Qt::NoBrush);
    for (const Ring& ring : m_rings) {
        if (!ring.onLayer || ring.opacity <= 0) {
            continue;
        }
        painter.setOpacity(ring.opacity);
        // The ring's outline grows with it, as a layer scaled as a whole would.
        painter.setPen(QPen(colour, kLineWidth * ring.scale));
        // The square is centred on the touched point, so the ring stays centred there while it
        // shrinks.
        const qreal side = kRingSide * ring.scale;
        painter.drawEllipse(QRectF(ring.centre.x() - side / 2, ring.centre.y() - side / 2, side, side));
    }
}
