#pragma once

#include "app/shell/common/WeakDelegate.h"
#include "platform/store/ObjectID.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class FavoriteFolder;
class FavoriteFolderViewController;
class QLineEdit;

namespace ui {
class AlertController;
class BarButtonItem;
}  // namespace ui

// Told which folder the user chose in the folder list.
class FavoriteFolderViewControllerDelegate {
public:
    virtual ~FavoriteFolderViewControllerDelegate() = default;
    // `folder` nullptr: all favourites ("Show all").
    virtual void favoriteFolderViewController(FavoriteFolderViewController* sender, FavoriteFolder* folder,
                                              bool shouldDismiss) = 0;
};

// The current user's favourite folders of the current content locale: a "Show all" row, then one row per folder.
// It creates, renames and deletes folders and hands the chosen folder to its delegate (the favourites shelf).
//
// Every change is made in the store first, marked for the favourite sync (not synced, or soft-deleted), and then
// sent to the server at once; when that request fails the record stays marked and the next favourite sync sends
// it. The list is rebuilt after each change and on "FavoriteSyncCompletedEvent" while the screen shows.
// Main thread only.
class FavoriteFolderViewController final : public ui::ViewController,
                                           public ui::TableViewDataSource,
                                           public ui::TableViewDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 51;
    // Tags of the alerts the screen shows.
    static constexpr int kRemoveAlertTag = 1;
    static constexpr int kNewFolderAlertTag = 2;
    static constexpr int kRenameAlertTag = 3;
    // Positions of the swipe buttons of a folder row, as swipeButtonTouched numbers them.
    static constexpr int kDeleteButtonIndex = 0;
    static constexpr int kRenameButtonIndex = 1;

    explicit FavoriteFolderViewController(QObject* parent = nullptr);
    ~FavoriteFolderViewController() override;

    FavoriteFolderViewControllerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(FavoriteFolderViewControllerDelegate* delegate) { m_delegate.set(delegate); }
    ui::TableView* tableView();
    // The folders of the rows 1, 2, ...
    std::vector<FavoriteFolder*> folders() const;
    // The "+" item of the navigation bar.
    ui::BarButtonItem* newFolderItem();

    // Trimmed of white space and line breaks; an empty name shows a warning and changes nothing.
    void addFavoriteFolderWithTitle(const QString& title);
    void renameFavoriteFolder(FavoriteFolder* folder, const QString& title);
    // Soft-deletes the folder and its relations at once; the folder goes from the store when the server has
    // confirmed the deletion, else with a later favourite sync.
    void removeFavoriteFolder(FavoriteFolder* folder);
    // Runs the favourite sync with the refresh control spinning.
    void refreshFolders();
    // Rebuilds the rows from the store.
    void refreshTableView();
    // Asks for the name of a new folder.
    void newFolderButtonTouched();
    // Closes the list on phones, where it is presented.
    void closeFolderViewButtonTouched();
    // A quick-creation field: its text becomes a new folder, and it is emptied.
    void addFolderTextFieldDidFinishEditing(QLineEdit* textField);
    // A swipe button of the row `row` (1 and up) was tapped: kDeleteButtonIndex asks before removing the folder,
    // kRenameButtonIndex asks for the new name.
    void swipeButtonTouched(int row, int buttonIndex);

    // The folder whose row shows at `globalPos` while the list is on screen; nullptr elsewhere (also over
    // "Show all").
    FavoriteFolder* folderAtGlobalPoint(const QPoint& globalPos) const;

    // The alert the screen shows now (name, removal question or warning), if any.
    std::shared_ptr<ui::AlertController> currentAlert() const;

    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    int heightForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void willDisplayCell(ui::TableView& table, ui::TableViewCell* cell, const ui::IndexPath& indexPath) override;
    void didSelectRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    QList<ui::SwipeAction> trailingSwipeActionsForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    FavoriteFolder* folderAt(int row) const;
    // Shows the name alert (new folder or rename) or the removal question.
    void showAlert(int tag, const QString& prefilled = QString());
    void alertDismissed(int tag, int buttonIndex, const QStringList& texts);
    // The trimmed name, or nullopt after warning that it is empty.
    std::optional<QString> checkedName(const QString& title);
    void beginRefreshing();
    void endRefreshing();

    std::vector<store::ObjectID> m_folders;
    std::optional<int> m_editRow;
    WeakDelegate<FavoriteFolderViewControllerDelegate> m_delegate;
    QPointer<ui::TableView> m_table;
    QPointer<ui::BarButtonItem> m_newFolderItem;
    std::weak_ptr<ui::AlertController> m_alert;
    bool m_observing = false;
};
