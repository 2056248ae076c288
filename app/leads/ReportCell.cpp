/*
 * Shows one stored report as a table row: company and last name, an optional error line, and sync,
 * edit and delete buttons whose signals carry the row's contact ID. configure sets the data and
 * button captions, setLoading swaps the sync button for a spinner, and setErrorText adds or
 * removes the third text line. configure, setErrorText and every resize end in layoutRow, which
 * places everything from the full texts kept in the m_full fields.
 */
#include "app/leads/ReportCell.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/leads/LeadStyle.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Label.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

ReportCell::ReportCell() : ui::TableViewCell(ui::TableViewCellStyle::Default) {
    QWidget* content = contentView();
    m_title = new QLabel(content);
    m_title->setFont(leadstyle::font(17, true));
    m_detail = new QLabel(content);
    m_detail->setFont(leadstyle::font(15));
    m_error = new QLabel(content);
    m_error->setFont(leadstyle::font(13));
    m_error->hide();
    for (QLabel* label : {m_title.data(), m_detail.data()}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, label == m_title ? leadstyle::text() : leadstyle::dimmedText());
        label->setPalette(palette);
    }
    QPalette errorPalette = m_error->palette();
    // The fixed error colour still goes through the contrast check against the white surface.
    errorPalette.setColor(QPalette::WindowText,
                          ui::contrast::readableTextColor(QColor(0xc0, 0x2b, 0x22), {leadstyle::surface()}));
    m_error->setPalette(errorPalette);
    m_load = new ui::ActivityIndicator(content);
    m_load->setColor(leadstyle::highlight());
    m_load->hide();
    m_sync = new QPushButton(content);
    m_edit = new QPushButton(content);
    m_delete = new QPushButton(content);
    m_sync->setObjectName(QStringLiteral("b_sync"));
    m_edit->setObjectName(QStringLiteral("b_edit"));
    m_delete->setObjectName(QStringLiteral("b_delete"));
    for (QPushButton* button : {m_sync.data(), m_edit.data(), m_delete.data()}) {
        leadstyle::styleButton(button, button == m_sync);
    }
    // The lambdas read m_contactID and m_alreadSynced when clicked, so they report whatever
    // configure set last.
    connect(m_sync, &QPushButton::clicked, this, [this] { emit syncTouched(m_contactID, m_alreadSynced); });
    connect(m_edit, &QPushButton::clicked, this, [this] { emit editTouched(m_contactID, m_alreadSynced); });
    connect(m_delete, &QPushButton::clicked, this, [this] { emit deleteTouched(m_contactID); });
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, leadstyle::surface());
    setPalette(palette);
}

void ReportCell::configure(qint32 contactID, bool alreadSynced, const QString& company, const QString& lastname) {
    m_contactID = contactID;
    m_alreadSynced = alreadSynced;
    m_fullTitle = company;
    m_fullDetail = lastname;
    m_sync->setText(lang::text("SYNC", "Sync"));
    // A synced report is offered for viewing rather than editing; editTouched fires either way,
    // with the synced flag.
    m_edit->setText(alreadSynced ? lang::text("VIEW", "View") : lang::text("EDIT", "Edit"));
    m_delete->setText(lang::text("DELETE", "Delete"));
    layoutRow();
}

void ReportCell::setLoading(bool loading) {
    m_load->setVisible(loading);
    if (loading) {
        m_load->startAnimating();
    } else {
        m_load->stopAnimating();
    }
    // The spinner takes the sync button's place, centred on its geometry by layoutRow, and the
    // hidden sync button cannot be touched meanwhile.
    m_sync->setVisible(!loading);
}

void ReportCell::setErrorText(const QString& text) {
    m_fullError = text;
    m_error->setVisible(!text.isEmpty());
    layoutRow();
}

void ReportCell::resizeEvent(QResizeEvent* event) {
    ui::TableViewCell::resizeEvent(event);
    layoutRow();
}

void ReportCell::layoutRow() {
    const QRect area = contentView()->rect().adjusted(leadstyle::kMargin, 0, -leadstyle::kMargin, 0);
    // A narrow row (a phone) puts the buttons under the texts, which then get the whole width.
    const bool stacked = area.width() < kStackedBelowWidth;
    const int textLines = m_fullError.isEmpty() ? 2 : 3;
    const int lineHeight = 22;
    // Buttons go right to left, delete outermost, each at least 72 wide with kGap between: from a
    // right edge of 400 with 72-wide buttons, delete starts at 328, edit at 248, sync at 168,
    // leaving right at 160.
    int right = area.right() + 1;
    // Stacked, the buttons sit kGap above the bottom; otherwise they are centred in the row's
    // height.
    const int buttonTop = stacked ? area.bottom() + 1 - leadstyle::kGap - leadstyle::kButtonHeight
                                  : area.top() + (area.height() - leadstyle::kButtonHeight) / 2;
    for (QPushButton* button : {m_delete.data(), m_edit.data(), m_sync.data()}) {
        const int width = std::max(72, button->sizeHint().width());
        right -= width;
        button->setGeometry(right, buttonTop, width, leadstyle::kButtonHeight);
        right -= leadstyle::kGap;
    }
    // The 24-pixel spinner is centred on the sync button, so it can only be placed after the loop
    // has set sync's geometry.
    m_load->setGeometry(m_sync->geometry().center().x() - 12, m_sync->geometry().center().y() - 12, 24, 24);
    // Side by side, the texts end kGap before the leftmost button: 160 - left - 8 in the example
    // above.
    const int textWidth = stacked ? area.width() : std::max(0, right - area.left() - leadstyle::kGap);
    // The two or three 22-pixel lines are centred as a block: in an 80-pixel row with two lines
    // they start (80-44)/2 = 18 below the top.
    int top = stacked ? area.top() + leadstyle::kGap : area.top() + (area.height() - textLines * lineHeight) / 2;
    // Long names end with "…" instead of running under the buttons; the full texts are kept for the next layout.
    const std::pair<QLabel*, QString> lines[] = {
        {m_title, m_fullTitle}, {m_detail, m_fullDetail}, {m_error, m_fullError}};
    for (const auto& [label, full] : lines) {
        // The error line comes last, so skipping it leaves the other lines where they are.
        if (label == m_error && m_fullError.isEmpty()) {
            continue;
        }
        label->setGeometry(area.left(), top, textWidth, lineHeight);
        label->setText(ui::elideWords(full, label->font(), textWidth));
        top += lineHeight;
    }
}
