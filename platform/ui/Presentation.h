#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class BarButtonItem;
class TransitionCoordinator;
class ViewController;

enum class PresentationStyle { FullScreen, PageSheet, FormSheet, Popover };
enum class TransitionStyle { CoverVertical, CrossDissolve };

// A popover points at a bar button item or at a rectangle of a widget.
struct PopoverSource {
    QPointer<BarButtonItem> item;
    QPointer<QWidget> view;
    QRect rect;
};

// The window's layer for presented controllers. Each presentation is a frame over the whole layer: a
// dimmed backdrop for sheets, a clear one for popovers (a tap on it dismisses the popover), and a
// panel holding the presented controller's view.
class PresentationHost : public QWidget {
    Q_OBJECT

public:
    explicit PresentationHost(QWidget* parent = nullptr);
    ~PresentationHost() override;

    void present(ViewController* presenter, ViewController* controller, PresentationStyle style, bool animated,
                 std::function<void()> completion);
    // Dismisses `controller` and everything presented above it.
    void dismiss(ViewController* controller, bool animated, std::function<void()> completion);

    // Drops `controller` and everything above it at once, without hooks or completion: for a presenter or a
    // presented controller that is being deleted (`dying`: `controller` itself is, so its view is left to it).
    void forget(ViewController* controller, bool dying);

    // The presented controllers, bottom first.
    QList<ViewController*> presentedControllers() const;
    // The panel that holds a presented controller's view (its frame in this layer is what a test checks).
    QWidget* panelFor(const ViewController* controller) const;
    PresentationStyle styleOf(const ViewController* controller) const;
    // Tells the presented controllers of a size change of the window.
    void transitionToSize(const QSize& size, TransitionCoordinator& coordinator);
    // Whether a presentation in `style` would hide what lies below it, in this window now: full screen always;
    // page and form sheets where the window is too narrow to show them beside their presenter (a phone), since
    // they then fill the window. Only a covering presentation makes the controllers below disappear and, once it
    // is dismissed, appear again; a popover, or a sheet that leaves its presenter in view, sends them no hooks.
    bool coversPresenter(PresentationStyle style) const;
    // Escape for the top presentation: it leaves through its own Cancel or Close (ViewController::cancelByEscape), a
    // screen pushed onto it through its back button; a popover without either goes as a tap beside it makes it go.
    // False when nothing is presented or the top screen has no way out.
    bool cancelTopByEscape();
    // The controller that a covering presentation hides when nothing covering is presented yet.
    void setBaseController(ViewController* controller) { m_base = controller; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry;
    void layoutEntry(Entry& entry);
    void layoutAll();
    QRect panelRect(const Entry& entry) const;
    void updateVisibility();

    std::vector<std::unique_ptr<Entry>> m_entries;
    QPointer<ViewController> m_base;
};

}  // namespace ui
