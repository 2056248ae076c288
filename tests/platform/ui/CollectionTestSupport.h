/*
 * Test helpers for CollectionView: a gtest printer for IndexPath, synthetic mouse events, and a
 * data source and delegate whose cells show item numbers. NumberSource dequeues with identifier
 * "number" and casts the result to NumberCell, so a test must register NumberCell for that
 * identifier before the view loads.
 */
#pragma once

#include "platform/ui/CollectionView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>

#include <ostream>
#include <vector>

namespace ui {
// gtest finds PrintTo by argument-dependent lookup, so it lives in ui beside IndexPath; failures
// then print "(section, item)".
inline void PrintTo(const IndexPath& ip, std::ostream* os) {
    *os << "(" << ip.section << ", " << ip.item << ")";
}
}  // namespace ui

namespace uitest {

// Mouse events go straight to the widget so the test does not depend on window focus or cursor position.
inline void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& pos, Qt::MouseButtons buttons) {
    // Move events report NoButton as the changed button; press and release report the left button,
    // and the buttons argument gives what is held afterwards.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}
inline void press(QWidget* w, const QPoint& p) {
    sendMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton);
}
inline void move(QWidget* w, const QPoint& p) {
    sendMouse(w, QEvent::MouseMove, p, Qt::LeftButton);
}
inline void release(QWidget* w, const QPoint& p) {
    sendMouse(w, QEvent::MouseButtonRelease, p, Qt::NoButton);
}
inline void click(QWidget* w, const QPoint& p) {
    press(w, p);
    release(w, p);
}

class NumberCell : public ui::CollectionViewCell {
public:
    // The label is a child of the cell and is deleted with it.
    NumberCell() : label(new QLabel(this)) {}
    // Clears the label so a reused cell never shows a stale number before cellForItemAt sets it,
    // and counts reuses for tests.
    void prepareForReuse() override {
        ui::CollectionViewCell::prepareForReuse();
        label->clear();
        ++reuses;
    }
    QLabel* label;
    int reuses = 0;
};

// Sections of numbered items; each cell shows its number, so a test can tell which item a cell shows.
class NumberSource : public ui::CollectionViewDataSource, public ui::CollectionViewDelegate {
public:
    // Starts with one empty section, so a fresh source reports one section and zero items.
    std::vector<std::vector<int>> sections{{}};
    std::vector<ui::IndexPath> selected;
    int displayed = 0;

    // Replaces all sections with a single one holding 0 to count - 1.
    void fill(int count) {
        sections.assign(1, {});
        for (int i = 0; i < count; ++i)
            sections[0].push_back(i);
    }
    int numberOfSections(ui::CollectionView&) override { return int(sections.size()); }
    int numberOfItemsInSection(ui::CollectionView&, int section) override { return int(sections[section].size()); }
    ui::CollectionViewCell* cellForItemAt(ui::CollectionView& view, const ui::IndexPath& ip) override {
        // The cast assumes the view dequeued a NumberCell for this identifier.
        auto* cell = static_cast<NumberCell*>(view.dequeueReusableCell("number", ip));
        cell->label->setText(QString::number(sections[ip.section][ip.item]));
        return cell;
    }
    void didSelectItemAt(ui::CollectionView&, const ui::IndexPath& ip) override { selected.push_back(ip); }
    void willDisplayCell(ui::CollectionView&, ui::CollectionViewCell*, const ui::IndexPath&) override { ++displayed; }
};

inline QString textOf(ui::CollectionViewCell* cell) {
    return cell ? static_cast<NumberCell*>(cell)->label->text() : QStringLiteral("<none>");
}

}  // namespace uitest
