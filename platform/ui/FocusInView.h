#pragma once

#include <QObject>
#include <QPointer>

class QScrollArea;
class QWidget;

namespace ui {

// Keeps the focused widget of a scroll area in view: the whole widget with a margin around it, or its top when it
// is taller than the view. (The scroll area's own ensureWidgetVisible aims at a text field's cursor, which leaves
// most of a comment box out of sight.)
//
// Only focus that moves without the pointer scrolls: Tab, a shortcut, or the program opening a field for typing.
// A widget that takes the focus from a mouse press is under the pointer already, and scrolling then would move it
// away before the release, so that the click is cancelled; the same goes for the focus coming back when the window
// is activated by a click or a popup closes. Such a field comes into view when the user types into it.
class FocusInView final : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultMargin = 24;

    // Follows the focus inside `area`'s widget for as long as `area` lives.
    explicit FocusInView(QScrollArea* area, int margin = kDefaultMargin);
    ~FocusInView() override;

    // Scrolls `area` just far enough to show `widget` (one of its widget's descendants) with `margin` around it.
    static void scrollToShow(QScrollArea* area, QWidget* widget, int margin = kDefaultMargin);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Held as a widget: the filter also sees the events sent while the area is being destroyed, when it is no
    // longer a scroll area, and a typed pointer would cast it as one.
    QPointer<QWidget> m_area;
    int m_margin;
};

}  // namespace ui
