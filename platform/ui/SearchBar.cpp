#include "platform/ui/SearchBar.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace ui {

SearchBar::SearchBar(QWidget* parent) : QWidget(parent) {
    m_field = new QLineEdit(this);
    m_field->setClearButtonEnabled(true);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setFlat(true);
    m_cancel->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_cancel);

    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textChanged, this, &SearchBar::textChanged);
    connect(m_field, &QLineEdit::returnPressed, this, &SearchBar::searchButtonClicked);
    connect(m_cancel, &QPushButton::clicked, this, &SearchBar::cancelButtonClicked);
}

QString SearchBar::text() const {
    return m_field->text();
}

void SearchBar::setText(const QString& text) {
    m_field->setText(text);
}

QString SearchBar::placeholder() const {
    return m_field->placeholderText();
}

void SearchBar::setPlaceholder(const QString& placeholder) {
    m_field->setPlaceholderText(placeholder);
}

void SearchBar::setShowsCancelButton(bool shows) {
    m_showsCancel = shows;
    m_cancel->setVisible(shows);
}

void SearchBar::beginEditing() {
    m_focusWanted = true;
    m_field->setFocus(Qt::OtherFocusReason);
    // Offscreen or in an inactive window the focus may not arrive; editing still begins.
    if (!m_editing) {
        m_editing = true;
        emit textDidBeginEditing();
    }
}

void SearchBar::endEditing() {
    if (!m_editing)
        return;
    m_editing = false;
    m_field->clearFocus();
    emit textDidEndEditing();
}

bool SearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field) {
        if (event->type() == QEvent::FocusIn && !m_focusWanted &&
            static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason) {
            // A window that opens hands its focus to the first field it finds, and a search bar is often first: a
            // field nobody chose would show its caret and begin editing. It waits for a click, Tab or beginEditing().
            QMetaObject::invokeMethod(
                m_field,
                [field = m_field] {
                    if (field->hasFocus()) {
                        field->clearFocus();
                    }
                },
                Qt::QueuedConnection);
            return true;
        }
        if (event->type() == QEvent::FocusIn) {
            m_focusWanted = true;
        }
        if (event->type() == QEvent::FocusIn && !m_editing) {
            m_editing = true;
            emit textDidBeginEditing();
        } else if (event->type() == QEvent::FocusOut) {
            endEditing();
        }
    }
    return false;
}

}  // namespace ui
