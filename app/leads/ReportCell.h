#pragma once

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/TableViewCell.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

// A row of the report list: company and contact name, a spinner while the report uploads, the last upload's error,
// and the buttons upload, open (Edit, or View for a complete report) and delete.
class ReportCell final : public ui::TableViewCell {
    Q_OBJECT
public:
    static constexpr const char* kIdentifier = "cell";
    static constexpr int kRowHeight = 76;
    // Rows narrower than this stack their buttons under the texts, in a row this high.
    static constexpr int kStackedBelowWidth = 560;
    static constexpr int kStackedRowHeight = 136;

    ReportCell();

    QLabel* l_title() const { return m_title; }
    QLabel* l_detail() const { return m_detail; }
    QLabel* l_error() const { return m_error; }
    ui::ActivityIndicator* a_load() const { return m_load; }
    QPushButton* b_sync() const { return m_sync; }
    QPushButton* b_edit() const { return m_edit; }
    QPushButton* b_delete() const { return m_delete; }

    qint32 contactID() const { return m_contactID; }
    bool alreadSynced() const { return m_alreadSynced; }
    void configure(qint32 contactID, bool alreadSynced, const QString& company, const QString& lastname);
    // Shows the spinner in place of the upload button, or the button again.
    void setLoading(bool loading);
    // The last upload's failure under the name; empty hides it.
    void setErrorText(const QString& text);

signals:
    void syncTouched(qint32 contactID, bool alreadSynced);
    void editTouched(qint32 contactID, bool alreadSynced);
    void deleteTouched(qint32 contactID);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutRow();

    QPointer<QLabel> m_title;
    QPointer<QLabel> m_detail;
    QPointer<QLabel> m_error;
    QPointer<ui::ActivityIndicator> m_load;
    QPointer<QPushButton> m_sync;
    QPointer<QPushButton> m_edit;
    QPointer<QPushButton> m_delete;
    QString m_fullTitle;
    QString m_fullDetail;
    QString m_fullError;
    qint32 m_contactID = 0;
    bool m_alreadSynced = false;
};
