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

// The column titles over the product lines. Wide, the name column and six mark columns side by side, each title
// under its column. Narrow (a phone), the lines put the name above the marks, so the marks get the whole width:
// the header then has only the six mark titles, each turned upright in its column and wrapped at word boundaries,
// because even a single German word of them is wider than a phone's mark column.
class ProductSectionHeader final : public QWidget {
    Q_OBJECT
public:
    explicit ProductSectionHeader(QWidget* parent = nullptr);
    QList<QLabel*> labels() const { return m_labels; }
    // Below this width the table is laid out narrow.
    static constexpr int kNarrowBelow = 560;
    static bool isNarrow(int totalWidth) { return totalWidth < kNarrowBelow; }
    // The width of each mark column, shared with the lines.
    static int markColumnWidth(int totalWidth);
    // Where the mark column `column` (0..5) starts.
    static int markColumnLeft(int totalWidth, int column);
    bool isNarrow() const { return isNarrow(width()); }
    // Narrow: the rectangle, in the header, within which the title of mark column `column` is drawn upright, and
    // the length its longest line needs.
    QRect uprightTitleRect(int column) const;
    int uprightTitleLength(int column) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The shortest line length at which `title` wraps into lines that fit side by side in a mark column.
    int uprightLength(const QString& title, int columnWidth) const;
    void layoutTitles();

    QList<QLabel*> m_labels;
};

// A product line: the name and the five marks (brochure taken, brochure to send, briefing, offer, appointment) and the
// note button. The marks write into the row at once; the note opens the note screen. Wide, the name is the first
// column; narrow (see ProductSectionHeader), the name is a line of its own above the marks.
class ProductCell final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 52;
    static constexpr int kMarkSide = 44;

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
    void layoutLine();

    ProductRow* m_content;
    QPointer<QLabel> m_name;
    RadioButton* m_marks[5] = {};
    QPointer<RadioButton> m_note;
    bool m_noteReadOnly = false;
};
