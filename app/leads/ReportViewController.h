#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <memory>

class Contact;
class ReportCell;
namespace store {
class FetchedResultsController;
}

// The lead-capture tab: the stored reports in two sections, those still to be uploaded ("Unsynced") and the
// complete ones ("Synced"), each by id. New opens an empty form, a row opens its report (read-only when
// complete), deletes it after a question, or uploads it; "Sync All" uploads every incomplete report at once.
//
// Rows are found by the report's id, never by a remembered position: an upload that ends moves its row to the
// other section, and others may have moved meanwhile.
class ReportViewController final : public ui::ViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate {
    Q_OBJECT
public:
    // Makes the form for a report: `objID` -1 for a new one; `readOnly` for a complete one.
    using FormFactory = std::function<ui::ViewController*(qint32 objID, bool readOnly)>;

    explicit ReportViewController(QObject* parent = nullptr);
    ~ReportViewController() override;

    // The form the screen opens: the lead form, unless a test replaces it (an empty factory restores it).
    static void setFormFactory(FormFactory factory);

    ui::TableView* tableView();
    QPushButton* buttonSyncAll() const { return m_syncAll; }
    QPushButton* buttonNew() const { return m_new; }
    store::FetchedResultsController* unsyncedCtrl();
    store::FetchedResultsController* syncedCtrl();
    // The visible row of the report, or null.
    ReportCell* cellForContact(qint32 contactID);

    void touchButtonNew();
    void touchButtonSyncAll();
    void touchButtonSync(qint32 contactID, bool alreadSynced);
    void touchButtonEdit(qint32 contactID, bool alreadSynced);
    void touchButtonDelete(qint32 contactID);

    int numberOfSections(ui::TableView& table) override;
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    QString titleForHeaderInSection(ui::TableView& table, int section) override;
    void didSelectRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    Contact* contactAt(const ui::IndexPath& indexPath);
    void contentChanged();
    // `again`: a complete report is sent once more.
    void startUpload(qint32 contactID, bool again = false);
    void uploadEnded(qint32 contactID, const QString& error);
    void updateSyncAllButton();
    void layoutScreen();
    void retranslate();

    std::unique_ptr<store::FetchedResultsController> m_unsynced;
    std::unique_ptr<store::FetchedResultsController> m_synced;
    QPointer<ui::TableView> m_table;
    QPointer<QLabel> m_title;
    QPointer<QLabel> m_emptyLabel;
    QPointer<QPushButton> m_new;
    QPointer<QPushButton> m_syncAll;
    // Reports whose upload this screen started and that have not ended.
    QMap<qint32, bool> m_uploading;
    // The last failure of each report's upload, shown on its row until the next upload.
    QMap<qint32, QString> m_errors;
};
