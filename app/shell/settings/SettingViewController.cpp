/*
 * Keeps the settings tab's list of groups. buildList reads the groups from the settings store,
 * drops those this user, deployment or device leaves out, sorts the rest by folded title and
 * reloads the table, which takes its rows from m_groups. Selecting a row passes the group, trimmed
 * to its shown settings, to the tablet's detail screen, or on phones to a new detail screen that
 * is pushed. loadView builds the table and subscribes to language and theme switches. The list is
 * rebuilt on each viewWillAppear and each language switch.
 */
#include "app/shell/settings/SettingViewController.h"

#include "app/backend/SyncManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/foundation/theme/Theme.h"
#include "app/shell/library/LibraryStyle.h"
#include "app/shell/settings/SettingDetailViewController.h"
#include "app/shell/settings/SettingGroupCell.h"
#include "platform/core/NotificationCenter.h"
#include "platform/store/TextFolding.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Keys of a group's or setting's map in the store's group list.
const QString kListKey = QStringLiteral("key");
const QString kListAlt = QStringLiteral("alt");
const QString kListVisible = QStringLiteral("visible");
const QString kListSettings = QStringLiteral("settings");

using lang::text;

}  // namespace

// m_settings is a reference bound here once, so the store passed in, or the shared one, must
// outlive the controller and every detail screen it creates.
SettingViewController::SettingViewController(SettingsManager* settings, std::shared_ptr<SyncManager> syncManager,
                                             QObject* parent)
    : ui::ViewController(parent),
      m_settings(settings ? *settings : SettingsManager::sharedInstance()),
      m_syncManager(std::move(syncManager)) {
    setObjectName(QStringLiteral("SettingViewController"));
    setTitle(text("SETTINGS", "Settings"));
}

SettingViewController::~SettingViewController() {
    // The observers added in loadView capture this, so they are removed before it goes.
    core::NotificationCenter::defaultCenter().removeObservers(this);
}

// Loading first means m_table is set; without it the pointer is null until the screen is shown.
ui::TableView* SettingViewController::tableView() {
    loadViewIfNeeded();
    return m_table;
}

QString SettingViewController::titleOf(const QVariantMap& item) {
    return LanguageSwitcher::get(item.value(kListKey).toString(), item.value(kListAlt).toString());
}

bool SettingViewController::isWithheld(const QString& groupKey, const QVariantMap& setting) {
    // Without a keyring the credentials last only for this run: a switch to save the password would promise what
    // cannot be kept. The stored choice stays untouched for a run that has a keyring again.
    return groupKey == settingkeys::kLoginGroup &&
           setting.value(kListKey).toString() == settingkeys::kLoginSavePassword &&
           KeychainBridge::keepsCredentialsInMemoryOnly();
}

// The group's other entries are kept, and the settings keep their order. A setting without
// "visible" counts as hidden, because an absent value reads as false.
QVariantMap SettingViewController::withVisibleSettings(const QVariantMap& group) {
    QVariantMap copy = group;
    const QString groupKey = group.value(kListKey).toString();
    QVariantList visible;
    for (const QVariant& setting : group.value(kListSettings).toList()) {
        const QVariantMap map = setting.toMap();
        if (map.value(kListVisible).toBool() && !isWithheld(groupKey, map)) {
            visible.append(setting);
        }
    }
    copy.insert(kListSettings, visible);
    return copy;
}

// A group with no visible settings at all gives false, so this check alone does not drop it. The
// first visible setting that is not withheld ends the search with false.
bool SettingViewController::allRowsWithheld(const QVariantMap& group) {
    const QString groupKey = group.value(kListKey).toString();
    bool anyVisible = false;
    for (const QVariant& setting : group.value(kListSettings).toList()) {
        const QVariantMap map = setting.toMap();
        if (!map.value(kListVisible).toBool()) {
            continue;
        }
        if (!isWithheld(groupKey, map)) {
            return false;
        }
        anyVisible = true;
    }
    return anyVisible;
}

QStringList SettingViewController::groupTitles() const {
    QStringList titles;
    for (const QVariant& group : m_groups) {
        titles << titleOf(group.toMap());
    }
    return titles;
}

// The cell factory and the data source are set before the view is installed, so the first dequeue
// finds SettingGroupCell.
void SettingViewController::loadView() {
    auto* view = new LibraryListView(this);
    m_table = view->tableView();
    m_table->setRowHeight(SettingGroupCell::kRowHeight);
    m_table->registerCell(SettingGroupCell::kIdentifier, [] { return new SettingGroupCell; });
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    // The language may have switched since the tabs were made (the country is chosen after them), before this
    // screen listened for switches.
    setTitle(text("SETTINGS", "Settings"));
    navigationItem()->setTitle(title());
    setView(view);

    auto& center = core::NotificationCenter::defaultCenter();
    // Deselecting first keeps a highlight from standing on a row that moves when the list is
    // rebuilt in the new language's order.
    center.addObserver(this, LocaleManager::languageSwitchNotification(), [this](const core::Notification&) {
        deselectSelectedRow();
        setTitle(text("SETTINGS", "Settings"));
        navigationItem()->setTitle(title());
        buildList();
        setUpLogoutButton();
    });
    // Reloading makes cellForRowAt call each cell's applyTheme again.
    center.addObserver(this, QString::fromLatin1(Theme::kThemeSwitchEvent), [this](const core::Notification&) {
        applyTheme();
        m_table->reloadData();
    });
    applyTheme();
    setUpLogoutButton();
}

void SettingViewController::applyTheme() {
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Window, Theme::activeTheme().backgroundColorLight());
    palette.setColor(QPalette::Base, Theme::activeTheme().backgroundColorLight());
    view()->setPalette(palette);
    m_table->setPalette(palette);
    m_table->viewport()->setPalette(palette);
}

void SettingViewController::setUpLogoutButton() {
    // On tablets the detail screen carries it. On phones it is here, for users who log in as themselves and were
    // not logged in automatically as the shared skip-login user (who has nothing to log out of).
    const bool show =
        !ui::Device::isPad() && AppSettings::perUserRightsApply() && !AppSettings::autoLoginWithSkipLoginUser();
    if (!show) {
        navigationItem()->setRightBarButtonItem(nullptr);
        // Clearing the pointer lets logoutItem report that there is none.
        m_logoutItem = nullptr;
        return;
    }
    m_logoutItem = SettingDetailViewController::makeLogoutItem(this);
    navigationItem()->setRightBarButtonItem(m_logoutItem);
}

void SettingViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The cast holds because loadView always installs a LibraryListView.
    static_cast<LibraryListView*>(view())->relayout();
    buildList();
    deselectSelectedRow();
}

void SettingViewController::deselectSelectedRow() {
    if (!m_table) {
        return;
    }
    if (const std::optional<ui::IndexPath> selected = m_table->indexPathForSelectedRow()) {
        m_table->deselectRow(*selected);
    }
}

// Loading the view first means the table exists even when this runs before the screen was shown.
void SettingViewController::buildList() {
    loadViewIfNeeded();
    const bool sharedUser = !AppSettings::perUserRightsApply();
    const bool consentAsked = AppSettings::trackingOptInPromptEnabled();
    struct Entry {
        QString folded;
        QString title;
        QVariantMap group;
    };
    std::vector<Entry> entries;
    for (const QVariant& value : m_settings.getSettingGroups()) {
        const QVariantMap group = value.toMap();
        const QString key = group.value(kListKey).toString();
        if (sharedUser && (key == settingkeys::kLogoutGroup || key == settingkeys::kLoginGroup)) {
            continue;
        }
        if (!consentAsked && key == settingkeys::kTrackingGroup) {
            continue;
        }
        if (!group.value(kListVisible).toBool()) {
            continue;
        }
        // A group whose rows are all withheld on this device would open empty.
        if (allRowsWithheld(group)) {
            continue;
        }
        const QString title = titleOf(group);
        // Both forms are kept: the folded title for sorting, the shown title to break ties.
        entries.push_back({store::foldText(title), title, group});
    }
    // Case and accents do not count: "Éditions" stands among the other titles that start with an e.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.folded != b.folded ? a.folded < b.folded : a.title < b.title;
    });
    m_groups.clear();
    for (const Entry& entry : entries) {
        m_groups.append(entry.group);
    }
    m_table->reloadData();
}

// A single section; the section index is ignored.
int SettingViewController::numberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(m_groups.size());
}

ui::TableViewCell* SettingViewController::cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    // The cast relies on loadView registering SettingGroupCell under this identifier.
    auto* cell = static_cast<SettingGroupCell*>(table.dequeueReusableCell(SettingGroupCell::kIdentifier, indexPath));
    cell->applyTheme();
    // An index outside m_groups gives an empty map and so a title from empty texts.
    cell->setTitle(titleOf(m_groups.value(indexPath.item).toMap()));
    return cell;
}

int SettingViewController::heightForRowAt(ui::TableView&, const ui::IndexPath&) {
    return SettingGroupCell::kRowHeight;
}

// On a tablet with no detail screen set, a selection does nothing.
void SettingViewController::didSelectRowAt(ui::TableView&, const ui::IndexPath& indexPath) {
    const QVariantMap group = withVisibleSettings(m_groups.value(indexPath.item).toMap());
    if (ui::Device::isPad()) {
        if (m_detailVC) {
            m_detailVC->setGroup(group);
        }
        return;
    }
    // The new screen shares this list's store and sync manager; it is pushed only when the list
    // sits in a navigation controller.
    auto* detail = new SettingDetailViewController(&m_settings, m_syncManager);
    detail->setGroup(group);
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->pushViewController(detail, true);
    }
}
