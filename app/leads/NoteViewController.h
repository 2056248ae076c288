#pragma once

#include "platform/ui/ViewController.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

class ProductCell;
struct ProductRow;

// The note on one product line: "ready" keeps the text, "delete" empties it, "cancel" leaves it as it was. Read-only
// shows the note with "ready" alone.
class NoteViewController final : public ui::ViewController {
    Q_OBJECT
public:
    NoteViewController(ProductCell* productCell, bool disableNoteEditing, QObject* parent = nullptr);

    QLabel* l_title() const { return m_title; }
    QLabel* l_name() const { return m_name; }
    QPlainTextEdit* t_note() const { return m_note; }
    QPushButton* b_ready() const { return m_ready; }
    QPushButton* b_delete() const { return m_delete; }
    QPushButton* b_cancel() const { return m_cancel; }

    void touchReady();
    void touchDelete();
    void touchCancel();
    // Escape leaves the note as it was ("cancel"), or closes a read-only note ("ready").
    bool cancelByEscape() override;

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    void store(const QString& notice);

    QPointer<ProductCell> m_cell;
    bool m_readOnly = false;
    QPointer<QLabel> m_title;
    QPointer<QLabel> m_name;
    QPointer<QPlainTextEdit> m_note;
    QPointer<QPushButton> m_ready;
    QPointer<QPushButton> m_delete;
    QPointer<QPushButton> m_cancel;
};
