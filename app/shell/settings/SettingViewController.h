#pragma once

#include "app/shell/settings/SettingDetailViewController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class SettingsManager;
class SyncManager;

// The settings tab's list of setting groups. On tablets it stands beside the detail screen and fills it with the
// chosen group; on phones choosing a group pushes a new detail screen. The list is built again before every
// appearance from the settings store and the deployment: the login and logout groups are left out when everyone
// shares the default user, the tracking group unless the deployment asks for tracking consent, every group
// that is not visible, and a group whose every row is withheld on this device (the switch to save the password
// where no keyring keeps it). Groups are ordered by their shown titles, ignoring case and accents.
class SettingViewController final : public ui::ViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate {
    Q_OBJECT

public:
    // The settings store and sync manager the list and its detail screens work on; the process's when null.
    explicit SettingViewController(SettingsManager* settings = nullptr,
                                   std::shared_ptr<SyncManager> syncManager = nullptr, QObject* parent = nullptr);
    ~SettingViewController() override;

    // The detail screen of the split view on tablets (not owned).
    void setDetailVC(SettingDetailViewController* detail) { m_detailVC = detail; }
    SettingDetailViewController* detailVC() const { return m_detailVC; }

    ui::TableView* tableView();
    // The groups shown, in order.
    const QVariantList& groups() const { return m_groups; }
    QStringList groupTitles() const;
    // The logout button of the navigation bar; null where the list has none (tablets, and phones without it).
    ui::BarButtonItem* logoutItem() const { return m_logoutItem; }

    // Builds the list of groups anew and reloads the table.
    void buildList();
    // A group or setting's shown title: the UI-language text of its "key", its "alt" as the default.
    static QString titleOf(const QVariantMap& item);
    // `group` with only the settings it shows: the visible ones, less those withheld on this device.
    static QVariantMap withVisibleSettings(const QVariantMap& group);
    // Whether the visible `setting` of the group `groupKey` is left out here because the device cannot honour it:
    // the switch to save the password while no keyring keeps it past the run.
    static bool isWithheld(const QString& groupKey, const QVariantMap& setting);
    // Whether `group` has visible settings and all of them are withheld, so that it would open empty.
    static bool allRowsWithheld(const QVariantMap& group);

    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    int heightForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didSelectRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    void applyTheme();
    void setUpLogoutButton();
    void deselectSelectedRow();

    SettingsManager& m_settings;
    std::shared_ptr<SyncManager> m_syncManager;
    QPointer<SettingDetailViewController> m_detailVC;
    QPointer<ui::TableView> m_table;
    QPointer<ui::BarButtonItem> m_logoutItem;
    QVariantList m_groups;
};
