/*
 * Shows and edits the note of one product line. loadView builds a title, the line's name, a text
 * box filled from the row's notice and three buttons, and every button ends in dismiss. Only store
 * writes back, into the ProductRow the cell holds, and then refreshes the cell so its note mark
 * matches. The cell is held through a QPointer, so a cell destroyed while the screen is open is
 * skipped rather than written.
 */
#include "app/leads/NoteViewController.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/leads/LeadStyle.h"
#include "app/leads/ProductCell.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using lang::text;

NoteViewController::NoteViewController(ProductCell* productCell, bool disableNoteEditing, QObject* parent)
    : ui::ViewController(parent), m_cell(productCell), m_readOnly(disableNoteEditing) {
    setObjectName(QStringLiteral("NoteViewController"));
    setTitle(text("fair report", "Fair report"));
    setPreferredContentSize(QSize(540, 420));
}

void NoteViewController::loadView() {
    auto* view = new QWidget;
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, leadstyle::background());
    palette.setColor(QPalette::WindowText, leadstyle::text());
    view->setPalette(palette);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(leadstyle::kMargin, leadstyle::kMargin, leadstyle::kMargin, leadstyle::kMargin);
    layout->setSpacing(leadstyle::kGap);
    m_title = new QLabel(text("fair report", "Fair report"));
    m_title->setFont(leadstyle::font(20, true));
    // Without a cell, the name and the note start empty.
    m_name = new QLabel(m_cell ? m_cell->l_name()->text() : QString());
    m_name->setFont(leadstyle::font(17));
    m_name->setWordWrap(true);
    m_note = new QPlainTextEdit;
    m_note->setObjectName(QStringLiteral("t_note"));
    m_note->setFont(leadstyle::font(17));
    m_note->setPlainText(m_cell ? m_cell->content()->notice : QString());
    // Read-only still shows the text and only blocks typing; the two buttons that would change the
    // note are hidden further down.
    m_note->setReadOnly(m_readOnly);
    m_note->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %2;"
                                         " border-radius: %3px; padding: 6px; }")
                              .arg(leadstyle::surface().name(), leadstyle::text().name())
                              .arg(leadstyle::kCornerRadius));
    m_ready = new QPushButton(text("ready", "Ready"));
    m_delete = new QPushButton(text("delete", "Delete"));
    m_cancel = new QPushButton(text("cancel", "Cancel"));
    m_ready->setObjectName(QStringLiteral("b_ready"));
    m_delete->setObjectName(QStringLiteral("b_delete"));
    m_cancel->setObjectName(QStringLiteral("b_cancel"));
    leadstyle::styleButton(m_ready, true);
    leadstyle::styleButton(m_delete);
    leadstyle::styleButton(m_cancel);
    connect(m_ready, &QPushButton::clicked, this, &NoteViewController::touchReady);
    connect(m_delete, &QPushButton::clicked, this, &NoteViewController::touchDelete);
    connect(m_cancel, &QPushButton::clicked, this, &NoteViewController::touchCancel);
    // Ready stays visible in every mode, since in read-only mode it is the only button left.
    m_delete->setVisible(!m_readOnly);
    m_cancel->setVisible(!m_readOnly);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_delete);
    buttons->addStretch();
    buttons->addWidget(m_ready);
    layout->addWidget(m_title);
    layout->addWidget(m_name);
    // Stretch factor 1 gives the note box all the height that the title, name and buttons leave.
    layout->addWidget(m_note, 1);
    layout->addLayout(buttons);
    setView(view);
}

void NoteViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    m_note->setFocus();
}

void NoteViewController::store(const QString& notice) {
    // The row changes only on ready or delete; cancel and a read-only ready dismiss without coming
    // here.
    if (m_cell) {
        m_cell->content()->notice = notice;
        // refresh re-reads the row, so an empty notice unchecks the cell's note mark.
        m_cell->refresh();
    }
    dismiss(true);
}

void NoteViewController::touchReady() {
    // A read-only screen never writes back, even though its text box holds the unchanged notice.
    if (m_readOnly) {
        dismiss(true);
        return;
    }
    store(m_note->toPlainText());
}

void NoteViewController::touchDelete() {
    // An empty notice is what the cell reads as no note.
    store(QString());
}

void NoteViewController::touchCancel() {
    dismiss(true);
}

bool NoteViewController::cancelByEscape() {
    // Escape clicks the same button a touch would, so it takes exactly that button's path.
    QPushButton* way = m_readOnly ? m_ready.data() : m_cancel.data();
    // The buttons exist only after loadView; before that the pointers are null and escape is
    // reported as unhandled.
    if (!way) {
        return false;
    }
    way->click();
    return true;
}
