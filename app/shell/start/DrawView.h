#pragma once

#include "platform/core/Clock.h"
#include "platform/ui/Label.h"

#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <vector>

// The presentation pointer's layer: a transparent view over the whole window that never takes an event. In
// presentation mode a dragging finger leaves a glowing line that fades when it lifts, and a tap a ring that shrinks
// onto the touched spot and fades, so an audience can follow what the salesperson points at. The window feeds it
// the touches it watches (CustWindow).
class DrawView final : public QWidget {
    Q_OBJECT

public:
    // At most this many lines and rings are kept; the next one starts a fresh list.
    static constexpr int kMaximumTraces = 20;
    static constexpr qreal kLineWidth = 5;
    static constexpr qreal kRingSide = 50;
    static constexpr qreal kRingStartScale = 5;
    static constexpr dispatch::Clock::Duration kFadeDuration{750};

    explicit DrawView(QWidget* parent = nullptr, dispatch::Clock& clock = dispatch::Clock::system());

    void setPresentationMode(bool on);
    bool getPresentationMode() const { return m_presentationMode; }

    void addLine();
    void addPoint(QPointF point);
    // Lets the current line fade away.
    void removeLine();
    void addCircle(QPointF point);

    // What is drawn, for tests: the lines' points (as the view keeps them, in their text form), each trace's
    // opacity, and each ring's centre and scale. Traces whose fade ended are no longer drawn.
    struct Line {
        QStringList points;
        qreal opacity = 1;
        bool onLayer = true;
    };
    struct Ring {
        QPointF centre;
        qreal scale = kRingStartScale;
        qreal opacity = 1;
        bool onLayer = true;
    };
    const std::vector<Line>& lines() const { return m_lines; }
    const std::vector<Ring>& rings() const { return m_rings; }
    // The mode message while it shows, else null.
    ui::Label* messageLabel() const { return m_message; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clearLines();
    void clearRings();
    void showMessage(const QString& text);
    void animationDidStop();

    dispatch::Clock& m_clock;
    bool m_presentationMode = false;
    std::vector<Line> m_lines;
    std::vector<Ring> m_rings;
    QPointer<ui::Label> m_message;
};
