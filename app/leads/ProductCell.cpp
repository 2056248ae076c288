#include "app/leads/ProductCell.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/leads/LeadStyle.h"

#include <QPainter>
#include <QResizeEvent>

namespace {

// Six mark columns (five flags and the note) share what the name column leaves.
constexpr int kMarkColumns = 6;

int nameWidth(int total) {
    return std::max(100, total - kMarkColumns * ProductSectionHeader::markColumnWidth(total));
}

}  // namespace

int ProductSectionHeader::markColumnWidth(int totalWidth) {
    return std::clamp((totalWidth - 120) / kMarkColumns, 48, 110);
}

ProductSectionHeader::ProductSectionHeader(QWidget* parent) : QWidget(parent) {
    const char* keys[] = {"machine",          "get brochure", "send me a brochure", "briefing", "make offer",
                          "make appointment", "note"};
    for (const char* key : keys) {
        auto* label = new QLabel(lang::text(key, key), this);
        label->setFont(leadstyle::font(13, true));
        label->setWordWrap(true);
        label->setAlignment(m_labels.isEmpty() ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, leadstyle::text());
        label->setPalette(palette);
        m_labels.append(label);
    }
    setMinimumHeight(52);
}

void ProductSectionHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int mark = markColumnWidth(width());
    int x = 8;
    m_labels[0]->setGeometry(x, 0, nameWidth(width()) - 8, height());
    x = nameWidth(width());
    for (int i = 1; i < m_labels.size(); ++i) {
        m_labels[i]->setGeometry(x + 2, 0, mark - 4, height());
        x += mark;
    }
}

ProductCell::ProductCell(const QString& name, ProductRow* content, QWidget* parent)
    : QWidget(parent), m_content(content) {
    m_name = new QLabel(name, this);
    m_name->setFont(leadstyle::font(15));
    m_name->setWordWrap(true);
    QPalette palette = m_name->palette();
    palette.setColor(QPalette::WindowText, leadstyle::text());
    m_name->setPalette(palette);
    bool ProductRow::*const flags[] = {&ProductRow::get, &ProductRow::send, &ProductRow::info, &ProductRow::create,
                                       &ProductRow::date};
    const char* names[] = {"b_getbrochure", "b_sendbrochure", "b_infomeeting", "b_createoffer", "b_makeappointment"};
    for (int i = 0; i < 5; ++i) {
        m_marks[i] = new RadioButton(0, this);
        m_marks[i]->setObjectName(QString::fromLatin1(names[i]));
        bool ProductRow::*flag = flags[i];
        connect(m_marks[i], &QAbstractButton::clicked, this, [this, flag](bool on) { m_content->*flag = on; });
    }
    m_note = new RadioButton(RadioButton::kNoteType, this);
    m_note->setObjectName(QStringLiteral("b_note"));
    // The note mark shows whether there is a note; only the note screen changes that, so a touch is undone.
    connect(m_note, &QAbstractButton::clicked, this, [this] {
        m_note->setChecked(!m_content->notice.isEmpty());
        emit noteTouched(this);
    });
    setMinimumHeight(kRowHeight);
    refresh();
}

void ProductCell::setDisableEditing(bool disabled) {
    for (RadioButton* mark : m_marks) {
        mark->setEnabled(!disabled);
    }
    m_noteReadOnly = disabled;
}

void ProductCell::refresh() {
    const bool values[] = {m_content->get, m_content->send, m_content->info, m_content->create, m_content->date};
    for (int i = 0; i < 5; ++i) {
        m_marks[i]->setChecked(values[i]);
    }
    m_note->setChecked(!m_content->notice.isEmpty());
    update();
}

void ProductCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int mark = ProductSectionHeader::markColumnWidth(width());
    m_name->setGeometry(8, 0, nameWidth(width()) - 12, height());
    int x = nameWidth(width());
    for (QWidget* button :
         {static_cast<QWidget*>(m_marks[0]), static_cast<QWidget*>(m_marks[1]), static_cast<QWidget*>(m_marks[2]),
          static_cast<QWidget*>(m_marks[3]), static_cast<QWidget*>(m_marks[4]), static_cast<QWidget*>(m_note.data())}) {
        button->setGeometry(x + (mark - 44) / 2, (height() - 44) / 2, 44, 44);
        x += mark;
    }
}

void ProductCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), leadstyle::surface());
    painter.setPen(QPen(leadstyle::dimmedText(), 0.5));
    painter.drawLine(rect().bottomLeft(), rect().bottomRight());
}
