/*
 * Builds a window from stacked child widgets, keeps the key window in a file-wide pointer, and
 * passes root swaps, resizes and Escape on to the controllers. Siblings stack in the order they
 * are made, so the root holder lies lowest and the alert layer highest. Root swaps and resizes
 * call the controllers' hooks in a fixed order. The event filter shows the overlay and alert
 * layers only while they hold a widget.
 */
#include "platform/ui/Window.h"

#include "platform/ui/AlertHost.h"
#include "platform/ui/Device.h"
#include "platform/ui/ViewController.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QResizeEvent>

namespace ui {

namespace {

// A QPointer, so it turns null once the key window is deleted, and the next window made then
// becomes key.
QPointer<Window> gKeyWindow;

}  // namespace

Window::Window(QWidget* parent)
    : QWidget(parent),
      m_rootHolder(new QWidget(this)),
      m_overlayLayer(new QWidget(this)),
      m_presentationHost(new PresentationHost(this)),
      m_alertLayer(new QWidget(this)) {
    if (!gKeyWindow) {
        gKeyWindow = this;
    }
    m_overlayLayer->setObjectName(QStringLiteral("ui.overlayLayer"));
    m_alertLayer->setObjectName(QStringLiteral("ui.alertLayer"));
    // Layers hide while empty; the filter shows them as soon as a widget is put into them.
    for (QWidget* layer : {m_overlayLayer, m_alertLayer}) {
        layer->hide();
        layer->installEventFilter(this);
    }
    m_presentationHost->hide();
    m_alertLayer->raise();
    resize(Device::screenSize());
}

Window::~Window() {
    // Presented controllers and the root go before the layers that hold their views.
    if (m_root) {
        m_root->m_window = nullptr;
    }
    // The host is deleted before QWidget's destructor removes the other layers, and set to null
    // because layoutLayers and keyPressEvent test it.
    delete m_presentationHost;
    m_presentationHost = nullptr;
}

Window* Window::keyWindow() {
    return gKeyWindow;
}

void Window::makeKey() {
    gKeyWindow = this;
}

void Window::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    makeKey();
}

void Window::keyPressEvent(QKeyEvent* event) {
    // An alert answers Escape itself (with its cancel button); the screens below wait until it is gone.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        !AlertHost::shared().currentAlert() && m_presentationHost && m_presentationHost->cancelTopByEscape()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Window::setRootViewController(ViewController* controller) {
    if (controller == m_root) {
        return;
    }
    ViewController* old = m_root;
    if (controller) {
        // Takes the controller out of any container first; the window then owns it only if it is
        // left with no QObject parent.
        controller->removeFromParent();
        if (controller->parent() == nullptr) {
            controller->setParent(this);
        }
        controller->m_window = this;
    }
    m_root = controller;
    m_presentationHost->setBaseController(controller);

    if (old) {
        old->beginAppearanceTransition(false, false);
    }
    if (controller) {
        controller->beginAppearanceTransition(true, false);
        QWidget* view = controller->view();
        view->setParent(m_rootHolder);
        view->setGeometry(m_rootHolder->rect());
        view->show();
    }
    if (old) {
        // The old view is hidden and unparented so it leaves the root holder; a view that was
        // never loaded is not made just to be removed.
        if (old->isViewLoaded()) {
            old->view()->hide();
            old->view()->setParent(nullptr);
        }
        old->m_window = nullptr;
        old->endAppearanceTransition();
    }
    if (controller) {
        controller->endAppearanceTransition();
    }
    if (old) {
        // Deleted only if nothing takes it by the next turn of the event loop, so a caller may
        // place the old root elsewhere after this returns.
        releaseLater(this, old);
    }
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize size = event->size();
    // Root and host register their work on one unanimated coordinator first; the layers take their
    // new geometry before the alongside work and completions run.
    TransitionCoordinator coordinator(false);
    if (m_root) {
        m_root->viewWillTransitionToSize(size, coordinator);
    }
    m_presentationHost->transitionToSize(size, coordinator);
    layoutLayers();
    // A window resize has no animation of its own: the alongside work runs with the new layout in place.
    coordinator.runAlongside();
    coordinator.runCompletions();
}

void Window::layoutLayers() {
    const QRect all = rect();
    m_rootHolder->setGeometry(all);
    if (m_root && m_root->isViewLoaded()) {
        m_root->view()->setGeometry(m_rootHolder->rect());
    }
    m_overlayLayer->setGeometry(all);
    if (m_presentationHost) {
        m_presentationHost->setGeometry(all);
    }
    m_alertLayer->setGeometry(all);
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
    // The child a ChildRemoved names is not counted, and neither is any non-widget child such as a
    // timer. Once the last widget leaves, the layer hides and taps reach the layers beneath.
    if ((watched == m_overlayLayer || watched == m_alertLayer) &&
        (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)) {
        auto* layer = static_cast<QWidget*>(watched);
        const auto* childEvent = static_cast<QChildEvent*>(event);
        bool hasWidgets = false;
        for (QObject* child : layer->children()) {
            if (child->isWidgetType() && !(event->type() == QEvent::ChildRemoved && child == childEvent->child())) {
                hasWidgets = true;
            }
        }
        layer->setVisible(hasWidgets);
        if (hasWidgets) {
            layer->setGeometry(rect());
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ui
