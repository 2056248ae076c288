#pragma once

#include "platform/ui/Label.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QList>
#include <QPointer>

#include <memory>

class LinkBasketViewCell;
class ShareLink;

namespace store {
class FetchedResultsController;
}

// The sent links: the links the current user sent in the current content locale that the server has registered,
// newest first, each with its document, recipients, sending time and whether the recipient has opened it. Showing
// the screen and pulling the list down ask the server for the read states. Swiping a row deletes the link for good
// (the server is not told) together with its reminder, pending or shown.
class ShareReadConfirmationViewController final : public ui::ViewController,
                                                  public ui::TableViewDataSource,
                                                  public ui::TableViewDelegate {
    Q_OBJECT

public:
    explicit ShareReadConfirmationViewController(QObject* parent = nullptr);
    ~ShareReadConfirmationViewController() override;

    ui::TableView* tableView();
    ui::RefreshControl* refreshControl() const { return m_refresh; }
    ui::Label* emptyLabel() const { return m_emptyLabel; }
    // The listed links, in row order.
    QList<ShareLink*> shareLinks() const;
    LinkBasketViewCell* cellForShareLink(const ShareLink* link);

    // Refreshes the read states from the server (when it can be reached) and builds the list; the spinner turns
    // until then, and stops at once when the server is not to be used.
    void _reloadData();
    // Deletes the link of `row` and withdraws its reminders.
    void deleteLinkAt(int row);

    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    QList<ui::SwipeAction> trailingSwipeActionsForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    void setupFetchedResultsController();
    void contentChanged();
    void layoutScreen();
    ShareLink* linkAt(int row) const;

    std::unique_ptr<store::FetchedResultsController> m_list;
    QPointer<ui::TableView> m_table;
    QPointer<ui::RefreshControl> m_refresh;
    QPointer<ui::Label> m_emptyLabel;
};
