#pragma once

#include "app/foundation/alerts/LoadView.h"
#include "app/sharing/LogExporter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>

class SettingsManager;
class SyncManager;

// The rows of one settings group, and the actions some groups stand for: the locale chooser, the imprint, sending
// the debug log, and the three resets of the sync group. Until a group is chosen, and after every UI-language
// switch, it shows the version group. On tablets it is the right column of the settings split view and carries the
// logout button.
//
// Every reset asks first and touches nothing, not even a running sync, unless the user says yes. The log export asks
// whether the database goes into the mail, then packs the archive under a busy overlay that names its stage.
class SettingDetailViewController final : public ui::ViewController,
                                          public ui::TableViewDataSource,
                                          public ui::TableViewDelegate {
    Q_OBJECT

public:
    // The settings store the rows show and change, and the sync manager whose resets and timer the screen and its
    // rows drive; the process's when null.
    explicit SettingDetailViewController(SettingsManager* settings = nullptr,
                                         std::shared_ptr<SyncManager> syncManager = nullptr, QObject* parent = nullptr);
    ~SettingDetailViewController() override;

    // Shows `group`; none shows the version group as the store holds it.
    void setGroup(const std::optional<QVariantMap>& group);
    QVariantMap getGroup() const { return m_group; }

    ui::TableView* tableView();
    ui::BarButtonItem* logoutItem() const { return m_logoutItem; }
    // The small busy overlay of the imprint; null when none is up.
    LoadView* loadingOverlay() const { return m_loadingOverlay; }
    // The window overlay of a reset or of the log export; null when none is up.
    LoadView* windowOverlay() const { return m_windowOverlay; }
    ui::ProgressView* resetProgress() const { return m_resetProgress; }
    // The stage line of the log export's overlay.
    ui::Label* exportStageLabel() const { return m_stageLabel; }
    // The export under way; null before and after.
    LogExporter* logExporter() const { return m_exporter; }

    // The logout button a settings screen puts in its navigation bar: it asks, then logs out and returns the window to
    // the login screen of the deployment's mode, with the tab bar back on its first tab.
    static ui::BarButtonItem* makeLogoutItem(ui::ViewController* screen);

    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    int heightForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didSelectRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    enum class Reset { Sync, Timestamps, ReadConfirmations };

    SyncManager& syncManager() const;
    QVariantMap settingAt(int row) const;
    void applyTheme();
    void showLocaleChooser(const ui::IndexPath& indexPath);
    void showImprint();
    void setLoading(bool loading);
    void sendLog();
    void askForReset(Reset reset);
    void resetSync();
    void resetTimestamps();
    void resetReadConfirmations();
    // A busy overlay over the whole window; `withProgress` adds the reset's progress bar below its spinner.
    void coverWindow(bool withProgress);
    void removeWindowOverlay();

    SettingsManager& m_settings;
    std::shared_ptr<SyncManager> m_syncManager;
    QVariantMap m_group;
    QPointer<ui::TableView> m_table;
    QPointer<ui::BarButtonItem> m_logoutItem;
    QPointer<LoadView> m_loadingOverlay;
    QPointer<LoadView> m_windowOverlay;
    QPointer<ui::ProgressView> m_resetProgress;
    QPointer<ui::Label> m_stageLabel;
    QPointer<LogExporter> m_exporter;
};
