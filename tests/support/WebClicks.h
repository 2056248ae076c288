#pragma once

// Clicks into a web page the way a user does. A page may hand an address to the desktop (a mail link, another
// program's link) only on the user's gesture, which a script's click() is not: such links are tested with these.

#include "tests/support/TestSupport.h"

#include <QPoint>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <chrono>
#include <optional>

namespace testsupport {

// What `script` evaluates to on the page of `view`; invalid when it gave no answer.
inline QVariant evaluateOnPage(QWebEngineView* view, const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    view->page()->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    spinUntil([result] { return result->has_value(); }, std::chrono::seconds(30));
    return result->value_or(QVariant());
}

// A mouse click in the middle of the first element that `selector` finds, through the view's input widget. The page
// counts the presses it gets: the renderer may drop a press while it sets up its input handling, so one that never
// arrived is repeated. False when there is no such element or the page never got the click.
inline bool clickWebElement(QWebEngineView* view, const QString& selector) {
    const QVariantList centre =
        evaluateOnPage(view,
                       QStringLiteral("(() => { const e = document.querySelector('%1'); if (!e) return [];"
                                      " e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
                                      " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];"
                                      " })()")
                           .arg(selector))
            .toList();
    QWidget* target = view->focusProxy();
    if (centre.size() != 2 || !target) {
        return false;
    }
    const QPoint pos(centre.at(0).toInt(), centre.at(1).toInt());
    const int before = evaluateOnPage(view, QStringLiteral("if (window.presses === undefined) { window.presses = 0;"
                                                           " document.addEventListener('mousedown',"
                                                           " () => { ++window.presses; }, true); }"
                                                           " window.presses"))
                           .toInt();
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTest::mouseMove(target, pos);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, pos);
        if (spinUntil([&] { return evaluateOnPage(view, QStringLiteral("window.presses")).toInt() > before; },
                      std::chrono::milliseconds(500))) {
            return true;
        }
    }
    return false;
}

}  // namespace testsupport
