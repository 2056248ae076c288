#include "app/leads/ReportSectionHeader.h"

#include "app/leads/LeadStyle.h"
#include "platform/ui/Label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace {

constexpr int kGapAbove = 12;
constexpr int kGapBelow = 4;
constexpr int kLabelInset = 12;

// The band: filled with the theme's light background and framed in its highlight colour. Its label is its child,
// so the band clips it; the label keeps clear of the rounded corners.
class HeaderBand final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(leadstyle::highlight(), 1));
        painter.setBrush(leadstyle::background());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), leadstyle::kCornerRadius,
                                leadstyle::kCornerRadius);
    }
};

}  // namespace

ReportSectionHeader::ReportSectionHeader(QWidget* parent) : ui::TableViewHeaderView(parent) {
    setObjectName(QStringLiteral("ReportSectionHeader"));
    m_view = new HeaderBand(this);
    m_view->setObjectName(QStringLiteral("view"));
    m_label = new QLabel(m_view);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setFont(leadstyle::font(15, true));
}

void ReportSectionHeader::setTitle(const QString& title) {
    // Taken on every configuration, so that a reloaded list follows a theme that changed meanwhile.
    // leadstyle::text() stays readable on the theme's light background that fills the band.
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, leadstyle::text());
    m_label->setPalette(palette);
    m_fullTitle = title;
    layoutBand();
}

void ReportSectionHeader::prepareForReuse() {
    m_fullTitle.clear();
    m_label->clear();
}

void ReportSectionHeader::resizeEvent(QResizeEvent* event) {
    ui::TableViewHeaderView::resizeEvent(event);
    layoutBand();
}

void ReportSectionHeader::layoutBand() {
    const QRect band = rect().adjusted(leadstyle::kMargin, kGapAbove, -leadstyle::kMargin, -kGapBelow).normalized();
    m_view->setGeometry(band);
    const int labelWidth = std::max(0, band.width() - 2 * kLabelInset);
    m_label->setGeometry(kLabelInset, 0, labelWidth, band.height());
    m_label->setText(ui::elideWords(m_fullTitle, m_label->font(), labelWidth));
}
