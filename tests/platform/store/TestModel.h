#pragma once

#include "platform/store/ManagedObject.h"
#include "platform/store/Schema.h"
#include "platform/store/Store.h"

#include <QTemporaryDir>

#include <memory>

namespace storetest {

// A small model with every kind of relation the store supports:
//   Doc.folder <-> Folder.docs        to-one / to-many
//   Doc.tags <-> Tag.docs             many-to-many
//   Doc.cover <-> Cover.doc           one-to-one
//   Doc.notes <-> Note.doc            to-many (cascade) / to-one
//   Folder.children <-> Folder.parents  many-to-many on one entity
struct Doc : store::ManagedObject {
    enum Attribute { kCmsID, kTitle, kFavorite, kPublished, kPages, kSize };
    enum Relation { kFolder, kTags, kCover, kNotes };
    int deletionHookRuns = 0;
    void prepareForDeletion() override { ++deletionHookRuns; }
};

// `version` 1 lacks Doc.size, so a store written with it tests migration.
store::Model testModel(int version = 2);

struct StoreFixture {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("Database.sqlite")); }
    std::unique_ptr<store::Store> open(int version = 2) const;
};

}  // namespace storetest
