#include "platform/store/FetchedResultsController.h"

#include "platform/core/Dispatch.h"
#include "platform/store/PredicateNode.h"
#include "platform/store/Store.h"

#include <QPointer>

#include <algorithm>
#include <functional>

namespace store {

namespace {

// Positions (in `values`) of a longest strictly increasing subsequence.
std::vector<size_t> longestIncreasing(const std::vector<int>& values) {
    std::vector<size_t> tails;
    std::vector<long> previous(values.size(), -1);
    for (size_t i = 0; i < values.size(); ++i) {
        auto it = std::lower_bound(tails.begin(), tails.end(), values[i],
                                   [&values](size_t index, int value) { return values[index] < value; });
        if (it != tails.begin()) {
            previous[i] = long(*(it - 1));
        }
        if (it == tails.end()) {
            tails.push_back(i);
        } else {
            *it = i;
        }
    }
    std::vector<size_t> sequence;
    for (long i = tails.empty() ? -1 : long(tails.back()); i >= 0; i = previous[size_t(i)]) {
        sequence.push_back(size_t(i));
    }
    std::reverse(sequence.begin(), sequence.end());
    return sequence;
}

// Where each record of a list stands, found by halving a copy ordered by address: a list of tens of thousands of
// records is indexed without a node per record.
class Positions {
public:
    explicit Positions(const std::vector<ManagedObject*>& objects) {
        m_entries.reserve(objects.size());
        for (size_t i = 0; i < objects.size(); ++i) {
            m_entries.push_back({objects[i], int(i)});
        }
        std::sort(m_entries.begin(), m_entries.end(),
                  [](const Entry& a, const Entry& b) { return std::less<const ManagedObject*>()(a.object, b.object); });
    }
    // -1 when `object` is not in the list.
    int find(const ManagedObject* object) const {
        const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), object, [](const Entry& a, auto* b) {
            return std::less<const ManagedObject*>()(a.object, b);
        });
        return it != m_entries.end() && it->object == object ? it->position : -1;
    }

private:
    struct Entry {
        const ManagedObject* object;
        int position;
    };
    std::vector<Entry> m_entries;
};

}  // namespace

FetchedResultsController::FetchedResultsController(Context& context, FetchRequest request, QString sectionKeyPath,
                                                   QObject* parent)
    : QObject(parent), m_context(context), m_request(std::move(request)), m_sectionKeyPath(std::move(sectionKeyPath)) {
    Q_ASSERT(context.isMainContext());
    const Model& model = context.store().model();
    m_entity = model.entityIndex(m_request.entityName);
    Q_ASSERT(m_entity >= 0);
    // A change can move a record in or out of the list through the record itself or through a record
    // one relation away (its file, its categories); those entities are watched, and every entity the list reads.
    m_relevantEntities.insert(m_entity);
    for (const Relation& relation : model.entity(m_entity).relations) {
        m_relevantEntities.insert(relation.destinationEntity);
    }
    if (m_request.predicate) {
        noteReads(m_request.predicate->node(), m_entity, true);
    }
    for (const SortDescriptor& sort : m_request.sortDescriptors) {
        noteReads(m_entity, sort.keyPath, true);
    }
    if (!m_sectionKeyPath.isEmpty()) {
        noteReads(m_entity, m_sectionKeyPath, true);
    }
    m_relevantEntities.insert(m_pathEntities.begin(), m_pathEntities.end());
    connect(&m_context, &Context::objectsDidChange, this, &FetchedResultsController::contextChanged);
}

FetchedResultsController::~FetchedResultsController() = default;

int FetchedResultsController::noteReads(int entity, const QString& keyPath, bool ownRecords) {
    const Model& model = m_context.store().model();
    const std::optional<KeyPath> path = model.resolveKeyPath(entity, keyPath);
    if (!path) {
        return -1;
    }
    int reached = -1;
    for (size_t i = 0; i < path->steps.size(); ++i) {
        const KeyPathStep& step = path->steps[i];
        if (i > 0 || !ownRecords) {
            m_pathEntities.insert(step.entity);
        }
        if (step.relation >= 0) {
            reached = model.entity(step.entity).relations[size_t(step.relation)].destinationEntity;
        }
    }
    return reached;
}

void FetchedResultsController::noteReads(const Predicate::Node& node, int entity, bool ownRecords) {
    using Kind = Predicate::Node::Kind;
    switch (node.kind) {
        case Kind::Constant:
        case Kind::SelfIn:
            return;
        case Kind::Compare:
        case Kind::In:
        case Kind::Contains:
        case Kind::Count:
        case Kind::TextContains:
            noteReads(entity, node.keyPath, ownRecords);
            return;
        case Kind::Any: {
            // The condition reads the members, records of another entity than the ones listed.
            const int members = noteReads(entity, node.keyPath, ownRecords);
            if (members >= 0) {
                for (const auto& child : node.children) {
                    noteReads(*child, members, false);
                }
            }
            return;
        }
        case Kind::And:
        case Kind::Or:
        case Kind::Not:
            for (const auto& child : node.children) {
                noteReads(*child, entity, ownRecords);
            }
            return;
    }
}

std::optional<Error> FetchedResultsController::performFetch() {
    Error error;
    error.code = 0;
    m_objects = m_context.execute(m_request, &error);
    if (error.code != 0) {
        return error;
    }
    m_sections = sectionsFor(m_objects);
    m_updatedSinceRefresh.clear();
    m_candidates.clear();
    m_gone.clear();
    m_needsFullFetch = false;
    m_fetched = true;
    return std::nullopt;
}

ManagedObject* FetchedResultsController::objectAt(const IndexPath& indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= int(m_sections.size())) {
        return nullptr;
    }
    const SectionInfo& section = m_sections[size_t(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= section.count) {
        return nullptr;
    }
    return m_objects[size_t(section.offset + indexPath.row)];
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(const ManagedObject* object) const {
    auto it = std::find(m_objects.begin(), m_objects.end(), object);
    if (it == m_objects.end()) {
        return std::nullopt;
    }
    const int flat = int(it - m_objects.begin());
    for (size_t s = 0; s < m_sections.size(); ++s) {
        if (flat < m_sections[s].offset + m_sections[s].count) {
            return IndexPath{int(s), flat - m_sections[s].offset};
        }
    }
    return std::nullopt;
}

std::vector<ManagedObject*> FetchedResultsController::updatedList(
    std::vector<std::pair<ObjectID, ManagedObject*>>& looked) {
    const std::set<ObjectID> candidates = std::move(m_candidates);
    const std::set<ObjectID> gone = std::move(m_gone);
    m_candidates.clear();
    m_gone.clear();
    if (m_needsFullFetch) {
        m_needsFullFetch = false;
        return m_context.execute(m_request);
    }
    // A context holds one object per record, so a changed record that is still there is found in the list by its
    // address: the list is not read record by record, which for thousands of records scattered in memory costs more
    // than the rest of a refresh. A record gone from the context may be listed by an object of its own; only then is
    // every listed record asked for its identity.
    bool byAddress = gone.empty();
    for (const ObjectID& id : candidates) {
        if (gone.count(id)) {
            continue;
        }
        ManagedObject* object = m_context.existingObject(id);
        byAddress = byAddress && object;
        if (object) {
            looked.emplace_back(id, object);
        }
    }
    std::vector<ManagedObject*> objects = m_objects;
    if (byAddress) {
        std::vector<const ManagedObject*> changed;
        changed.reserve(looked.size());
        for (const auto& entry : looked) {
            changed.push_back(entry.second);
        }
        std::sort(changed.begin(), changed.end(), std::less<const ManagedObject*>());
        std::erase_if(objects, [&changed](ManagedObject* object) {
            return std::binary_search(changed.begin(), changed.end(), object, std::less<const ManagedObject*>());
        });
    } else {
        std::erase_if(objects,
                      [&candidates](ManagedObject* object) { return candidates.count(object->objectID()) > 0; });
    }
    const auto before = [this](ManagedObject* a, ManagedObject* b) {
        return compareBySortDescriptors(*a, *b, m_request.sortDescriptors) < 0;
    };
    for (const auto& [id, object] : looked) {
        if (m_request.predicate && !m_request.predicate->evaluate(*object)) {
            continue;
        }
        objects.insert(std::upper_bound(objects.begin(), objects.end(), object, before), object);
    }
    return objects;
}

std::vector<FetchedResultsController::SectionInfo> FetchedResultsController::sectionsFor(
    const std::vector<ManagedObject*>& objects) const {
    std::vector<SectionInfo> sections;
    if (m_sectionKeyPath.isEmpty()) {
        sections.push_back({QString(), 0, int(objects.size())});
        return sections;
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        const QString name = objects[i]->valueForKeyPath(m_sectionKeyPath).toString();
        if (sections.empty() || sections.back().name != name) {
            sections.push_back({name, int(i), 0});
        }
        ++sections.back().count;
    }
    return sections;
}

void FetchedResultsController::contextChanged(const ChangeSet& changes) {
    if (!m_fetched) {
        return;
    }
    const bool relevant = std::any_of(m_relevantEntities.begin(), m_relevantEntities.end(),
                                      [&changes](int entity) { return changes.touches(entity); });
    if (!relevant) {
        return;
    }
    // The list is placed again in memory from the records the change names, unless the change may have moved
    // records it does not name; then only a fetch can tell. A change of links names the records at both ends, and a
    // deletion names every record whose links it changed (the delete rules cascade to those records or let go of
    // them, and either reports them). But a changed or new record of an entity that the list reads through a
    // relation (a document's folder, the notes of a document) names only itself, not the listed records that read
    // it; and a limited list cannot know which records come up from behind its end.
    bool fetch = m_request.fetchLimit > 0;
    for (const ChangeSet::Update& update : changes.updated) {
        if (update.id.entity == m_entity) {
            // Only a record whose values changed is reported as updated: one whose links alone changed (a save
            // that links a document again to what it was linked to) shows nothing new.
            if (!update.changedSlots.empty()) {
                m_updatedSinceRefresh.insert(update.id);
            }
            m_candidates.insert(update.id);
        }
        fetch = fetch || m_pathEntities.count(update.id.entity) > 0;
    }
    for (const ObjectID& id : changes.inserted) {
        if (id.entity == m_entity) {
            m_candidates.insert(id);
        }
        fetch = fetch || m_pathEntities.count(id.entity) > 0;
    }
    for (const ObjectID& id : changes.deleted) {
        if (id.entity == m_entity) {
            m_candidates.insert(id);
            m_gone.insert(id);
        }
    }
    if (fetch) {
        m_needsFullFetch = true;
    }
    if (m_refreshScheduled) {
        return;
    }
    m_refreshScheduled = true;
    QPointer<FetchedResultsController> guard(this);
    dispatch::mainQueue().async([guard] {
        if (guard) {
            guard->m_refreshScheduled = false;
            guard->refresh();
        }
    });
}

void FetchedResultsController::emitUpdates(const std::set<ObjectID>& updated,
                                           const std::vector<std::pair<ObjectID, ManagedObject*>>& looked) {
    if (updated.empty()) {
        return;
    }
    std::vector<const ManagedObject*> shown;
    for (const ObjectID& id : updated) {
        const auto found =
            std::find_if(looked.begin(), looked.end(), [&id](const auto& entry) { return entry.first == id; });
        if (found == looked.end()) {
            shown.clear();
            break;
        }
        shown.push_back(found->second);
    }
    const bool byAddress = !shown.empty();
    std::sort(shown.begin(), shown.end(), std::less<const ManagedObject*>());
    const auto indexPathAt = [this](size_t flat) {
        for (size_t s = 0; s < m_sections.size(); ++s) {
            if (int(flat) < m_sections[s].offset + m_sections[s].count) {
                return IndexPath{int(s), int(flat) - m_sections[s].offset};
            }
        }
        return IndexPath{};
    };
    std::vector<std::pair<ManagedObject*, IndexPath>> changes;
    for (size_t i = 0; i < m_objects.size(); ++i) {
        ManagedObject* object = m_objects[i];
        if (byAddress ? std::binary_search(shown.begin(), shown.end(), object, std::less<const ManagedObject*>())
                      : updated.count(object->objectID()) > 0) {
            changes.emplace_back(object, indexPathAt(i));
        }
    }
    if (changes.empty()) {
        return;
    }
    QPointer<FetchedResultsController> guard(this);
    Q_EMIT willChangeContent();
    for (const auto& [object, at] : changes) {
        if (!guard) {
            return;
        }
        Q_EMIT objectChanged(object, at, ChangeType::Update, at);
    }
    if (guard) {
        Q_EMIT didChangeContent();
    }
}

void FetchedResultsController::refresh() {
    const std::vector<ManagedObject*> oldObjects = m_objects;
    const std::vector<SectionInfo> oldSections = m_sections;
    const std::set<ObjectID> updated = std::move(m_updatedSinceRefresh);
    m_updatedSinceRefresh.clear();

    std::vector<std::pair<ObjectID, ManagedObject*>> looked;
    std::vector<ManagedObject*> newObjects = updatedList(looked);
    std::vector<SectionInfo> newSections = sectionsFor(newObjects);

    // Most changes leave every record where it was (a document marked read): then the only news is which listed
    // records show other values, and the list of thousands is compared by address instead of being indexed twice.
    const bool samePlaces = newObjects == oldObjects &&
                            std::equal(oldSections.begin(), oldSections.end(), newSections.begin(), newSections.end(),
                                       [](const SectionInfo& a, const SectionInfo& b) {
                                           return a.name == b.name && a.offset == b.offset && a.count == b.count;
                                       });
    if (samePlaces) {
        m_objects = std::move(newObjects);
        m_sections = std::move(newSections);
        emitUpdates(updated, looked);
        return;
    }

    auto indexPathIn = [](const std::vector<SectionInfo>& sections, int flat) {
        for (size_t s = 0; s < sections.size(); ++s) {
            if (flat < sections[s].offset + sections[s].count) {
                return IndexPath{int(s), flat - sections[s].offset};
            }
        }
        return IndexPath{};
    };
    const Positions oldPosition(oldObjects);
    const Positions newPosition(newObjects);

    struct ObjectChange {
        ManagedObject* object;
        IndexPath from;
        ChangeType type;
        IndexPath to;
    };
    std::vector<ObjectChange> objectChanges;
    for (size_t i = 0; i < oldObjects.size(); ++i) {
        if (newPosition.find(oldObjects[i]) < 0) {
            objectChanges.push_back({oldObjects[i], indexPathIn(oldSections, int(i)), ChangeType::Delete, {}});
        }
    }
    // Records that stayed: those off the longest run that kept its order moved, the rest stood still.
    std::vector<ManagedObject*> kept;
    std::vector<int> keptOldPositions;
    std::vector<int> keptNewPositions;
    for (size_t i = 0; i < newObjects.size(); ++i) {
        const int old = oldPosition.find(newObjects[i]);
        if (old >= 0) {
            kept.push_back(newObjects[i]);
            keptOldPositions.push_back(old);
            keptNewPositions.push_back(int(i));
        }
    }
    std::vector<bool> stays(kept.size(), false);
    for (size_t index : longestIncreasing(keptOldPositions)) {
        stays[index] = true;
    }
    for (size_t k = 0; k < kept.size(); ++k) {
        ManagedObject* object = kept[k];
        const IndexPath from = indexPathIn(oldSections, keptOldPositions[k]);
        const IndexPath to = indexPathIn(newSections, keptNewPositions[k]);
        const bool sameSection = oldSections[size_t(from.section)].name == newSections[size_t(to.section)].name;
        if (!stays[k] || !sameSection) {
            objectChanges.push_back({object, from, ChangeType::Move, to});
        } else if (updated.count(object->objectID())) {
            objectChanges.push_back({object, from, ChangeType::Update, to});
        }
    }
    for (size_t i = 0; i < newObjects.size(); ++i) {
        if (oldPosition.find(newObjects[i]) < 0) {
            objectChanges.push_back({newObjects[i], {}, ChangeType::Insert, indexPathIn(newSections, int(i))});
        }
    }

    std::vector<std::pair<int, ChangeType>> sectionChanges;
    if (!m_sectionKeyPath.isEmpty()) {
        auto hasName = [](const std::vector<SectionInfo>& sections, const QString& name) {
            return std::any_of(sections.begin(), sections.end(),
                               [&name](const SectionInfo& s) { return s.name == name; });
        };
        for (size_t s = 0; s < oldSections.size(); ++s) {
            if (!hasName(newSections, oldSections[s].name)) {
                sectionChanges.push_back({int(s), ChangeType::Delete});
            }
        }
        for (size_t s = 0; s < newSections.size(); ++s) {
            if (!hasName(oldSections, newSections[s].name)) {
                sectionChanges.push_back({int(s), ChangeType::Insert});
            }
        }
    }

    m_objects = std::move(newObjects);
    m_sections = std::move(newSections);
    if (objectChanges.empty() && sectionChanges.empty()) {
        return;
    }
    QPointer<FetchedResultsController> guard(this);
    Q_EMIT willChangeContent();
    for (const auto& [index, type] : sectionChanges) {
        if (!guard) {
            return;
        }
        Q_EMIT sectionChanged(index, type);
    }
    for (const ObjectChange& change : objectChanges) {
        if (!guard) {
            return;
        }
        Q_EMIT objectChanged(change.object, change.from, change.type, change.to);
    }
    if (guard) {
        Q_EMIT didChangeContent();
    }
}

}  // namespace store
