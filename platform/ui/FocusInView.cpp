#include "platform/ui/FocusInView.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace ui {

FocusInView::FocusInView(QScrollArea* area, int margin) : QObject(area), m_area(area), m_margin(margin) {
    // The focus may land on any descendant, also on one made later (a picture strip's line, a calendar's table):
    // only the application sees all of their focus events.
    qApp->installEventFilter(this);
}

FocusInView::~FocusInView() {
    qApp->removeEventFilter(this);
}

bool FocusInView::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) {
        return false;
    }
    if (event->type() == QEvent::FocusIn) {
        switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::MouseFocusReason:
            case Qt::ActiveWindowFocusReason:
            case Qt::PopupFocusReason:
                return false;
            default:
                break;
        }
    } else if (event->type() == QEvent::KeyPress) {
        // A field clicked at the edge of the view stayed where it was; typing into it brings it in, unless a
        // button is still held.
        if (QGuiApplication::mouseButtons() != Qt::NoButton || !static_cast<QWidget*>(watched)->hasFocus()) {
            return false;
        }
    } else {
        return false;
    }
    // Null once the area is gone, and while it is being destroyed (it is no scroll area then).
    auto* area = qobject_cast<QScrollArea*>(m_area.data());
    if (!area) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* content = area->widget();
    if (content && content->isAncestorOf(widget)) {
        scrollToShow(area, widget, m_margin);
    }
    return false;
}

void FocusInView::scrollToShow(QScrollArea* area, QWidget* widget, int margin) {
    QWidget* content = area ? area->widget() : nullptr;
    if (!widget || !content || !content->isAncestorOf(widget)) {
        return;
    }
    const QRect field(widget->mapTo(content, QPoint(0, 0)), widget->size());
    QScrollBar* bar = area->verticalScrollBar();
    const int viewHeight = area->viewport()->height();
    const int top = field.top() - margin;
    const int bottom = field.bottom() + 1 + margin;
    if (bottom > bar->value() + viewHeight) {
        bar->setValue(std::min(top, bottom - viewHeight));
    } else if (top < bar->value()) {
        bar->setValue(top);
    }
}

}  // namespace ui
