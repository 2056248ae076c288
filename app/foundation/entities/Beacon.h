#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QString>

#include <optional>
#include <vector>

class File;

// A radio beacon whose presence selects documents.
class Beacon final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kCmsID, kUuid, kMajor, kMinor, kName };
    enum Relation { kFiles };

    static QString entityName();
    // Its factory makes Beacon objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    QString description() const override;

    std::optional<qint64> cmsID() const;
    void setCmsID(std::optional<qint64> value);

    // The proximity UUID in its canonical text form.
    QString uuid() const;
    void setUuid(const QString& value);

    std::optional<qint64> major() const;
    void setMajor(std::optional<qint64> value);
    std::optional<qint64> minor() const;
    void setMinor(std::optional<qint64> value);
    QString name() const;
    void setName(const QString& value);

    std::vector<File*> files() const;
    void addFilesObject(File* value);
    void removeFilesObject(File* value);

    // Record operations (BeaconLookup.cpp). A missing context means the main context.

    // The beacon `id` of the context, created there when missing, given the other values. Not saved: the
    // importer saves. nullptr without an id.
    static Beacon* createBeaconWithID(std::optional<qint64> id, const QString& uuid, std::optional<qint64> major,
                                      std::optional<qint64> minor, const QString& name,
                                      store::Context* context = nullptr);
    // The stored beacon that best matches a ranged one, in the main context: same uuid, major and minor; else
    // same uuid and major; else same uuid; else nullptr.
    static Beacon* bestMatchingBeaconWithUUID(const QString& uuid, std::optional<qint64> major,
                                              std::optional<qint64> minor);
};
