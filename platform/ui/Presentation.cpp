/*
 * Stacks presented view controllers in a widget layer over the window. Each presentation is an
 * Entry holding a Backdrop that covers the layer and a Panel inside it that holds the controller's
 * view, placed per style by panelRect. present and dismiss compare which controllers are on screen
 * before and after (visibleSet), send appearance calls to the difference and animate through
 * detail::runTransition; dismiss removes the chosen entry together with every one above it. forget
 * does the same removal at once without animation or appearance calls. The links between
 * presenter, presented controller and window are set in present and cleared by dismiss, forget and
 * the host's destructor.
 */
#include "platform/ui/Presentation.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ContainerSupport.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>

namespace ui {

namespace {

// Below kCompactWidth sheets take the whole layer; kSheetMargin keeps centred panels and popovers
// off the layer's edges and kArrowGap separates a popover from its anchor.
constexpr int kCompactWidth = 600;
constexpr int kSheetMargin = 10;
constexpr int kArrowGap = 8;
constexpr QSize kDefaultPopoverSize(320, 480);
constexpr QSize kDefaultFormSheetSize(540, 620);
constexpr int kPageSheetWidth = 704;
constexpr qreal kDimAlpha = 0.4;

// Covers the whole layer: dims what lies below for sheets, and for popovers turns a tap outside the
// panel into a dismissal.
class Backdrop : public QWidget {
public:
    explicit Backdrop(QWidget* parent) : QWidget(parent) {}
    // Runs from 0 to kDimAlpha and is painted as black at that opacity: 0.4 gives an alpha of 102
    // out of 255.
    qreal dim = 0;
    std::function<void()> onTapOutside;

protected:
    void paintEvent(QPaintEvent*) override {
        if (dim > 0) {
            QPainter painter(this);
            painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(255 * dim)));
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (onTapOutside) {
            // The callback is copied first: calling it may dismiss the popover, which clears
            // onTapOutside while it is still running.
            auto tap = onTapOutside;
            tap();
        }
    }
};

// The panel of a popover draws a hairline border so it stands out from what it floats over.
class Panel : public QWidget {
public:
    Panel(QWidget* parent, bool bordered) : QWidget(parent), m_bordered(bordered) { setAutoFillBackground(true); }

protected:
    // A press that nothing inside took (a bar's items, a bare view) ends here: passed on, it would reach the
    // backdrop as a tap outside and dismiss a popover under the user's finger.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

    void resizeEvent(QResizeEvent*) override {
        for (QObject* child : children()) {
            if (auto* widget = qobject_cast<QWidget*>(child)) {
                // Every child widget, the controller's view, fills the content rect, which sits
                // one pixel inside the border when there is one.
                widget->setGeometry(contentRect());
            }
        }
    }
    void paintEvent(QPaintEvent*) override {
        if (m_bordered) {
            QPainter painter(this);
            painter.setPen(QColor(0, 0, 0, 60));
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }

public:
    QRect contentRect() const { return m_bordered ? rect().adjusted(1, 1, -1, -1) : rect(); }

private:
    bool m_bordered;
};

}  // namespace

struct PresentationHost::Entry {
    QPointer<ViewController> presenter;
    QPointer<ViewController> controller;
    PresentationStyle style = PresentationStyle::FullScreen;
    TransitionStyle transition = TransitionStyle::CoverVertical;
    QPointer<Backdrop> frame;
    QPointer<Panel> panel;
    // True when the host made itself the controller's QObject parent; that controller is handed to
    // releaseLater when the presentation goes.
    bool taken = false;
    // Whether the panel hides everything below it, decided when it is presented (see coversPresenter).
    bool covers = false;
    // Where the keyboard was before this presentation took the top: it goes back there when it is dismissed.
    QPointer<QWidget> focusBefore;
};

PresentationHost::PresentationHost(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ui.presentationLayer"));
}

PresentationHost::~PresentationHost() {
    // The window is going away: cut the links so no controller reaches back into this host.
    for (auto& entry : m_entries) {
        // The presenter's link is cleared only while it still points at this controller.
        if (entry->presenter && entry->presenter->m_presented == entry->controller) {
            entry->presenter->m_presented = nullptr;
        }
        if (entry->controller) {
            entry->controller->m_presenting = nullptr;
            entry->controller->m_window = nullptr;
        }
    }
}

QList<ViewController*> PresentationHost::presentedControllers() const {
    QList<ViewController*> result;
    for (const auto& entry : m_entries) {
        if (entry->controller) {
            result.append(entry->controller);
        }
    }
    return result;
}

QWidget* PresentationHost::panelFor(const ViewController* controller) const {
    for (const auto& entry : m_entries) {
        if (entry->controller == controller) {
            return entry->panel;
        }
    }
    return nullptr;
}

PresentationStyle PresentationHost::styleOf(const ViewController* controller) const {
    for (const auto& entry : m_entries) {
        if (entry->controller == controller) {
            return entry->style;
        }
    }
    // Unknown controllers answer FullScreen.
    return PresentationStyle::FullScreen;
}

namespace {

// What is on screen for a stack of presentations: everything from the topmost covering one up, plus the
// base when nothing covers it. Only these get appearance hooks as presentations come and go, so a presenter
// learns that it left the screen and that it is back exactly when a presentation hid it.
template <typename Entries>
QList<ViewController*> visibleSet(ViewController* base, const Entries& entries) {
    QList<ViewController*> result;
    int start = 0;
    // Finds the topmost covering entry; entries below it are hidden by it.
    for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i) {
        if (entries[i]->covers) {
            start = i;
            break;
        }
    }
    const bool baseShows =
        std::none_of(entries.begin(), entries.end(), [](const auto& entry) { return entry->covers; });
    // With entries [form sheet that does not cover, full screen, popover] the result is the full
    // screen and the popover; with no covering entry it is the base and all the entries.
    if (baseShows && base) {
        result.append(base);
    }
    for (int i = baseShows ? 0 : start; i < static_cast<int>(entries.size()); ++i) {
        if (entries[i]->controller) {
            result.append(entries[i]->controller);
        }
    }
    return result;
}

QList<ViewController*> minus(const QList<ViewController*>& a, const QList<ViewController*>& b) {
    QList<ViewController*> result;
    // Keeps the order of `a`, which the callers rely on when they reverse it.
    for (auto* vc : a) {
        if (!b.contains(vc)) {
            result.append(vc);
        }
    }
    return result;
}

}  // namespace

void PresentationHost::present(ViewController* presenter, ViewController* controller, PresentationStyle style,
                               bool animated, std::function<void()> completion) {
    // Such a controller is refused without running the completion.
    if (controller->m_presenting || controller->parentViewController() || controller->m_window) {
        qWarning("ui::PresentationHost::present: the controller is already shown elsewhere");
        return;
    }
    const QList<ViewController*> before = visibleSet(m_base.data(), m_entries);

    auto entry = std::make_unique<Entry>();
    entry->presenter = presenter;
    entry->controller = controller;
    entry->style = style;
    entry->covers = coversPresenter(style);
    // The window's focus widget is remembered before the new panel takes the keyboard.
    entry->focusBefore = parentWidget() ? parentWidget()->focusWidget() : nullptr;
    entry->transition = controller->modalTransitionStyle();
    // A controller without a parent is owned by the host for as long as it is presented.
    if (controller->parent() == nullptr) {
        controller->setParent(this);
        entry->taken = true;
    }
    controller->m_presenting = presenter;
    controller->m_window = qobject_cast<Window*>(parentWidget());
    presenter->m_presented = controller;

    entry->frame = new Backdrop(this);
    // The view moves into a panel inside a backdrop inside the host; only popovers get the
    // bordered panel.
    entry->panel = new Panel(entry->frame, style == PresentationStyle::Popover);
    QWidget* view = controller->view();
    view->setParent(entry->panel);
    view->show();
    Entry* raw = entry.get();
    if (style == PresentationStyle::Popover) {
        QPointer<ViewController> guard(controller);
        // The guard makes a tap after the controller is deleted do nothing.
        raw->frame->onTapOutside = [this, guard] {
            if (guard) {
                dismiss(guard, true, {});
            }
        };
    }
    // A popover or form sheet follows its content's preferred size for as long as it is shown.
    connect(controller, &ViewController::preferredContentSizeChanged, raw->frame, [this, raw] { layoutEntry(*raw); });
    m_entries.push_back(std::move(entry));
    updateVisibility();
    setGeometry(parentWidget() ? parentWidget()->rect() : geometry());
    raise();
    // Alerts stay above every screen, also above one presented while an alert shows.
    if (auto* window = qobject_cast<Window*>(parentWidget()); window && window->alertLayer()) {
        window->alertLayer()->raise();
    }
    layoutEntry(*raw);
    raw->frame->show();
    raw->frame->raise();
    // The keyboard goes to the new top screen, so that Tab and Escape act there and not on what it covers, unless its
    // view took the focus already. While an alert shows, the alert keeps it and hands it on here once it goes.
    if (QWidget* focus = QApplication::focusWidget(); !focus || !raw->panel->isAncestorOf(focus)) {
        raw->panel->setFocus(Qt::OtherFocusReason);
    }

    const QList<ViewController*> after = visibleSet(m_base.data(), m_entries);
    QList<ViewController*> leaving = minus(before, after);
    // Reversed so the topmost leaving controller hears first.
    std::reverse(leaving.begin(), leaving.end());
    const QList<ViewController*> coming = minus(after, before);
    QList<QPointer<ViewController>> leavingGuarded(leaving.begin(), leaving.end());
    QList<QPointer<ViewController>> comingGuarded(coming.begin(), coming.end());
    for (auto* vc : leaving) {
        vc->beginAppearanceTransition(false, animated);
    }
    for (auto* vc : coming) {
        vc->beginAppearanceTransition(true, animated);
    }

    QPointer<Backdrop> frame = raw->frame;
    QPointer<Panel> panel = raw->panel;
    // Only a full-screen presentation with the vertical cover transition slides up; every other
    // one fades in through an opacity effect.
    const bool slides = style == PresentationStyle::FullScreen && raw->transition == TransitionStyle::CoverVertical;
    const bool dims = style == PresentationStyle::PageSheet || style == PresentationStyle::FormSheet;
    auto* effect = slides ? nullptr : new QGraphicsOpacityEffect(frame);
    if (effect) {
        frame->setGraphicsEffect(effect);
    }
    // The slide starts a whole layer height below the panel's laid-out position: at progress 0.25
    // on an 800-pixel layer it is 600 pixels down.
    const QPoint home = panel->pos();
    detail::runTransition(
        frame, animated,
        [frame, panel, effect, slides, dims, home](qreal progress) {
            // The frame may be deleted mid-animation if the presentation is torn down.
            if (!frame || !panel) {
                return;
            }
            if (effect) {
                effect->setOpacity(progress);
            }
            if (slides) {
                panel->move(home.x(), home.y() + static_cast<int>((1.0 - progress) * frame->height()));
            }
            // Only sheets dim what lies below.
            frame->dim = dims ? kDimAlpha * progress : 0;
            frame->update();
        },
        [frame, leavingGuarded, comingGuarded, completion] {
            if (frame) {
                // An effect left in place would make every later paint go through an offscreen buffer.
                frame->setGraphicsEffect(nullptr);
            }
            for (const auto& vc : leavingGuarded) {
                if (vc) {
                    vc->endAppearanceTransition();
                }
            }
            for (const auto& vc : comingGuarded) {
                if (vc) {
                    vc->endAppearanceTransition();
                }
            }
            if (completion) {
                completion();
            }
        });
}

void PresentationHost::dismiss(ViewController* controller, bool animated, std::function<void()> completion) {
    std::size_t index = m_entries.size();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->controller == controller) {
            index = i;
            break;
        }
    }
    // A controller not presented here completes at once.
    if (index == m_entries.size()) {
        if (completion) {
            completion();
        }
        return;
    }
    const QList<ViewController*> before = visibleSet(m_base.data(), m_entries);
    // Shared so both lambdas own the removed entries; they leave m_entries at once, so a present
    // during the animation already sees the new stack.
    auto removed = std::make_shared<std::vector<std::unique_ptr<Entry>>>();
    for (std::size_t i = index; i < m_entries.size(); ++i) {
        removed->push_back(std::move(m_entries[i]));
    }
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index), m_entries.end());
    const QList<ViewController*> after = visibleSet(m_base.data(), m_entries);
    QList<ViewController*> leaving = minus(before, after);
    std::reverse(leaving.begin(), leaving.end());
    const QList<ViewController*> coming = minus(after, before);
    QList<QPointer<ViewController>> leavingGuarded(leaving.begin(), leaving.end());
    QList<QPointer<ViewController>> comingGuarded(coming.begin(), coming.end());
    for (auto* vc : leaving) {
        vc->beginAppearanceTransition(false, animated);
    }
    for (auto* vc : coming) {
        vc->beginAppearanceTransition(true, animated);
    }
    for (auto& entry : *removed) {
        if (entry->frame) {
            // A dismissing popover no longer takes taps.
            entry->frame->onTapOutside = nullptr;
        }
    }

    QPointer<PresentationHost> self(this);
    detail::runTransition(
        this, animated,
        [removed](qreal progress) {
            for (auto& entry : *removed) {
                if (entry->frame) {
                    const qreal left = 1.0 - progress;
                    // The effect from present was removed when it finished, so the fade-out adds
                    // its own and runs its opacity from 1 to 0.
                    if (entry->frame->graphicsEffect() == nullptr) {
                        entry->frame->setGraphicsEffect(new QGraphicsOpacityEffect(entry->frame));
                    }
                    static_cast<QGraphicsOpacityEffect*>(entry->frame->graphicsEffect())->setOpacity(left);
                    // Dim stays zero for entries that never dimmed.
                    entry->frame->dim = entry->frame->dim > 0 ? kDimAlpha * left : 0;
                }
            }
        },
        [self, removed, leavingGuarded, comingGuarded, completion] {
            // The keyboard goes back where it was before the lowest of the dismissed presentations, as a closed
            // dialog gives it back; controllers that appear again may still move it in their didAppear.
            const QPointer<QWidget> focusBefore = removed->front()->focusBefore;
            for (auto& entry : *removed) {
                if (entry->controller) {
                    if (entry->controller->isViewLoaded()) {
                        entry->controller->view()->hide();
                        // Unparented so the view survives the frame's deletion and the controller
                        // can be shown again.
                        entry->controller->view()->setParent(nullptr);
                    }
                    entry->controller->m_presenting = nullptr;
                    entry->controller->m_window = nullptr;
                }
                if (entry->presenter && entry->presenter->m_presented == entry->controller) {
                    entry->presenter->m_presented = nullptr;
                }
                if (entry->frame && entry->controller) {
                    // The entry goes away with this lambda; the frame lives until its deleteLater.
                    QObject::disconnect(entry->controller, &ViewController::preferredContentSizeChanged, entry->frame,
                                        nullptr);
                }
                if (entry->frame) {
                    // The dismissal may come from a tap on this very frame: delete it once that event is over.
                    entry->frame->hide();
                    entry->frame->deleteLater();
                }
            }
            // Focus goes back only to a widget that still exists and can take it.
            if (focusBefore && focusBefore->isVisible() && focusBefore->isEnabled()) {
                focusBefore->setFocus(Qt::OtherFocusReason);
            }
            for (const auto& vc : leavingGuarded) {
                if (vc) {
                    vc->endAppearanceTransition();
                }
            }
            for (const auto& vc : comingGuarded) {
                if (vc) {
                    vc->endAppearanceTransition();
                }
            }
            for (auto& entry : *removed) {
                // Adopted controllers are released only while the host still exists.
                if (entry->taken && self) {
                    releaseLater(self, entry->controller);
                }
            }
            if (self) {
                // The frames were hidden above, so the layer hides once no entry and no other
                // visible child is left.
                self->updateVisibility();
            }
            if (completion) {
                completion();
            }
        });
}

// Tears down the controller's entry and all above it at once, with no animation, appearance calls
// or completion. With `dying` the controller itself is being destroyed, so its view and ownership
// are left alone. An unknown controller removes nothing.
void PresentationHost::forget(ViewController* controller, bool dying) {
    std::size_t index = m_entries.size();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->controller == controller) {
            index = i;
            break;
        }
    }
    for (std::size_t i = index; i < m_entries.size(); ++i) {
        Entry& entry = *m_entries[i];
        if (entry.frame && entry.controller) {
            QObject::disconnect(entry.controller, &ViewController::preferredContentSizeChanged, entry.frame, nullptr);
        }
        if (entry.presenter && entry.presenter->m_presented == entry.controller) {
            entry.presenter->m_presented = nullptr;
        }
        if (entry.controller) {
            entry.controller->m_presenting = nullptr;
            entry.controller->m_window = nullptr;
            const bool isDying = dying && entry.controller == controller;
            if (entry.controller->isViewLoaded() && !isDying) {
                entry.controller->view()->hide();
                entry.controller->view()->setParent(nullptr);
            }
            if (entry.taken && !isDying) {
                releaseLater(this, entry.controller);
            }
        }
        if (entry.frame) {
            entry.frame->hide();
            entry.frame->deleteLater();
        }
    }
    if (index < m_entries.size()) {
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index), m_entries.end());
    }
    updateVisibility();
}

bool PresentationHost::cancelTopByEscape() {
    if (m_entries.empty() || !m_entries.back()->controller) {
        return false;
    }
    Entry& top = *m_entries.back();
    // The top controller gets the first chance to handle Escape.
    if (top.controller->cancelByEscape()) {
        return true;
    }
    // A popover otherwise closes as if tapped outside; Escape counts as handled even while it is
    // already dismissing. Other styles report false.
    if (top.style == PresentationStyle::Popover) {
        if (top.frame && top.frame->onTapOutside) {
            auto tap = top.frame->onTapOutside;
            tap();
        }
        return true;
    }
    return false;
}

bool PresentationHost::coversPresenter(PresentationStyle style) const {
    // The width is the window's, since the layer's own size may not be set yet during present.
    const int width = parentWidget() ? parentWidget()->width() : this->width();
    switch (style) {
        case PresentationStyle::FullScreen:
            return true;
        case PresentationStyle::PageSheet:
        case PresentationStyle::FormSheet:
            // A compact window has no room for a sheet beside its presenter: the sheet takes the whole layer.
            return width < kCompactWidth;
        case PresentationStyle::Popover:
            break;
    }
    return false;
}

void PresentationHost::updateVisibility() {
    // The layer stays visible while any entry or any visible child widget remains.
    bool any = !m_entries.empty();
    for (QObject* child : children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isVisibleTo(this)) {
            any = true;
        }
    }
    setVisible(any);
}

void PresentationHost::transitionToSize(const QSize& size, TransitionCoordinator& coordinator) {
    for (auto& entry : m_entries) {
        if (entry->controller) {
            // Full-screen presentations get the new size; the others keep their panel size clipped
            // to it: a 540 by 620 panel with a new size of 500 by 800 gets 500 by 620.
            const QSize target = entry->style == PresentationStyle::FullScreen || !entry->panel
                                     ? size
                                     : entry->panel->size().boundedTo(size);
            entry->controller->viewWillTransitionToSize(target, coordinator);
        }
    }
}

void PresentationHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutAll();
}

void PresentationHost::layoutAll() {
    for (auto& entry : m_entries) {
        layoutEntry(*entry);
    }
}

void PresentationHost::layoutEntry(Entry& entry) {
    if (!entry.frame || !entry.panel) {
        return;
    }
    entry.frame->setGeometry(rect());
    entry.panel->setGeometry(panelRect(entry));
}

QRect PresentationHost::panelRect(const Entry& entry) const {
    const QRect all = rect();
    const bool compact = all.width() < kCompactWidth;
    const QSize preferred = entry.controller ? entry.controller->preferredContentSize() : QSize();
    auto centred = [&all](QSize size) {
        // On an 800 by 600 layer a 540 by 620 form sheet is bounded to 540 by 580 and placed at x
        // 131, y 11.
        size = size.boundedTo(all.size() - QSize(2 * kSheetMargin, 2 * kSheetMargin));
        return QRect(QPoint(all.center().x() - size.width() / 2 + 1, all.center().y() - size.height() / 2 + 1), size);
    };
    switch (entry.style) {
        case PresentationStyle::FullScreen:
            return all;
        case PresentationStyle::PageSheet:
            if (entry.covers || compact) {
                return all;
            }
            return centred(QSize(std::min(kPageSheetWidth, all.width()), all.height()));
        case PresentationStyle::FormSheet:
            if (entry.covers || compact) {
                return all;
            }
            return centred(preferred.isEmpty() ? kDefaultFormSheetSize : preferred);
        case PresentationStyle::Popover:
            break;
    }
    QSize size = (preferred.isEmpty() ? kDefaultPopoverSize : preferred)
                     .boundedTo(all.size() - QSize(2 * kSheetMargin, 2 * kSheetMargin));
    QRect anchor;
    const PopoverSource source = entry.controller ? entry.controller->popoverSource() : PopoverSource{};
    // A bar button item's frame is mapped from its host widget into the layer's coordinates;
    // otherwise the source view's rect, or the given rect inside it, is used.
    if (source.item && source.item->hostWidget()) {
        const QRect frame = source.item->frame();
        anchor = QRect(mapFromGlobal(source.item->hostWidget()->mapToGlobal(frame.topLeft())), frame.size());
    } else if (source.view) {
        const QRect rect = source.rect.isNull() ? source.view->rect() : source.rect;
        anchor = QRect(mapFromGlobal(source.view->mapToGlobal(rect.topLeft())), rect.size());
    }
    // Without an anchor the popover is centred like a sheet.
    if (anchor.isNull()) {
        return centred(size);
    }
    int y;
    // Below the anchor is preferred, then above, else the popover is centred on it and clamped
    // inside the margins: an anchor ending at 100 with a 480-high popover on a 800-high layer gets
    // y 109.
    if (anchor.bottom() + kArrowGap + size.height() <= all.bottom() - kSheetMargin) {
        y = anchor.bottom() + 1 + kArrowGap;
    } else if (anchor.top() - kArrowGap - size.height() >= kSheetMargin) {
        y = anchor.top() - kArrowGap - size.height();
    } else {
        y = std::clamp(anchor.center().y() - size.height() / 2, kSheetMargin,
                       std::max(kSheetMargin, all.height() - kSheetMargin - size.height()));
    }
    // The upper bound never drops below the margin, so a popover wider than the room is pinned to
    // the left margin.
    const int x = std::clamp(anchor.center().x() - size.width() / 2, kSheetMargin,
                             std::max(kSheetMargin, all.width() - kSheetMargin - size.width()));
    return QRect(QPoint(x, y), size);
}

}  // namespace ui
