#pragma once

#include <QObject>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

// What the benchmarks share: their options, running the event loop until something happened, noting a widget's
// first paint, the median of a run's figures, and freehand strokes to draw with.
namespace bench {

// Reads "--name N" pairs into the given counters; every value must be a positive whole number and every name one of
// those given. False for anything else.
bool parsePositiveOptions(int argc, char** argv, std::initializer_list<std::pair<const char*, int*>> options);

// Runs the event loop until `done` answers true; false when `limitMs` passed first.
bool spin(const std::function<bool()>& done, qint64 limitMs = 600000);

// 0 for no values.
double median(std::vector<double> values);

// A freehand-like stroke of `points` points from the left to the right side of `band`, waving up and down within it;
// each `index` waves differently.
QPainterPath wavyStroke(const QRectF& band, int index, int points);

// Notes the first paint of a widget.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace bench
