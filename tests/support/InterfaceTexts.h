#pragma once

// What the screens show, gathered as a user reads them, and a check that none of it is in a language other than the
// interface's: the texts of the other language's table that differ from every text of the current one.
#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QAbstractButton>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

#include <set>

namespace testsupport {

// The text table of language `code` as the app ships it; empty when it has none.
inline QHash<QString, QString> shippedTextTable(const QString& code) {
    const QString path = ResourceBundle::pathForResource(QStringLiteral("lang/") + code, QStringLiteral("json"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return LanguageSwitcher::textTableFromData(file.readAll()).value_or(QHash<QString, QString>());
}

// The app's table of language `code` together with the PDF kit's (whose keys are told apart by a prefix): the kit's
// screens (the outline, the bookmarks) speak from a table of their own.
inline QHash<QString, QString> shippedTextTables(const QString& code) {
    QHash<QString, QString> tables = shippedTextTable(code);
    const QHash<QString, QString> kit =
        QVPDFLanguageSwitcher::textTableForLanguage(code).value_or(QHash<QString, QString>());
    for (auto it = kit.cbegin(); it != kit.cend(); ++it) {
        tables.insert(QStringLiteral("kit:") + it.key(), it.value());
    }
    return tables;
}

// The pieces of a table text that a screen shows literally: the text cut at its placeholders and line breaks.
inline QStringList literalPieces(const QString& text) {
    static const QRegularExpression placeholders(QStringLiteral("%@|%d|%%|%\\d|\\n"));
    QStringList pieces;
    for (const QString& piece : text.split(placeholders, Qt::SkipEmptyParts)) {
        if (!piece.trimmed().isEmpty()) {
            pieces << piece.trimmed();
        }
    }
    return pieces;
}

// The texts of language `other` that never occur in language `current` (the app's and the kit's tables): for each key,
// the other language's text
// when it differs from the current one's (both tables shipped, the current one falling back to the English default
// of the other's key when it lacks it), less every text that the current language uses anywhere ("Marketing" is
// both English and German).
class ForeignTexts {
public:
    ForeignTexts(const QString& current, const QString& other) {
        const QHash<QString, QString> mine = shippedTextTables(current);
        const QHash<QString, QString> theirs = shippedTextTables(other);
        const QHash<QString, QString> english = shippedTextTables(QStringLiteral("en"));
        QSet<QString> used;
        for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
            for (const QString& piece : literalPieces(it.value())) {
                used.insert(piece);
            }
        }
        for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
            const QString own = mine.value(it.key(), english.value(it.key()));
            if (own == it.value()) {
                continue;
            }
            for (const QString& piece : literalPieces(it.value())) {
                if (!used.contains(piece) && !literalPieces(own).contains(piece)) {
                    m_texts.insert(piece);
                }
            }
        }
    }

    // The foreign texts that `shown` is, or holds as whole words (for texts long enough not to be a chance match).
    QStringList foundIn(const QString& shown) const {
        QStringList found;
        const QString simplified = shown.simplified();
        if (simplified.isEmpty()) {
            return found;
        }
        for (const QString& foreign : m_texts) {
            if (simplified == foreign) {
                found << foreign;
            } else if (foreign.size() >= 6 && simplified.contains(foreign)) {
                const qsizetype at = simplified.indexOf(foreign);
                const bool startsWord = at == 0 || !simplified.at(at - 1).isLetter();
                const qsizetype end = at + foreign.size();
                const bool endsWord = end >= simplified.size() || !simplified.at(end).isLetter();
                if (startsWord && endsWord) {
                    found << foreign;
                }
            }
        }
        return found;
    }

    bool isEmpty() const { return m_texts.isEmpty(); }

private:
    QSet<QString> m_texts;
};

// A visible text and where it was seen, for the failure message.
struct ShownText {
    QString where;
    QString text;
};

namespace detail {

inline void addText(QList<ShownText>* texts, const QString& where, const QString& text) {
    if (!text.trimmed().isEmpty()) {
        texts->append({where, text});
    }
}

inline QString nameOf(const QObject* object) {
    const QString name = object->objectName();
    return QString::fromLatin1(object->metaObject()->className()) +
           (name.isEmpty() ? QString() : QStringLiteral(" ") + name);
}

inline void addBarItems(QList<ShownText>* texts, const QString& where, const QList<ui::BarButtonItem*>& items) {
    for (ui::BarButtonItem* item : items) {
        addText(texts, where + QStringLiteral(" bar item"), item->title());
    }
}

inline void addControllers(QList<ShownText>* texts, ui::ViewController* controller, QSet<ui::ViewController*>* seen) {
    if (!controller || seen->contains(controller)) {
        return;
    }
    seen->insert(controller);
    const QString where = QString::fromLatin1(controller->metaObject()->className());
    const bool shown = controller->isViewLoaded() && controller->view()->isVisible();
    if (auto* stack = qobject_cast<ui::NavigationController*>(controller); stack && shown) {
        if (ui::ViewController* top = stack->topViewController(); top && !stack->isNavigationBarHidden()) {
            const QString topName = QString::fromLatin1(top->metaObject()->className());
            addText(texts, topName + QStringLiteral(" navigation title"),
                    top->navigationItem()->title().isEmpty() ? top->title() : top->navigationItem()->title());
            addBarItems(texts, topName, top->navigationItem()->leftBarButtonItems());
            addBarItems(texts, topName, top->navigationItem()->rightBarButtonItems());
            addText(texts, topName + QStringLiteral(" back button"), stack->shownBackButtonTitle());
        }
    }
    if (auto* tabs = qobject_cast<ui::TabBarController*>(controller); tabs && shown) {
        for (int i = 0; i < tabs->viewControllers().size(); ++i) {
            addText(texts, where + QStringLiteral(" tab"), tabs->shownTitle(i));
        }
    }
    for (ui::ViewController* child : controller->childViewControllers()) {
        addControllers(texts, child, seen);
    }
    addControllers(texts, controller->presentedViewController(), seen);
}

}  // namespace detail

// Every text a user reads in `window` now: labels, button titles, placeholders and tooltips of the visible widgets,
// the navigation bars' titles, items and back buttons, the tab bar's titles, and the alert standing over it all.
inline QList<ShownText> visibleTexts(ui::Window* window) {
    QList<ShownText> texts;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || !widget->isVisible()) {
            continue;
        }
        const QString where = detail::nameOf(widget);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            detail::addText(&texts, where, label->text());
        } else if (auto* uiLabel = qobject_cast<ui::Label*>(widget)) {
            detail::addText(&texts, where, uiLabel->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            detail::addText(&texts, where, button->text());
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            detail::addText(&texts, where + QStringLiteral(" placeholder"), field->placeholderText());
        } else if (auto* edit = qobject_cast<QTextEdit*>(widget)) {
            detail::addText(&texts, where + QStringLiteral(" placeholder"), edit->placeholderText());
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            detail::addText(&texts, where + QStringLiteral(" placeholder"), plain->placeholderText());
        }
        detail::addText(&texts, where + QStringLiteral(" tooltip"), widget->toolTip());
    }
    QSet<ui::ViewController*> seen;
    detail::addControllers(&texts, window->rootViewController(), &seen);
    if (window->presentationHost()) {
        for (ui::ViewController* presented : window->presentationHost()->presentedControllers()) {
            detail::addControllers(&texts, presented, &seen);
        }
    }
    if (const auto alert = ui::AlertHost::shared().currentAlert()) {
        detail::addText(&texts, QStringLiteral("alert title"), alert->title());
        detail::addText(&texts, QStringLiteral("alert message"), alert->message());
        for (int i = 0; i < alert->buttonCount(); ++i) {
            detail::addText(&texts, QStringLiteral("alert button"), alert->buttonTitle(i));
        }
    }
    return texts;
}

// The shown texts that are in the other language, one line each ("where: text [foreign piece]"); empty when none.
inline QStringList textsInOtherLanguage(const QList<ShownText>& shown, const ForeignTexts& foreign) {
    QStringList lines;
    std::set<QString> reported;
    for (const ShownText& text : shown) {
        const QStringList found = foreign.foundIn(text.text);
        if (!found.isEmpty()) {
            const QString line = text.where + QStringLiteral(": \"") + text.text.simplified() + QStringLiteral("\" [") +
                                 found.join(QStringLiteral(", ")) + QStringLiteral("]");
            if (reported.insert(line).second) {
                lines << line;
            }
        }
    }
    return lines;
}

// The table an interface in language `code` reads: its own, or the English one for a language without a table.
inline QHash<QString, QString> interfaceTable(const QString& code) {
    const QHash<QString, QString> own = shippedTextTable(code);
    return own.isEmpty() ? shippedTextTable(QStringLiteral("en")) : own;
}

// A key of the tables shown as it is ("SHARE_COPY_FAILED"): capitals, digits and at least one underscore.
inline bool holdsRawKey(const QString& shown) {
    static const QRegularExpression key(QStringLiteral("\\b[A-Z][A-Z0-9]*(_[A-Z0-9]+)+\\b"));
    return key.match(shown).hasMatch();
}

// What a user reading `shown` in an interface in language `code` should not see, one line each ("where: text
// [why]"): the other language's words (English in German, German in English and in a country without a table) and
// keys of the tables shown raw. Empty when every text is from the right table.
inline QStringList languageFaults(const QList<ShownText>& shown, const QString& code) {
    const ForeignTexts foreign(code, code == QLatin1String("de") ? QStringLiteral("en") : QStringLiteral("de"));
    QStringList faults = textsInOtherLanguage(shown, foreign);
    for (const ShownText& text : shown) {
        if (holdsRawKey(text.text)) {
            faults << text.where + QStringLiteral(": \"") + text.text.simplified() + QStringLiteral("\" [raw key]");
        }
    }
    return faults;
}

inline QStringList languageFaults(ui::Window* window, const QString& code) {
    return languageFaults(visibleTexts(window), code);
}

}  // namespace testsupport
