#pragma once

#include "platform/store/FetchedResultsController.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <memory>
#include <vector>

// A collection view controller whose items are the results of a fetched-results list of the object store. It
// keeps the rows the view shows and, at the end of each change set of the list, brings them and the view to the
// list's new results in place: deleted and inserted items, items that changed place and items whose record
// changed are applied as one batch update of the view, so the untouched cells stay as they are (no reload of the
// whole view for a single change). A move the user already made in the view (a drag) is taken into the shown rows
// at once with moveObjectInPlace, and the change set that follows it finds nothing left to move.
//
// Subclasses give the cells (cellForItemAt) and the list (setFetchedResultsController).
class CoreDataCollectionViewController : public ui::ViewController,
                                         public ui::CollectionViewDataSource,
                                         public ui::CollectionViewDelegate {
    Q_OBJECT

public:
    // One change as the list reported it: object changes record the index paths, section changes the section.
    struct Change {
        store::FetchedResultsController::ChangeType type = store::FetchedResultsController::ChangeType::Update;
        store::IndexPath indexPath;
        store::IndexPath newIndexPath;
        int section = -1;
    };

    // Takes ownership of `layout`.
    explicit CoreDataCollectionViewController(ui::CollectionViewLayout* layout, QObject* parent = nullptr);
    ~CoreDataCollectionViewController() override;

    // The collection view (the controller's view, made on first use).
    ui::CollectionView* collectionView();

    store::FetchedResultsController* fetchedResultsController() const { return m_controller.get(); }
    // Replaces the list (the old one is no longer followed and is deleted), fetches it and reloads the view. A
    // fetch that fails is logged and shows an empty view; the next list set tries again.
    void setFetchedResultsController(std::unique_ptr<store::FetchedResultsController> controller);

    // The record shown at `indexPath`; null outside the shown rows.
    store::ManagedObject* objectAtIndexPath(const ui::IndexPath& indexPath) const;
    template <typename T>
    T* objectAt(const ui::IndexPath& indexPath) const {
        return static_cast<T*>(objectAtIndexPath(indexPath));
    }
    // The shown records of `section` in their shown order.
    std::vector<store::ManagedObject*> objectsInSection(int section) const;
    // The view already moved an item (a drag of the reorder layout): the shown rows follow at once, before the
    // records are renumbered, so the view and its data source agree while the drag goes on.
    void moveObjectInPlace(const ui::IndexPath& from, const ui::IndexPath& to);
    // Between these two the user is rearranging the view (a drag under way): change sets of the list only update
    // the records' cells and leave the order and the rows to the user; the end brings the view to the list's
    // results, in place, when they differ then. Nested calls count.
    void beginUserDrivenChange();
    void endUserDrivenChange();

    // Cells also show the record that each row's to-one relation `relation` leads to (a file state's file): a
    // saved or local change of such a record in the main context reconfigures the visible cells that show it, in
    // place. -1 (the default): cells show their own record only.
    void setDisplayedRelation(int relation) { m_displayedRelation = relation; }

    // The changes of the change set under way; empty outside one.
    const std::vector<Change>& objectChanges() const { return m_objectChanges; }
    const std::vector<Change>& sectionChanges() const { return m_sectionChanges; }

    int numberOfSections(ui::CollectionView& view) override;
    int numberOfItemsInSection(ui::CollectionView& view, int section) override;

    void viewWillTransitionToSize(const QSize& size, ui::TransitionCoordinator& coordinator) override;

protected:
    void loadView() override;

private:
    void objectChanged(store::ManagedObject* object, store::IndexPath indexPath,
                       store::FetchedResultsController::ChangeType type, store::IndexPath newIndexPath);
    void contentChanged();
    // Brings the shown rows and the view to the list's results; `touched` are records whose cells need configuring.
    void applyResults(const std::vector<store::ManagedObject*>& touched);
    void relatedRecordsChanged(const store::ChangeSet& changes);
    void takeShownRowsFromController();

    ui::CollectionViewLayout* m_layout;
    QPointer<ui::CollectionView> m_collectionView;
    std::unique_ptr<store::FetchedResultsController> m_controller;
    std::vector<std::vector<store::ManagedObject*>> m_shown;
    std::vector<Change> m_objectChanges;
    std::vector<Change> m_sectionChanges;
    std::vector<store::ManagedObject*> m_updated;
    int m_displayedRelation = -1;
    int m_userDriven = 0;
    bool m_resultsPending = false;
    QPointer<store::Context> m_observedContext;
};
