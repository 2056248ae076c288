#pragma once

#include "app/shell/common/WeakDelegate.h"
#include "platform/store/ObjectID.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <optional>
#include <vector>

class CategoryViewController;
class FileCategory;

namespace ui {
class BarButtonItem;
class Label;
}  // namespace ui

// Told which category the user chose in the browser.
class CategoryViewControllerDelegate {
public:
    virtual ~CategoryViewControllerDelegate() = default;
    // `shouldDismiss`: the choice is final for this tap (close what shows the previous one); `fetchRemote`: load
    // the category's documents from the server. Both are false when returning to a level re-selects its category.
    virtual void categoryViewController(CategoryViewController* sender, FileCategory* category, bool shouldDismiss,
                                        bool fetchRemote) = 0;
};

// One level of the server's category tree of the current content locale: the root categories, or the children of
// one category. Choosing a category with children pushes the next level onto the same navigation stack; every
// choice is handed to the delegate, which the deeper levels share.
//
// The list is rebuilt from the store each time the screen is about to show, after every reload from the server
// (pull to refresh, language switch) and after every category import that reaches the main context while the list
// is loaded. Main thread only.
class CategoryViewController final : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate {
    Q_OBJECT

public:
    // `category` is the level's parent; nullptr makes the root level.
    explicit CategoryViewController(FileCategory* category = nullptr, QObject* parent = nullptr);
    ~CategoryViewController() override;

    CategoryViewControllerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(CategoryViewControllerDelegate* delegate) { m_delegate.set(delegate); }

    // The parent of this level (nullptr at the root), and the category chosen last on this level.
    FileCategory* currentCategory() const;
    FileCategory* lastSelectedCategory() const;
    // The rows, in order.
    std::vector<FileCategory*> categories() const;
    ui::TableView* tableView();
    // The sentence shown when the level has no categories.
    ui::Label* emptyLabel();

    // Runs on "LanguageSwitchEvent": back to the root, which reloads from the server.
    void switchUILanguage();
    // Closes the browser when it was presented.
    void hideModalView();
    // Loads the category list from the server, then rebuilds the rows.
    void reloadFromServer();

    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    int heightForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void willDisplayCell(ui::TableView& table, ui::TableViewCell* cell, const ui::IndexPath& indexPath) override;
    void didSelectRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    // Rebuilds the rows from the store and reloads the table.
    void loadCategories();
    // Rebuilds the rows on the next turn of the event loop.
    void scheduleReload();
    // The empty level's sentence shows only while no reload runs.
    void updateEmptyState();
    void endRefreshing();
    void applyTitle();
    void layoutScreen();
    FileCategory* categoryAt(int row) const;

    std::optional<store::ObjectID> m_category;
    std::optional<store::ObjectID> m_lastSelected;
    std::optional<ui::IndexPath> m_lastSelectedRow;
    std::vector<store::ObjectID> m_rows;
    bool m_languageWasSwitched = false;
    bool m_reloadScheduled = false;
    WeakDelegate<CategoryViewControllerDelegate> m_delegate;
    QPointer<ui::TableView> m_table;
    QPointer<ui::Label> m_empty;
    QPointer<ui::BarButtonItem> m_dismissItem;
};
