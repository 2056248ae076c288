#include "platform/store/FetchedResultsController.h"

#include "platform/core/Dispatch.h"
#include "platform/store/Store.h"

#include <QPointer>

#include <algorithm>
#include <unordered_map>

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

}  // namespace

FetchedResultsController::FetchedResultsController(Context& context, FetchRequest request, QString sectionKeyPath,
                                                   QObject* parent)
    : QObject(parent), m_context(context), m_request(std::move(request)), m_sectionKeyPath(std::move(sectionKeyPath)) {
    Q_ASSERT(context.isMainContext());
    const Model& model = context.store().model();
    m_entity = model.entityIndex(m_request.entityName);
    Q_ASSERT(m_entity >= 0);
    // A change can move a record in or out of the list through the record itself or through a record
    // one relation away (its file, its categories); those entities are watched.
    m_relevantEntities.insert(m_entity);
    for (const Relation& relation : model.entity(m_entity).relations) {
        m_relevantEntities.insert(relation.destinationEntity);
    }
    for (const SortDescriptor& sort : m_request.sortDescriptors) {
        if (auto path = model.resolveKeyPath(m_entity, sort.keyPath)) {
            for (const KeyPathStep& step : path->steps) {
                m_relevantEntities.insert(step.entity);
            }
        }
    }
    connect(&m_context, &Context::objectsDidChange, this, &FetchedResultsController::contextChanged);
}

FetchedResultsController::~FetchedResultsController() = default;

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

std::vector<ManagedObject*> FetchedResultsController::updatedList() {
    const std::set<ObjectID> candidates = std::move(m_candidates);
    m_candidates.clear();
    if (m_needsFullFetch) {
        m_needsFullFetch = false;
        return m_context.execute(m_request);
    }
    std::vector<ManagedObject*> objects = m_objects;
    std::erase_if(objects, [&candidates](ManagedObject* object) { return candidates.count(object->objectID()) > 0; });
    const auto before = [this](ManagedObject* a, ManagedObject* b) {
        return compareBySortDescriptors(*a, *b, m_request.sortDescriptors) < 0;
    };
    for (const ObjectID& id : candidates) {
        ManagedObject* object = m_context.existingObject(id);
        if (!object || (m_request.predicate && !m_request.predicate->evaluate(*object))) {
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
    for (const ChangeSet::Update& update : changes.updated) {
        if (update.id.entity == m_entity) {
            // Only a record whose values changed is reported as updated: one whose links alone changed (a save
            // that links a document again to what it was linked to) shows nothing new.
            if (!update.changedSlots.empty()) {
                m_updatedSinceRefresh.insert(update.id);
            }
            m_candidates.insert(update.id);
        }
    }
    // Changes of other entities (a record's file, its categories) can move records in ways only a
    // fetch can tell.
    const bool onlyOwnEntity = changes.entities.size() == 1 && *changes.entities.begin() == m_entity;
    if (!onlyOwnEntity || m_request.fetchLimit > 0) {
        m_needsFullFetch = true;
    }
    for (const auto* ids : {&changes.inserted, &changes.deleted}) {
        for (const ObjectID& id : *ids) {
            if (id.entity == m_entity) {
                m_candidates.insert(id);
            }
        }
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

void FetchedResultsController::refresh() {
    const std::vector<ManagedObject*> oldObjects = m_objects;
    const std::vector<SectionInfo> oldSections = m_sections;
    const std::set<ObjectID> updated = std::move(m_updatedSinceRefresh);
    m_updatedSinceRefresh.clear();

    std::vector<ManagedObject*> newObjects = updatedList();
    std::vector<SectionInfo> newSections = sectionsFor(newObjects);

    auto indexPathIn = [](const std::vector<SectionInfo>& sections, int flat) {
        for (size_t s = 0; s < sections.size(); ++s) {
            if (flat < sections[s].offset + sections[s].count) {
                return IndexPath{int(s), flat - sections[s].offset};
            }
        }
        return IndexPath{};
    };
    std::unordered_map<const ManagedObject*, int> oldPosition;
    for (size_t i = 0; i < oldObjects.size(); ++i) {
        oldPosition.emplace(oldObjects[i], int(i));
    }
    std::unordered_map<const ManagedObject*, int> newPosition;
    for (size_t i = 0; i < newObjects.size(); ++i) {
        newPosition.emplace(newObjects[i], int(i));
    }

    struct ObjectChange {
        ManagedObject* object;
        IndexPath from;
        ChangeType type;
        IndexPath to;
    };
    std::vector<ObjectChange> objectChanges;
    for (size_t i = 0; i < oldObjects.size(); ++i) {
        if (!newPosition.count(oldObjects[i])) {
            objectChanges.push_back({oldObjects[i], indexPathIn(oldSections, int(i)), ChangeType::Delete, {}});
        }
    }
    // Records that stayed: those off the longest run that kept its order moved, the rest stood still.
    std::vector<ManagedObject*> kept;
    std::vector<int> keptOldPositions;
    for (ManagedObject* object : newObjects) {
        auto it = oldPosition.find(object);
        if (it != oldPosition.end()) {
            kept.push_back(object);
            keptOldPositions.push_back(it->second);
        }
    }
    std::vector<bool> stays(kept.size(), false);
    for (size_t index : longestIncreasing(keptOldPositions)) {
        stays[index] = true;
    }
    for (size_t k = 0; k < kept.size(); ++k) {
        ManagedObject* object = kept[k];
        const IndexPath from = indexPathIn(oldSections, oldPosition[object]);
        const IndexPath to = indexPathIn(newSections, newPosition[object]);
        const bool sameSection = oldSections[size_t(from.section)].name == newSections[size_t(to.section)].name;
        if (!stays[k] || !sameSection) {
            objectChanges.push_back({object, from, ChangeType::Move, to});
        } else if (updated.count(object->objectID())) {
            objectChanges.push_back({object, from, ChangeType::Update, to});
        }
    }
    for (size_t i = 0; i < newObjects.size(); ++i) {
        if (!oldPosition.count(newObjects[i])) {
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
