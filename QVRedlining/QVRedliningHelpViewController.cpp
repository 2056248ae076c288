/*
 * Builds the popover content of one toolbar button's help. setHelpTextForButtonType looks up the
 * title and message through the language switcher, and loadView makes a white panel with a
 * wrapping label sized to the text. The message is kept in m_message, so a type set before the
 * view exists shows once it loads, and a later type updates the label directly.
 */
#include "QVRedlining/QVRedliningHelpViewController.h"

#include "QVRedlining/RedliningLanguageSwitcher.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Contrast.h"

#include <QFontMetrics>
#include <QLabel>

QVRedliningHelpViewController::QVRedliningHelpViewController(int buttonType, QObject* parent)
    : ui::ViewController(parent) {
    setHelpTextForButtonType(buttonType);
}

void QVRedliningHelpViewController::setHelpTextForButtonType(int buttonType) {
    m_buttonType = buttonType;
    const QString name = RedliningLanguageSwitcher::helpNameForButtonType(buttonType);
    // A type without a help name clears both title and message rather than keeping the previous
    // button's text.
    if (name.isEmpty()) {
        setTitle({});
        m_message.clear();
    } else {
        setTitle(RedliningLanguageSwitcher::get(QStringLiteral("HELP_") + name, QStringLiteral("MISSING_TITLE")));
        m_message =
            RedliningLanguageSwitcher::get(QStringLiteral("HELP_TEXT_") + name, QStringLiteral("MISSING_DESCRIPTION"));
    }
    // The label exists only after loadView; before then the message waits in m_message.
    if (m_label != nullptr) {
        m_label->setText(m_message);
    }
}

void QVRedliningHelpViewController::loadView() {
    auto* view = new QWidget;
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view->setPalette(palette);

    m_label = new QLabel(view);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette text = m_label->palette();
    // The theme's text colour, unless it is too faint on the white panel.
    text.setColor(QPalette::WindowText,
                  ui::contrast::readableTextColor(ui::Appearance::shared().textColor(), {QColor(Qt::white)}));
    m_label->setPalette(text);
    m_label->setText(m_message);
    // Only the size the text needs within 300 x 300 points; a longer text is cut at the bottom.
    const QRect needed = QFontMetrics(m_label->font())
                             .boundingRect(QRect(0, 0, kMaxTextSide, kMaxTextSide), Qt::TextWordWrap, m_message);
    // The text is measured within a 300 x 300 box and clipped to it. For example, a text measuring
    // 250 x 420 gets a 250 x 300 label and a 270 x 320 view once the 10-point margins are added.
    const QSize size(std::min(needed.width(), kMaxTextSide), std::min(needed.height(), kMaxTextSide));
    m_label->setGeometry(kMargin, kMargin, size.width(), size.height());
    view->resize(size + QSize(2 * kMargin, 2 * kMargin));
    setView(view);
    // The preferred size equals the view's size, the same value contentSizeForViewInPopover
    // reports.
    setPreferredContentSize(view->size());
}

QSize QVRedliningHelpViewController::contentSizeForViewInPopover() {
    return view()->size();
}
