#pragma once

#include "platform/ui/TableView.h"

#include <QLabel>
#include <QPointer>

// The header of a section of the report list: the section's name in a framed, rounded band inset like the rows'
// texts, in the theme's colours.
class ReportSectionHeader final : public ui::TableViewHeaderView {
    Q_OBJECT
public:
    // The header's height in the list; the band leaves a gap above it to the rows of the section before.
    static constexpr int kHeight = 52;

    explicit ReportSectionHeader(QWidget* parent = nullptr);

    QLabel* label() const { return m_label; }
    // The framed band that holds the label.
    QWidget* view() const { return m_view; }

    void setTitle(const QString& title) override;
    void prepareForReuse() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutBand();

    QPointer<QWidget> m_view;
    QPointer<QLabel> m_label;
    QString m_fullTitle;
};
