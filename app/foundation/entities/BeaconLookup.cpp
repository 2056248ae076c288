/*
 * Finds or creates beacon records by the server's id, and picks the stored beacon that best fits a
 * sighted uuid, major and minor. createBeaconWithID works in the given context and leaves saving
 * to its caller, while bestMatchingBeaconWithUUID only reads.
 */
#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/RecordLookup.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

Beacon* Beacon::createBeaconWithID(std::optional<qint64> id, const QString& uuid, std::optional<qint64> major,
                                   std::optional<qint64> minor, const QString& name, store::Context* context) {
    if (!id) {
        LOG_WARN(QStringLiteral("Cannot get beacon without id."));
        return nullptr;
    }
    // Searched in the context the importer saves: a record found in another context would take the new values
    // there, where nobody saves them.
    store::Context& target = store::records::orDefault(context);
    Beacon* beacon = target.fetchFirst<Beacon>(fetchRequest().where(store::Predicate::equal("cmsID", *id)));
    if (!beacon) {
        beacon = target.insert<Beacon>();
        beacon->setCmsID(id);
    }
    // Every call overwrites these four values, for a found beacon as for a new one, so the stored
    // values become exactly the ones passed in.
    beacon->setUuid(uuid);
    beacon->setMajor(major);
    beacon->setMinor(minor);
    beacon->setName(name);
    return beacon;
}

Beacon* Beacon::bestMatchingBeaconWithUUID(const QString& uuid, std::optional<qint64> major,
                                           std::optional<qint64> minor) {
    const store::Predicate sameUuid = store::Predicate::equal("uuid", uuid);
    const store::Predicate sameMajor = sameUuid && store::Predicate::equal("major", lookup::numberValue(major));
    const store::Predicate sameMinor = sameMajor && store::Predicate::equal("minor", lookup::numberValue(minor));
    // The predicates are tried from most to least specific. A stored beacon U/1/5 seen as U/1/7
    // misses the first predicate, is matched by the second and is returned.
    for (const store::Predicate& candidate : {sameMinor, sameMajor, sameUuid}) {
        if (Beacon* beacon = store::records::findFirst<Beacon>(candidate)) {
            return beacon;
        }
    }
    return nullptr;
}
