#pragma once

#include "platform/store/ObjectID.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QList>
#include <QPointer>

#include <memory>

class LinkBasketViewCell;
class ShareFile;

namespace store {
class FetchedResultsController;
}

// The link basket: the current user's items of the current content locale, newest first. The user selects items,
// removes them, sends all or the selected ones in one mail, renames items in place, opens an item in the document
// viewer, hands its file to another program, and reaches the list of sent links.
//
// Selected items go to the mail in the order the user selected them. The list follows the store, and a switch of
// the content locale builds it again for the new locale.
class LinkBasketViewController final : public ui::ViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate {
    Q_OBJECT

public:
    explicit LinkBasketViewController(QObject* parent = nullptr);
    ~LinkBasketViewController() override;

    ui::TableView* tableView();
    // The listed items, in row order.
    QList<ShareFile*> shareFiles() const;
    // The selected items, in the order they were selected.
    QList<ShareFile*> selectedShareFiles() const;
    // The visible row of `item`, or null.
    LinkBasketViewCell* cellForShareFile(const ShareFile* item);
    ui::Label* emptyLabel() const { return m_emptyLabel; }

    bool isEditing() const { return m_editing; }
    ui::BarButtonItem* selectItem() const { return m_selectItem; }
    ui::BarButtonItem* actionItem() const { return m_actionItem; }
    ui::BarButtonItem* linkItem() const { return m_linkItem; }

    // The left button: enters or leaves select mode.
    void _editButtonTouched();
    // The action sheet: on the selected items when there are some, else on all.
    void _actionButtonTouched();
    // Pushes the sent links.
    void _linkButtonTouched();
    void _deleteSelectedShareFiles();
    // Opens `item` in the document viewer over the tab bar.
    void openShareFile(ShareFile* item);
    void switchUILanguage();
    // How many times the list was built (tests see the rebuild after a locale switch).
    int listBuilds() const { return m_listBuilds; }

    // Data source and delegate.
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didSelectRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didDeselectRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    QList<ui::SwipeAction> trailingSwipeActionsForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    void setupNavigationBar();
    void setupFetchedResultsController();
    void contentChanged();
    void reapplySelection();
    void updateEmptyState();
    void layoutScreen();
    void presentActionSheet(bool selected);
    void askToDelete(bool selected);
    ShareFile* itemAt(int row) const;

    std::unique_ptr<store::FetchedResultsController> m_list;
    QPointer<ui::TableView> m_table;
    QPointer<ui::Label> m_emptyLabel;
    QPointer<ui::BarButtonItem> m_selectItem;
    QPointer<ui::BarButtonItem> m_actionItem;
    QPointer<ui::BarButtonItem> m_linkItem;
    QList<store::ObjectID> m_selection;
    bool m_editing = false;
    int m_listBuilds = 0;
};
