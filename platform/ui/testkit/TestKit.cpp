/*
 * Fakes user input for offscreen tests by sending mouse, wheel and key events straight to the
 * widget they would reach, answers alerts, moves a manual clock, and saves screenshots. The
 * gestures share one path: resolve picks the point, deepestAt finds the deepest child there and
 * converts the point to that child's coordinates, and send delivers each event synchronously.
 * After time moves on or an alert is answered, pending deferred deletions are delivered at once,
 * so widgets that called deleteLater are gone before the test checks what is shown.
 */
#include "platform/ui/testkit/TestKit.h"

#include "platform/ui/AlertHost.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/BuildPaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWheelEvent>

#include <QtTest/qtestspontaneevent.h>

namespace ui::testkit {

namespace {

const char* const kBundledFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

QPoint resolve(QWidget* widget, QPoint pos) {
    // Any negative coordinate means the centre, so both the default (-1, -1) and (10, -1) pick it;
    // for a 200×100 widget that is (99, 49), as QRect's centre rounds down.
    return pos.x() < 0 || pos.y() < 0 ? widget->rect().center() : pos;
}

// The widget a real press at `pos` would reach first; Qt passes an ignored event on to the parents itself.
QWidget* deepestAt(QWidget* widget, QPoint pos, QPoint* local) {
    // childAt skips hidden children, so the press lands on the widget actually visible there; with
    // no child, the widget itself takes it.
    QWidget* target = widget->childAt(pos);
    if (!target) {
        *local = pos;
        return widget;
    }
    *local = target->mapFrom(widget, pos);
    return target;
}

void send(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    // The scene position is taken relative to the top-level window, as a window system would
    // report it.
    const QPointF scene = target->mapTo(target->window(), QPointF(local));
    const QPointF global = target->mapToGlobal(QPointF(local));
    QMouseEvent event(type, QPointF(local), scene, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void deliverDeletions() {
    // Delivers every pending deleteLater at once rather than on a later turn of an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString describe(const AlertController& alert) {
    const QString kind = alert.style() == AlertStyle::ActionSheet ? QStringLiteral("sheet") : QStringLiteral("alert");
    return kind + QStringLiteral(": ") + (alert.title().isEmpty() ? QStringLiteral("(untitled)") : alert.title());
}

}  // namespace

void useStableRendering() {
    // A static flag, so only the first call in the process sets the style, palette and font.
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kBundledFont));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // If the font file cannot be loaded, the failed id lists no families and the application font
    // stays as it was.
    if (!families.isEmpty()) {
        QFont font(families.front());
        font.setPixelSize(13);
        font.setHintingPreference(QFont::PreferNoHinting);
        QApplication::setFont(font);
    }
}

void tap(QWidget* widget, QPoint pos) {
    QPoint local;
    QWidget* target = deepestAt(widget, resolve(widget, pos), &local);
    send(target, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
    send(target, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
}

void tapAt(QWidget* window, QPoint windowPos) {
    // The point is mapped into the top-level window and the tap starts there, so whatever lies
    // topmost at that spot, such as a layer over `window`, receives it rather than `window`
    // itself.
    tap(window->window(), window->window()->mapFrom(window, windowPos));
}

void doubleTap(QWidget* widget, QPoint pos) {
    QPoint local;
    QWidget* target = deepestAt(widget, resolve(widget, pos), &local);
    send(target, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
    send(target, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
    send(target, QEvent::MouseButtonDblClick, local, Qt::LeftButton, Qt::LeftButton);
    send(target, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
}

void wheel(QWidget* widget, int angle, QPoint pos, QPoint pixels, Qt::KeyboardModifiers modifiers) {
    QPoint local;
    QWidget* target = deepestAt(widget, resolve(widget, pos), &local);
    const QPointF global = target->mapToGlobal(QPointF(local));
    QWheelEvent event(QPointF(local), global, pixels, QPoint(0, angle), Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
    // Only a turn that comes from the window system travels on to the parents when a child ignores it.
    QSpontaneKeyEvent::setSpontaneous(&event);
    // Called directly because sendEvent marks the event as not spontaneous again, which would stop
    // it from travelling upward.
    QApplication::instance()->notify(target, &event);
}

bool pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) {
        return false;
    }
    QTest::keyClick(focus, key, modifiers);
    return true;
}

void longPress(QWidget* widget, dispatch::ManualClock& clock, Duration hold, QPoint pos) {
    QPoint local;
    QWidget* target = deepestAt(widget, resolve(widget, pos), &local);
    send(target, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
    // Timers on the manual clock run while the button is still down, for example after the default
    // 800.
    clock.advance(hold);
    send(target, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
}

void drag(QWidget* widget, QPoint from, QPoint to, int steps, dispatch::ManualClock* clock, Duration perStep) {
    QPoint local;
    // The whole gesture goes to the widget under its start, as a real mouse grab would.
    QWidget* target = deepestAt(widget, from, &local);
    // Not passed through resolve, so negative points stay as given. The offset turns widget
    // coordinates into the target's, and every later point is sent relative to that target.
    const QPoint offset = local - from;
    send(target, QEvent::MouseButtonPress, from + offset, Qt::LeftButton, Qt::LeftButton);
    const int count = std::max(1, steps);
    for (int i = 1; i <= count; ++i) {
        if (clock) {
            clock->advance(perStep);
        }
        // Evenly spaced moves, the last exactly at `to`; QPoint division rounds, so 3 steps from
        // (0, 0) to (10, 0) move to x = 3, 7, 10. Zero or negative steps give a single move.
        const QPoint at = from + (to - from) * i / count;
        send(target, QEvent::MouseMove, at + offset, Qt::NoButton, Qt::LeftButton);
    }
    send(target, QEvent::MouseButtonRelease, to + offset, Qt::LeftButton, Qt::NoButton);
}

bool pressAlertButton(const QString& title) {
    AlertHost& host = AlertHost::shared();
    const auto alert = host.currentAlert();
    if (!alert) {
        return false;
    }
    const int index = alert->buttonIndexForTitle(title);
    // An index that isButtonEnabled rejects gives false before anything is pressed.
    if (!alert->isButtonEnabled(index)) {
        return false;
    }
    if (QWidget* overlay = host.currentAlertWidget(); overlay && overlay->isVisible()) {
        // Finds the drawn button by its object name and index property; success means the alert is
        // no longer visible after the tap and the flushed deletions.
        for (QAbstractButton* button : overlay->findChildren<QAbstractButton*>(QStringLiteral("alertButton"))) {
            if (button->property("alertButtonIndex").toInt() == index && button->isVisible()) {
                tap(button);
                deliverDeletions();
                return !alert->isVisible();
            }
        }
    }
    // Used when the alert is not drawn or no visible button carries that index.
    return host.pressButton(index);
}

QStringList visibleAlerts() {
    QStringList titles;
    if (const auto alert = AlertHost::shared().currentAlert()) {
        titles << (alert->title().isEmpty() ? QStringLiteral("(untitled)") : alert->title());
    }
    return titles;
}

QStringList presented() {
    QStringList lines;
    // Presented controllers first, bottom to top, then the alert that stands above them all.
    if (Window* window = Window::keyWindow(); window && window->rootViewController()) {
        // Follows the chain of presented controllers up from the key window's root; a controller
        // without a title is named by its class.
        for (ViewController* shown = window->rootViewController()->presentedViewController(); shown;
             shown = shown->presentedViewController()) {
            const QString name =
                shown->title().isEmpty() ? QString::fromLatin1(shown->metaObject()->className()) : shown->title();
            lines << QStringLiteral("presented: ") + name;
        }
    }
    if (const auto alert = AlertHost::shared().currentAlert()) {
        lines << describe(*alert);
    }
    return lines;
}

void advance(dispatch::ManualClock& clock, Duration by) {
    clock.advance(by);
    deliverDeletions();
}

void settle(dispatch::ManualClock& clock, Duration atMost) {
    clock.advance(atMost);
    // Animations on another clock than the test's still end here.
    Animator::settle();
    deliverDeletions();
}

QString artifactsDir() {
    QString dir = qEnvironmentVariable("FOLIORO_TEST_ARTIFACTS");
    // An unset or empty variable falls back to the build tree's folder.
    if (dir.isEmpty()) {
        dir = buildpaths::testArtifacts();
    }
    QDir().mkpath(dir);
    return dir;
}

QString grabPng(QWidget* widget, const QString& name) {
    const QString path = QDir(artifactsDir()).filePath(name + QStringLiteral(".png"));
    // Gives an empty string when saving the grabbed image fails.
    return widget->grab().save(path, "PNG") ? path : QString();
}

}  // namespace ui::testkit
