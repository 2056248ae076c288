#pragma once

#include "app/leads/RadioButton.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>

// One product line of a report being edited. It is a plain value until the form saves it, so a cancelled form
// leaves nothing behind in the store.
struct ProductRow {
    qint32 product_id = 0;
    bool get = false;
    bool send = false;
    bool info = false;
    bool create = false;
    bool date = false;
    QString notice;
};

// The column titles over the product lines.
class ProductSectionHeader final : public QWidget {
    Q_OBJECT
public:
    explicit ProductSectionHeader(QWidget* parent = nullptr);
    QList<QLabel*> labels() const { return m_labels; }
    // The widths of the name column and of each mark column, shared with the lines.
    static int markColumnWidth(int totalWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QLabel*> m_labels;
};

// A product line: the name and the five marks (brochure taken, brochure to send, briefing, offer, appointment) and the
// note button. The marks write into the row at once; the note opens the note screen.
class ProductCell final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 52;

    ProductCell(const QString& name, ProductRow* content, QWidget* parent = nullptr);

    ProductRow* content() const { return m_content; }
    QLabel* l_name() const { return m_name; }
    RadioButton* b_getbrochure() const { return m_marks[0]; }
    RadioButton* b_sendbrochure() const { return m_marks[1]; }
    RadioButton* b_infomeeting() const { return m_marks[2]; }
    RadioButton* b_createoffer() const { return m_marks[3]; }
    RadioButton* b_makeappointment() const { return m_marks[4]; }
    RadioButton* b_note() const { return m_note; }
    bool disableNoteEditing() const { return m_noteReadOnly; }
    // Read-only: the marks do not react; the note still opens, to be read.
    void setDisableEditing(bool disabled);

    // Shows the row's flags and whether it has a note.
    void refresh();

signals:
    void noteTouched(ProductCell* cell);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ProductRow* m_content;
    QPointer<QLabel> m_name;
    RadioButton* m_marks[5] = {};
    QPointer<RadioButton> m_note;
    bool m_noteReadOnly = false;
};
