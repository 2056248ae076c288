/*
 * Shows one settings group as table rows and runs the actions some groups stand for. The table
 * reads `m_group`, a copy of the chosen group, for its shape, and the settings store for each
 * row's current value; taps dispatch on the group's key to the locale chooser, the imprint, the
 * log export or a reset. Every action that outlives a tap, whether an alert, an export, a reset or
 * a chooser, holds the screen through a QPointer and does nothing once the screen is gone. A reset
 * and the log export share one window-wide busy overlay, whose pointers `coverWindow` sets and
 * `removeWindowOverlay` clears. Language and theme switches arrive as notifications registered in
 * `loadView` and removed in the destructor.
 */
#include "app/shell/settings/SettingDetailViewController.h"

#include "app/backend/LoginManager.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/foundation/theme/Theme.h"
#include "app/sharing/LogExporter.h"
#include "app/shell/common/ImprintOpener.h"
#include "app/shell/library/LibraryStyle.h"
#include "app/shell/settings/SettingViewCell.h"
#include "app/shell/settings/SettingViewController.h"
#include "app/shell/start/AppDelegate.h"
#include "app/shell/start/LocaleViewController.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/device/MailComposeController.h"
#include "platform/log/Log.h"
#include "platform/log/RollingFileSink.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

#include <QGuiApplication>

#include <utility>

namespace {

// Keys of a group map and of its row maps: a group holds its key and a list of rows under
// "settings", and each row has its own key, its "uitype" and its "value".
const QString kDetailKey = QStringLiteral("key");
const QString kDetailUiType = QStringLiteral("uitype");
const QString kDetailSettings = QStringLiteral("settings");
const QString kDetailValue = QStringLiteral("value");

// The reset's progress bar is 250 by 5 pixels and is centred 40 pixels below the overlay's centre.
constexpr QSize kDetailProgressSize(250, 5);
constexpr int kDetailProgressOffset = 40;
constexpr int kDetailStageLabelHeight = 24;

using lang::text;

// A yes-or-no question with "No" as its cancel button; `yes` runs only on "Yes".
void askYesNo(const QString& title, const QString& message, const QString& yesTitle, std::function<void()> yes) {
    auto alert = ui::AlertController::create(title, message);
    alert->addButton(text("NO", "No"), ui::AlertButtonStyle::Cancel);
    // The index `addButton` returns is captured so that the completion can tell "Yes" from "No" by
    // the index it is handed.
    const int yesIndex = alert->addButton(yesTitle);
    alert->setCompletion([yesIndex, yes = std::move(yes)](int index, const QStringList&) {
        if (index == yesIndex && yes) {
            yes();
        }
    });
    alert->show();
}

// Keeps the overlay's extras (progress bar, stage line) at their places below its spinner as the window resizes.
class OverlayFollower final : public QObject {
public:
    OverlayFollower(LoadView* overlay, QWidget* below, int offset, QSize size)
        : QObject(overlay), m_overlay(overlay), m_below(below), m_offset(offset), m_size(size) {
        // The follower is the overlay's child, so it is deleted along with the overlay and the
        // filter goes with it.
        overlay->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_overlay && event->type() == QEvent::Resize) {
            place();
        }
        // Returning false lets the resize still reach the overlay itself.
        return false;
    }

private:
    void place() {
        const QPoint centre = m_overlay->rect().center();
        // The width shrinks to keep 16 pixels free on each side. For example, a 250-wide bar in a
        // 200-wide overlay gets min(250, 168) = 168 and starts at centre.x − 84; its top is at
        // centre.y + 40 − 2.
        const int width = std::min(m_size.width(), std::max(0, m_overlay->width() - 32));
        m_below->setGeometry(centre.x() - width / 2, centre.y() + m_offset - m_size.height() / 2, width,
                             m_size.height());
    }

    LoadView* m_overlay;
    QWidget* m_below;
    int m_offset;
    QSize m_size;
};

}  // namespace

SettingDetailViewController::SettingDetailViewController(SettingsManager* settings,
                                                         std::shared_ptr<SyncManager> syncManager, QObject* parent)
    : ui::ViewController(parent),
      m_settings(settings ? *settings : SettingsManager::sharedInstance()),
      m_syncManager(std::move(syncManager)) {
    setObjectName(QStringLiteral("SettingDetailViewController"));
}

SettingDetailViewController::~SettingDetailViewController() {
    // The observers' handlers capture `this`, so they must go before the object does.
    core::NotificationCenter::defaultCenter().removeObservers(this);
    // Clears any busy overlay this screen put over the window, so that it is not left behind the
    // screen.
    removeWindowOverlay();
}

SyncManager& SettingDetailViewController::syncManager() const {
    // Falls back to the shared manager on each call rather than storing it, so `m_syncManager`
    // stays null when none was injected; that null is what the cells receive.
    return m_syncManager ? *m_syncManager : *SyncManager::sharedInstance();
}

ui::TableView* SettingDetailViewController::tableView() {
    // `m_table` exists only once the view is loaded, so callers never get null from here.
    loadViewIfNeeded();
    return m_table;
}

void SettingDetailViewController::loadView() {
    auto* view = new LibraryListView(this);
    m_table = view->tableView();
    m_table->setRowHeight(SettingViewCell::kRowHeight);
    m_table->registerCell(SettingViewCell::kIdentifier, [] { return new SettingViewCell; });
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    setView(view);
    core::NotificationCenter::defaultCenter().addObserver(this, LocaleManager::languageSwitchNotification(),
                                                          [this](const core::Notification&) {
                                                              // Row titles come from the group's copy, so a
                                                              // language switch cannot relabel them in place. The
                                                              // version group is loaded again instead.
                                                              setGroup(std::nullopt);
                                                              if (m_logoutItem) {
                                                                  m_logoutItem->setTitle(text("LOGOUT", "Logout"));
                                                              }
                                                          });
    core::NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(Theme::kThemeSwitchEvent),
                                                          [this](const core::Notification&) {
                                                              applyTheme();
                                                              m_table->reloadData();
                                                          });
    applyTheme();
}

void SettingDetailViewController::applyTheme() {
    // Window and Base are both set, on the view, the table and its viewport, so that the rows'
    // background follows the theme as well as the screen's.
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Window, Theme::activeTheme().backgroundColorLight());
    palette.setColor(QPalette::Base, Theme::activeTheme().backgroundColorLight());
    view()->setPalette(palette);
    m_table->setPalette(palette);
    m_table->viewport()->setPalette(palette);
}

void SettingDetailViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    static_cast<LibraryListView*>(view())->relayout();
    // The logout button is shown only on tablets where per-user rights apply. Otherwise it is
    // taken off the bar and dropped, so it is made afresh the next time the button is shown.
    if (ui::Device::isPad() && AppSettings::perUserRightsApply()) {
        if (!m_logoutItem) {
            m_logoutItem = makeLogoutItem(this);
        }
        navigationItem()->setRightBarButtonItem(m_logoutItem);
    } else {
        navigationItem()->setRightBarButtonItem(nullptr);
        m_logoutItem = nullptr;
    }
    // Until a group is chosen the version group is shown. A shown group is only reloaded, which
    // makes its rows show the values the store holds now.
    if (m_group.isEmpty()) {
        setGroup(std::nullopt);
    } else {
        m_table->reloadData();
    }
}

void SettingDetailViewController::setGroup(const std::optional<QVariantMap>& group) {
    // The title and the table both need the loaded view, even when the group is set before the
    // screen has appeared.
    loadViewIfNeeded();
    // The version group is shown as stored: all its rows are informational.
    m_group = group ? *group : m_settings.getSettingsForGroup(settingkeys::kVersionInfosGroup);
    setTitle(SettingViewController::titleOf(m_group));
    navigationItem()->setTitle(title());
    m_table->reloadData();
}

QVariantMap SettingDetailViewController::settingAt(int row) const {
    // A row out of range, or a group without "settings", gives an empty map, because QList::value
    // returns a default value there.
    return m_group.value(kDetailSettings).toList().value(row).toMap();
}

int SettingDetailViewController::numberOfRowsInSection(ui::TableView&, int) {
    // A group without a "settings" list has zero rows.
    return static_cast<int>(m_group.value(kDetailSettings).toList().size());
}

ui::TableViewCell* SettingDetailViewController::cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    // The cast relies on the one cell kind registered in `loadView`.
    auto* cell = static_cast<SettingViewCell*>(table.dequeueReusableCell(SettingViewCell::kIdentifier, indexPath));
    const QString groupKey = m_group.value(kDetailKey).toString();
    QVariantMap setting = settingAt(indexPath.item);
    // The group is a copy made when it was chosen. Rows change the store, not that copy, so every row that appears
    // shows the value the store holds now; else a row shown again after its change would show, and step from, the
    // value of the moment the group was chosen.
    const QVariant stored = m_settings.getSettingInGroup(groupKey, setting.value(kDetailKey).toString());
    // A value the store does not hold keeps the one in the group's copy.
    if (stored.isValid()) {
        setting.insert(kDetailValue, stored);
    }
    // Only the "text" rows of the locale, log and imprint groups lead somewhere when tapped, so
    // only they get the disclosure arrow.
    const bool action = groupKey == settingkeys::kLocaleGroup || groupKey == settingkeys::kLogGroup ||
                        groupKey == settingkeys::kImprintGroup;
    cell->setAccessoryType(action && setting.value(kDetailUiType).toString() == QLatin1String("text")
                               ? ui::TableViewCellAccessory::DisclosureIndicator
                               : ui::TableViewCellAccessory::None);
    cell->setSettingsManager(&m_settings);
    cell->setSyncManager(m_syncManager);
    cell->setGroup(groupKey);
    cell->setSetting(setting);
    return cell;
}

int SettingDetailViewController::heightForRowAt(ui::TableView&, const ui::IndexPath&) {
    return SettingViewCell::kRowHeight;
}

void SettingDetailViewController::didSelectRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    const QString groupKey = m_group.value(kDetailKey).toString();
    const QString key = settingAt(indexPath.item).value(kDetailKey).toString();
    // The row is deselected before dispatching, so it does not stay highlighted behind a chooser
    // or an alert.
    table.deselectRow(indexPath);
    if (groupKey == settingkeys::kLocaleGroup) {
        showLocaleChooser(indexPath);
    } else if (groupKey == settingkeys::kImprintGroup) {
        showImprint();
    } else if (groupKey == settingkeys::kLogGroup) {
        // In the log group only "text" rows send the log; tapping any other row does nothing.
        if (settingAt(indexPath.item).value(kDetailUiType).toString() == QLatin1String("text")) {
            sendLog();
        }
    } else if (groupKey == settingkeys::kSyncGroup) {
        // Sync-group rows other than the three reset keys do nothing when tapped.
        if (key == settingkeys::kResetSync) {
            askForReset(Reset::Sync);
        } else if (key == settingkeys::kResetTimestamps) {
            askForReset(Reset::Timestamps);
        } else if (key == settingkeys::kResetReadConfirmations) {
            askForReset(Reset::ReadConfirmations);
        }
    }
}

// ---- Locale and imprint ----

void SettingDetailViewController::showLocaleChooser(const ui::IndexPath& indexPath) {
    // Only the locales the current user may choose count: with fewer than two there is nothing to choose.
    User* user = AccountManager::currentUser();
    if (!user || user->locales().size() < 2) {
        return;
    }
    // The chooser may outlive this screen; its completion then skips the reload.
    QPointer<SettingDetailViewController> self(this);
    auto* chooser = new LocaleViewController([self, indexPath] {
        if (self && self->m_table) {
            self->m_table->reloadRows({indexPath});
        }
    });
    chooser->setModalTransitionStyle(ui::TransitionStyle::CrossDissolve);
    // A change of mind keeps the current country: the chooser can be left here, unlike the first choice.
    chooser->setCancellable(true);
    // It is presented from the tab bar when there is one, so that the full-screen chooser covers
    // the tabs as well.
    ui::ViewController* host = tabBarController() ? static_cast<ui::ViewController*>(tabBarController()) : this;
    host->present(chooser, ui::PresentationStyle::FullScreen, true);
}

void SettingDetailViewController::showImprint() {
    QPointer<SettingDetailViewController> self(this);
    imprintopener::openImprint(this, [self](bool busy) {
        if (self) {
            // `busy` true puts up the small overlay on this screen's view, and false takes it
            // away.
            self->setLoading(busy);
        }
    });
}

void SettingDetailViewController::setLoading(bool loading) {
    if (loading) {
        // The overlay is centred in this screen's view, not in the window.
        m_loadingOverlay = LoadView::showCentredIn(view());
    } else {
        LoadView::hideAndRemove(m_loadingOverlay);
    }
}

// ---- Log export ----

void SettingDetailViewController::sendLog() {
    // A live `m_exporter` means an export is running, so a second tap is ignored. The pointer
    // clears itself once the completion's deleteLater has run, and a new export can then start.
    if (m_exporter) {
        return;
    }
    QStringList logFiles;
    // Without an app delegate or a file logger the list stays empty and no log files are passed to
    // the exporter.
    if (AppDelegate* delegate = AppDelegate::sharedDelegate(); delegate && delegate->fileLogger()) {
        logFiles = delegate->fileLogger()->logFiles();
    }
    // The store goes with the log always, as a redacted snapshot: support reads the records the log names in it.
    auto* exporter = new LogExporter(LogExporter::appSources(logFiles), this);
    m_exporter = exporter;
    QPointer<SettingDetailViewController> self(this);
    exporter->setStageHandler([self](LogExporter::Stage stage) {
        if (!self) {
            return;
        }
        switch (stage) {
            case LogExporter::Stage::Building:
                // Building covers the window with the stage line, not the progress bar.
                self->coverWindow(false);
                if (self->m_stageLabel) {
                    self->m_stageLabel->setText(text("LOG_STAGE_BUILDING", "Packing the log…"));
                }
                break;
            case LogExporter::Stage::Mailing:
                if (self->m_stageLabel) {
                    self->m_stageLabel->setText(text("LOG_STAGE_MAILING", "Handing the log to the mail program…"));
                }
                // The overlay is removed as the mail step begins, so the mail program is not
                // covered by it.
                self->removeWindowOverlay();
                break;
            case LogExporter::Stage::Finished:
                self->removeWindowOverlay();
                break;
        }
    });
    exporter->setCompletion([self, exporter](LogExporter::Outcome outcome) {
        if (outcome == LogExporter::Outcome::ArchiveFailed) {
            AlertManager::sharedInstance().forceShowAlertWithTitle(
                text("ERROR", "Error"), text("LOG_ARCHIVE_FAILED", "The log could not be packed."), nullptr,
                text("Ok", "Ok"));
        }
        // Deleted on every outcome, failed or not; deleteLater keeps the exporter alive until its
        // own callback has returned.
        exporter->deleteLater();
    });
    exporter->start(this);
}

// ---- Resets ----

void SettingDetailViewController::askForReset(Reset reset) {
    QString title;
    QString message;
    switch (reset) {
        case Reset::Sync:
            title = text("RESET_SYNC_TITLE", "Reset sync");
            // Unlike deleting files on the sync screen, the reset takes the user's own work along: the question
            // names it.
            message = text("RESET_SYNC_ERASE_TEXT",
                           "Do you really want to reset the sync? All data except your user will be erased from this "
                           "device, including your drawings, bookmarks, favorites and link basket items.");
            break;
        case Reset::Timestamps:
            title = text("RESET_TIMESTAMPS_TITLE", "Reset timestamp");
            message = text("RESET_TIMESTAMPS_TEXT",
                           "Do you really want to reset the timestamps? All data will be refetched from the server.");
            break;
        case Reset::ReadConfirmations:
            title = text("RESET_READ_CONFIRMATIONS", "Reset read confirmations");
            message = text("RESET_READ_CONFIRMATIONS_ALERT",
                           "Do you really want to reset the read confirmations? You will have to confirm marked "
                           "documents again. Already sent confirmations will NOT be removed from the server.");
            break;
    }
    // Nothing stops before the answer: "No" leaves a running sync and its downloads alone.
    QPointer<SettingDetailViewController> self(this);
    // The reset kind is captured by value, so the answer runs the reset that was asked about.
    askYesNo(title, message, text("YES", "Yes"), [self, reset] {
        if (!self) {
            return;
        }
        switch (reset) {
            case Reset::Sync:
                self->resetSync();
                break;
            case Reset::Timestamps:
                self->resetTimestamps();
                break;
            case Reset::ReadConfirmations:
                self->resetReadConfirmations();
                break;
        }
    });
}

void SettingDetailViewController::coverWindow(bool withProgress) {
    // Only one window overlay exists at a time: a new one replaces the old.
    removeWindowOverlay();
    QWidget* window = this->window();
    if (!window) {
        // Falls back to the view's top-level widget when the controller reports no window.
        window = view()->window();
    }
    LoadView* overlay = LoadView::coverWhole(window);
    m_windowOverlay = overlay;
    if (withProgress) {
        auto* progress = new ui::ProgressView(overlay);
        progress->setProgressTintColor(Theme::activeTheme().highlightColor());
        new OverlayFollower(overlay, progress, kDetailProgressOffset, kDetailProgressSize);
        progress->show();
        m_resetProgress = progress;
    } else {
        auto* stage = new ui::Label(overlay);
        QFont font = QGuiApplication::font();
        // The stage line is 17 pixels high and may shrink down to 60 % of that to fit its
        // 480-pixel width.
        font.setPixelSize(17);
        stage->setFont(font);
        // The overlay is black at 60 % over any theme: white reads on it.
        stage->setTextColor(Qt::white);
        stage->setAlignment(Qt::AlignCenter);
        stage->setAdjustsFontSizeToFitWidth(true);
        stage->setMinimumScaleFactor(0.6);
        new OverlayFollower(overlay, stage, kDetailProgressOffset, QSize(480, kDetailStageLabelHeight));
        stage->show();
        m_stageLabel = stage;
    }
    overlay->show();
    // Raised so that it lies above everything else on the window.
    overlay->raise();
}

void SettingDetailViewController::removeWindowOverlay() {
    if (m_windowOverlay) {
        m_windowOverlay->hide();
        // deleteLater keeps the overlay and its children alive until the event loop runs. The
        // pointers are cleared right away, so that later stages and progress calls no longer reach
        // the dying widgets.
        m_windowOverlay->deleteLater();
    }
    // Calling this again, or with no overlay up, only clears the pointers, so running `finished`
    // twice is harmless.
    m_windowOverlay = nullptr;
    m_resetProgress = nullptr;
    m_stageLabel = nullptr;
}

void SettingDetailViewController::resetSync() {
    // The sync is stopped before the overlay goes up, so no running sync works alongside the
    // reset.
    syncManager().stop();
    coverWindow(true);
    QPointer<SettingDetailViewController> self(this);
    // The manager is copied into a shared_ptr, which keeps an injected manager alive for the
    // duration of this call.
    std::shared_ptr<SyncManager> manager = m_syncManager ? m_syncManager : SyncManager::sharedInstance();
    const auto finished = [self] {
        if (self) {
            self->removeWindowOverlay();
        }
    };
    // The deletions run on a worker; their progress comes back queued and moves the bar. The overlay goes at the
    // last step, and in any case when the reset is over, so that a reset that ends early never leaves the window
    // covered.
    manager->resetDataWithProgressBlock(
        [self, finished](double progress) {
            if (self && self->m_resetProgress) {
                self->m_resetProgress->setProgress(progress);
            }
            // A progress of 1.0 or more removes the overlay even before the completion arrives.
            if (progress >= 1.0) {
                finished();
            }
        },
        finished);
}

void SettingDetailViewController::resetTimestamps() {
    syncManager().stop();
    coverWindow(true);
    QPointer<SettingDetailViewController> self(this);
    std::shared_ptr<SyncManager> manager = m_syncManager ? m_syncManager : SyncManager::sharedInstance();
    // The timestamp reset runs on a later turn of the main queue, after this call returns; the
    // overlay is removed on a turn queued after the reset.
    dispatch::mainQueue().async([self, manager] {
        manager->resetDataTimestamps();
        dispatch::mainQueue().async([self] {
            if (self) {
                self->removeWindowOverlay();
            }
        });
    });
}

void SettingDetailViewController::resetReadConfirmations() {
    // Like the other resets, a yes ends a running sync first.
    syncManager().stop();
    // Without a current user only the sync stop happens and there is nothing to reset.
    User* user = AccountManager::currentUser();
    if (!user) {
        return;
    }
    for (File* file : user->files()) {
        file->resetReadConfirmation();
    }
    // All files are saved together in one save; a failure is only logged and the user is not told.
    if (const std::optional<Error> error = store::records::defaultContext().save()) {
        LOG_ERROR(error->logText());
    }
}

// ---- Logout ----

ui::BarButtonItem* SettingDetailViewController::makeLogoutItem(ui::ViewController* screen) {
    auto* item = new ui::BarButtonItem(text("LOGOUT", "Logout"), screen);
    item->setStyle(ui::BarButtonStyle::Done);
    // The item is the screen's child, but its alert can outlive the screen, so the owner is
    // checked again when the answer comes.
    QPointer<ui::ViewController> owner(screen);
    item->setAction([owner] {
        auto alert =
            ui::AlertController::create(text("LOGOUT", "Logout"), text("LOGOUT_MSG", "Do you really want to logout?"));
        alert->addButton(text("NO", "No"), ui::AlertButtonStyle::Cancel);
        const int yes = alert->addButton(text("YES", "Yes"));
        alert->setCompletion([owner, yes](int index, const QStringList&) {
            if (index != yes || !owner) {
                return;
            }
            // The tab bar and the window are read from the owner before `LoginManager::logout`
            // runs; the tab bar is held as a QPointer and checked again after the logout.
            QPointer<ui::TabBarController> tabs(owner->tabBarController());
            ui::Window* window = owner->window();
            LoginManager::logout();
            // The tab bar outlives the login; the next login starts on its first tab.
            if (tabs) {
                tabs->setSelectedIndex(0);
            }
            AppDelegate::showLoginScreenIn(window);
        });
        alert->show();
    });
    return item;
}
