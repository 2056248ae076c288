#pragma once

#include "platform/core/Error.h"
#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"

#include <QObject>

#include <optional>
#include <set>
#include <vector>

namespace store {

struct IndexPath {
    int section = 0;
    int row = 0;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

// A live, sectioned result list over the main context for list and grid screens. After
// performFetch() it follows the context: when a save, merge or local edit touches its entities it
// fetches again (once per event-loop turn, however many changes came) and reports the difference as
// section and row changes between willChangeContent() and didChangeContent(). A list that is
// destroyed sends nothing more.
class FetchedResultsController final : public QObject {
    Q_OBJECT

public:
    enum class ChangeType { Insert, Delete, Move, Update };
    Q_ENUM(ChangeType)

    struct SectionInfo {
        QString name;
        int offset = 0;
        int count = 0;
    };

    // `sectionKeyPath` groups consecutive results with the same value (the sort should start with it).
    FetchedResultsController(Context& context, FetchRequest request, QString sectionKeyPath = {},
                             QObject* parent = nullptr);
    ~FetchedResultsController() override;

    std::optional<Error> performFetch();

    const FetchRequest& fetchRequest() const { return m_request; }
    const std::vector<ManagedObject*>& fetchedObjects() const { return m_objects; }
    const std::vector<SectionInfo>& sections() const { return m_sections; }
    ManagedObject* objectAt(const IndexPath& indexPath) const;
    std::optional<IndexPath> indexPathForObject(const ManagedObject* object) const;

Q_SIGNALS:
    void willChangeContent();
    void sectionChanged(int sectionIndex, store::FetchedResultsController::ChangeType type);
    // Insert: `newIndexPath`; Delete and Update: `indexPath`; Move: both.
    void objectChanged(store::ManagedObject* object, store::IndexPath indexPath,
                       store::FetchedResultsController::ChangeType type, store::IndexPath newIndexPath);
    void didChangeContent();

private:
    void contextChanged(const ChangeSet& changes);
    void refresh();
    // The list after the changes since the last refresh. `looked`: the objects of the changed records it looked up,
    // by record; empty after a full fetch.
    std::vector<ManagedObject*> updatedList(std::vector<std::pair<ObjectID, ManagedObject*>>& looked);
    // Reports the listed records among `updated` as updated in place, for a refresh that moved nothing.
    void emitUpdates(const std::set<ObjectID>& updated, const std::vector<std::pair<ObjectID, ManagedObject*>>& looked);
    std::vector<SectionInfo> sectionsFor(const std::vector<ManagedObject*>& objects) const;
    void noteReads(const Predicate::Node& node, int entity, bool ownRecords);
    int noteReads(int entity, const QString& keyPath, bool ownRecords);

    Context& m_context;
    FetchRequest m_request;
    QString m_sectionKeyPath;
    int m_entity = -1;
    std::set<int> m_relevantEntities;
    // Entities whose records the predicate, the sort or the sections read through a relation (a record's file, the
    // members of its folder relations): a change of such a record can move list records the change does not name.
    std::set<int> m_pathEntities;
    std::vector<ManagedObject*> m_objects;
    std::vector<SectionInfo> m_sections;
    std::set<ObjectID> m_updatedSinceRefresh;
    // Records of the list's own entity that changed since the last refresh; unless a change may have moved others
    // too, only these are matched and placed again, in memory, instead of fetching the whole list.
    std::set<ObjectID> m_candidates;
    // Those of them that a save deleted: they leave the list without being looked up.
    std::set<ObjectID> m_gone;
    bool m_needsFullFetch = false;
    bool m_fetched = false;
    bool m_refreshScheduled = false;
};

}  // namespace store

Q_DECLARE_METATYPE(store::IndexPath)
