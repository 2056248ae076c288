#pragma once

#include "app/shell/common/WeakDelegate.h"
#include "platform/store/ObjectID.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <optional>
#include <vector>

class FavoriteFolder;
class FileState;

// Told which folder row of the popover the user tapped.
class FavFolderPopoverViewControllerDelegate {
public:
    virtual ~FavFolderPopoverViewControllerDelegate() = default;
    virtual void favFolderPopoverDidSelectFavFolder(FavoriteFolder* folder) = 0;
};

// Chooses the favourite folders of one document: one row per folder, checked when the document lies in it, and,
// while it lies in none, a "Without folder" row checked when it is a favourite at all. A tap puts the document in or
// takes it out through the shared favourite toggle (FavoriteToggle), which saves the change and sends it to the
// server at once; a request that fails leaves the change for the next favourite sync.
//
// The presenter sets the file state and presents it: in a popover on tablets, modally with a Done button on phones.
// Main thread only.
class FavFolderPopoverViewController final : public ui::ViewController,
                                             public ui::TableViewDataSource,
                                             public ui::TableViewDelegate {
    Q_OBJECT

public:
    static constexpr int kPreferredWidth = 300;

    explicit FavFolderPopoverViewController(QObject* parent = nullptr);
    ~FavFolderPopoverViewController() override;

    FileState* fileState() const;
    void setFileState(FileState* state);
    FavFolderPopoverViewControllerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(FavFolderPopoverViewControllerDelegate* delegate) { m_delegate.set(delegate); }
    ui::TableView* tableView();

    // Rebuilds the rows from the store and sets the preferred content size to fit them.
    void reloadDataSource();
    void doneButtonTouched();
    // Whether row 0 is "Without folder" (the document lies in no folder).
    bool showsWithoutFolderRow() const;
    std::vector<FavoriteFolder*> folders() const;

    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didSelectRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    // The folder of `row`; nullptr for the "Without folder" row.
    FavoriteFolder* folderAt(int row) const;

    std::optional<store::ObjectID> m_state;
    std::vector<store::ObjectID> m_folders;
    bool m_withoutFolderRow = true;
    WeakDelegate<FavFolderPopoverViewControllerDelegate> m_delegate;
    QPointer<ui::TableView> m_table;
};
