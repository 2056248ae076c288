#include "app/shell/library/CoreDataCollectionViewController.h"

#include "platform/log/Log.h"
#include "platform/store/ChangeSet.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <QHash>

#include <algorithm>
#include <set>

using ChangeType = store::FetchedResultsController::ChangeType;

namespace {

// Positions (into `sequence`) of one longest strictly increasing subsequence: the kept items that keep their
// relative order, so that only the others need to move.
std::vector<int> longestIncreasingRun(const std::vector<int>& sequence) {
    std::vector<int> tails;  // positions of the smallest tail of each run length
    std::vector<int> previous(sequence.size(), -1);
    for (int i = 0; i < int(sequence.size()); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), sequence[i],
                                         [&](int position, int value) { return sequence[position] < value; });
        if (at != tails.begin())
            previous[i] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<int> run;
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[i])
        run.push_back(i);
    std::reverse(run.begin(), run.end());
    return run;
}

}  // namespace

CoreDataCollectionViewController::CoreDataCollectionViewController(ui::CollectionViewLayout* layout, QObject* parent)
    : ui::ViewController(parent), m_layout(layout) {
    // Owned here until the collection view takes it over.
    if (m_layout)
        m_layout->setParent(this);
}

CoreDataCollectionViewController::~CoreDataCollectionViewController() {
    // The view (and its data source pointer to this controller) goes with ViewController; the list must stop
    // reporting first.
    if (m_controller)
        m_controller->disconnect(this);
}

void CoreDataCollectionViewController::loadView() {
    auto* view = new ui::CollectionView(m_layout);
    view->setDataSource(this);
    view->setDelegate(this);
    m_collectionView = view;
    setView(view);
}

ui::CollectionView* CoreDataCollectionViewController::collectionView() {
    loadViewIfNeeded();
    return m_collectionView;
}

void CoreDataCollectionViewController::setFetchedResultsController(
    std::unique_ptr<store::FetchedResultsController> controller) {
    if (m_controller)
        m_controller->disconnect(this);
    m_controller = std::move(controller);
    // The lists of the screens run on the main context; it exists once a store is open, which a list needs too.
    if (m_controller && store::Store::defaultStore() &&
        m_observedContext != &store::Store::defaultStore()->mainContext()) {
        if (m_observedContext)
            m_observedContext->disconnect(this);
        m_observedContext = &store::Store::defaultStore()->mainContext();
        connect(m_observedContext, &store::Context::objectsDidChange, this,
                &CoreDataCollectionViewController::relatedRecordsChanged);
    }
    m_objectChanges.clear();
    m_sectionChanges.clear();
    m_updated.clear();
    m_resultsPending = false;  // the new list is shown as it is
    if (m_controller) {
        using FRC = store::FetchedResultsController;
        connect(m_controller.get(), &FRC::willChangeContent, this, [this] {
            m_objectChanges.clear();
            m_sectionChanges.clear();
            m_updated.clear();
        });
        connect(m_controller.get(), &FRC::sectionChanged, this, [this](int section, FRC::ChangeType type) {
            Change change;
            change.type = type;
            change.section = type == ChangeType::Insert || type == ChangeType::Delete ? section : -1;
            m_sectionChanges.push_back(change);
        });
        connect(m_controller.get(), &FRC::objectChanged, this, &CoreDataCollectionViewController::objectChanged);
        connect(m_controller.get(), &FRC::didChangeContent, this, &CoreDataCollectionViewController::contentChanged);
        if (const std::optional<Error> error = m_controller->performFetch()) {
            // An unreadable list shows as empty rather than ending the app; the shelf sets a new list with its
            // next content update.
            LOG_ERROR(QStringLiteral("Unresolved error %1").arg(error->logText()));
            m_controller->disconnect(this);
            m_controller.reset();
        }
    }
    // A new list that shows (mostly) what the view shows already is applied like a change set: the rows that stay
    // keep their cells, so a content update that changes nothing configures no cell again (and does not restart
    // the work those cells started, such as cover downloads).
    if (m_collectionView && m_controller && m_controller->sections().size() == m_shown.size() && !m_shown.empty()) {
        applyResults({});
        return;
    }
    takeShownRowsFromController();
    if (m_collectionView)
        m_collectionView->reloadData();
}

void CoreDataCollectionViewController::takeShownRowsFromController() {
    m_shown.clear();
    if (!m_controller)
        return;
    const std::vector<store::ManagedObject*>& objects = m_controller->fetchedObjects();
    for (const store::FetchedResultsController::SectionInfo& info : m_controller->sections())
        m_shown.emplace_back(objects.begin() + info.offset, objects.begin() + info.offset + info.count);
}

store::ManagedObject* CoreDataCollectionViewController::objectAtIndexPath(const ui::IndexPath& indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= int(m_shown.size()))
        return nullptr;
    const std::vector<store::ManagedObject*>& rows = m_shown[indexPath.section];
    return indexPath.item >= 0 && indexPath.item < int(rows.size()) ? rows[indexPath.item] : nullptr;
}

std::vector<store::ManagedObject*> CoreDataCollectionViewController::objectsInSection(int section) const {
    return section >= 0 && section < int(m_shown.size()) ? m_shown[section] : std::vector<store::ManagedObject*>{};
}

void CoreDataCollectionViewController::moveObjectInPlace(const ui::IndexPath& from, const ui::IndexPath& to) {
    if (from == to || !objectAtIndexPath(from))
        return;
    std::vector<store::ManagedObject*>& source = m_shown[from.section];
    store::ManagedObject* object = source[from.item];
    source.erase(source.begin() + from.item);
    if (to.section < 0 || to.section >= int(m_shown.size()))
        return;
    std::vector<store::ManagedObject*>& target = m_shown[to.section];
    target.insert(target.begin() + std::clamp(to.item, 0, int(target.size())), object);
}

int CoreDataCollectionViewController::numberOfSections(ui::CollectionView&) {
    return int(m_shown.size());
}

int CoreDataCollectionViewController::numberOfItemsInSection(ui::CollectionView&, int section) {
    return section >= 0 && section < int(m_shown.size()) ? int(m_shown[section].size()) : 0;
}

void CoreDataCollectionViewController::objectChanged(store::ManagedObject* object, store::IndexPath indexPath,
                                                     ChangeType type, store::IndexPath newIndexPath) {
    Change change;
    change.type = type;
    change.indexPath = indexPath;
    change.newIndexPath = newIndexPath;
    m_objectChanges.push_back(change);
    if (type == ChangeType::Update || type == ChangeType::Insert)
        m_updated.push_back(object);
}

void CoreDataCollectionViewController::contentChanged() {
    const bool sectionsChanged = !m_sectionChanges.empty();
    m_objectChanges.clear();
    m_sectionChanges.clear();
    const std::vector<store::ManagedObject*> touched = std::exchange(m_updated, {});
    if (!m_controller)
        return;
    if (sectionsChanged) {
        // Sections come and go only on grouped lists, which the shelves do not use: those are simply shown anew.
        takeShownRowsFromController();
        if (m_collectionView)
            m_collectionView->reloadData();
        return;
    }
    if (m_userDriven > 0) {
        m_resultsPending = true;
        QList<ui::IndexPath> reloaded;
        for (store::ManagedObject* object : touched)
            for (int s = 0; s < int(m_shown.size()); ++s)
                if (const auto at = std::find(m_shown[s].begin(), m_shown[s].end(), object); at != m_shown[s].end())
                    reloaded.append(ui::IndexPath{s, int(at - m_shown[s].begin())});
        if (m_collectionView && !reloaded.isEmpty())
            m_collectionView->reloadItems(reloaded);
        return;
    }
    applyResults(touched);
}

void CoreDataCollectionViewController::beginUserDrivenChange() {
    ++m_userDriven;
}

void CoreDataCollectionViewController::endUserDrivenChange() {
    if (m_userDriven == 0 || --m_userDriven > 0 || !std::exchange(m_resultsPending, false))
        return;
    if (m_controller)
        applyResults({});
}

void CoreDataCollectionViewController::applyResults(const std::vector<store::ManagedObject*>& touched) {
    const std::vector<store::FetchedResultsController::SectionInfo>& sections = m_controller->sections();
    if (sections.size() != m_shown.size()) {
        takeShownRowsFromController();
        if (m_collectionView)
            m_collectionView->reloadData();
        return;
    }
    const std::set<store::ManagedObject*> touchedSet(touched.begin(), touched.end());
    const std::vector<store::ManagedObject*>& objects = m_controller->fetchedObjects();

    QList<ui::IndexPath> deleted, inserted, reloaded;
    for (int s = 0; s < int(sections.size()); ++s) {
        const auto& info = sections[s];
        std::vector<store::ManagedObject*> newRows(objects.begin() + info.offset,
                                                   objects.begin() + info.offset + info.count);
        const std::vector<store::ManagedObject*>& oldRows = m_shown[s];
        QHash<const store::ManagedObject*, int> newIndex;
        for (int i = 0; i < int(newRows.size()); ++i)
            newIndex.insert(newRows[i], i);

        // Rows that stay, in their old order, with where they go; the longest run that keeps its order stays put
        // and every other one moves (a deletion at its old place and an insertion at its new one).
        std::vector<int> keptOld, keptNew;
        std::vector<bool> placedInNew(newRows.size(), false);
        for (int i = 0; i < int(oldRows.size()); ++i) {
            const auto found = newIndex.constFind(oldRows[i]);
            if (found == newIndex.constEnd()) {
                deleted.append(ui::IndexPath{s, i});
                continue;
            }
            keptOld.push_back(i);
            keptNew.push_back(found.value());
        }
        std::vector<bool> stays(keptOld.size(), false);
        for (int position : longestIncreasingRun(keptNew))
            stays[position] = true;
        for (std::size_t k = 0; k < keptOld.size(); ++k) {
            if (stays[k]) {
                placedInNew[keptNew[k]] = true;
                if (touchedSet.contains(oldRows[keptOld[k]]))
                    reloaded.append(ui::IndexPath{s, keptOld[k]});
            } else {
                deleted.append(ui::IndexPath{s, keptOld[k]});
            }
        }
        for (int i = 0; i < int(newRows.size()); ++i)
            if (!placedInNew[i])
                inserted.append(ui::IndexPath{s, i});
        m_shown[s] = std::move(newRows);
    }
    if (!m_collectionView || (deleted.isEmpty() && inserted.isEmpty() && reloaded.isEmpty()))
        return;
    m_collectionView->performBatchUpdates([&] {
        m_collectionView->deleteItems(deleted);
        m_collectionView->reloadItems(reloaded);
        m_collectionView->insertItems(inserted);
    });
}

void CoreDataCollectionViewController::relatedRecordsChanged(const store::ChangeSet& changes) {
    if (m_displayedRelation < 0 || !m_collectionView || changes.updated.empty())
        return;
    // Records whose links alone changed show nothing new: their cells stay as they are.
    std::set<store::ObjectID> changed;
    for (const store::ChangeSet::Update& update : changes.updated)
        if (!update.changedSlots.empty())
            changed.insert(update.id);
    if (changed.empty())
        return;
    // Only cells on screen matter: the others are configured afresh when they come into view.
    QList<ui::IndexPath> reloaded;
    for (const ui::IndexPath& indexPath : m_collectionView->indexPathsForVisibleItems()) {
        store::ManagedObject* row = objectAtIndexPath(indexPath);
        if (!row || row->isDeleted())
            continue;
        store::ManagedObject* related = row->toOne(m_displayedRelation);
        if (related && changed.contains(related->objectID()))
            reloaded.append(indexPath);
    }
    if (!reloaded.isEmpty())
        m_collectionView->reloadItems(reloaded);
}

void CoreDataCollectionViewController::viewWillTransitionToSize(const QSize& size,
                                                                ui::TransitionCoordinator& coordinator) {
    ui::ViewController::viewWillTransitionToSize(size, coordinator);
    if (m_collectionView && m_collectionView->collectionViewLayout())
        m_collectionView->collectionViewLayout()->invalidateLayout();
}
