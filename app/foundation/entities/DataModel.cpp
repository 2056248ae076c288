/*
 * Assembles the app's single store model from the entity lists of two modules. salesModel() and
 * contentModel() each build a fresh Model from the entity classes' descriptions. appModel() merges
 * them once, stamps the layout version and checks the result with finish(), then hands out that
 * same instance for the rest of the process.
 */
#include "app/foundation/entities/DataModel.h"

#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/Bookmark.h"
#include "app/foundation/entities/Businesscard.h"
#include "app/foundation/entities/CategorySorting.h"
#include "app/foundation/entities/Contact.h"
#include "app/foundation/entities/Contact_Product.h"
#include "app/foundation/entities/CustomerLocation.h"
#include "app/foundation/entities/CustomerLocationGroup.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileSorting.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Imprint.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/Photo.h"
#include "app/foundation/entities/Product.h"
#include "app/foundation/entities/QRCode.h"
#include "app/foundation/entities/Representation.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/ShareLink.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/entities/User.h"

#include <QtGlobal>

#include <optional>

namespace {

// The layout version kept in the store file. Raise it with every change of the model: opening an older file
// then adds what is missing.
//   2: ShareLink.reminderDue, the due time of a link's reminder, so that it is set again after a restart.
constexpr int kModelVersion = 2;

}  // namespace

// Builds new descriptions on each call; only appModel() keeps a finished copy.
store::Model salesModel() {
    store::Model model;
    model.addEntity(Contact::entityDescription());
    model.addEntity(Contact_Product::entityDescription());
    model.addEntity(Photo::entityDescription());
    model.addEntity(Businesscard::entityDescription());
    model.addEntity(Product::entityDescription());
    model.addEntity(Representation::entityDescription());
    return model;
}

// Inserting an entity ahead of others shifts the indexes of the ones after it, and object ids
// follow those indexes. Appending keeps the existing indexes as they are. Any change here also
// calls for a higher kModelVersion.
store::Model contentModel() {
    store::Model model;
    model.addEntity(File::entityDescription());
    model.addEntity(FileCategory::entityDescription());
    model.addEntity(FileState::entityDescription());
    model.addEntity(FileSorting::entityDescription());
    model.addEntity(CategorySorting::entityDescription());
    model.addEntity(Locale::entityDescription());
    model.addEntity(User::entityDescription());
    model.addEntity(Resource::entityDescription());
    model.addEntity(Thumbnail::entityDescription());
    model.addEntity(ShareFile::entityDescription());
    model.addEntity(ShareLink::entityDescription());
    model.addEntity(FavoriteFolder::entityDescription());
    model.addEntity(FavoriteFolderRelation::entityDescription());
    model.addEntity(Bookmark::entityDescription());
    model.addEntity(Beacon::entityDescription());
    model.addEntity(CustomerLocation::entityDescription());
    model.addEntity(CustomerLocationGroup::entityDescription());
    model.addEntity(QRCode::entityDescription());
    model.addEntity(Imprint::entityDescription());
    return model;
}

const store::Model& appModel() {
    // This is a function-local static, so C++ runs the lambda once, on the first call, and makes
    // concurrent first callers wait for it to finish. Every caller therefore gets the same
    // finished model.
    static const store::Model model = [] {
        store::Model merged = salesModel();
        merged.merge(contentModel());
        // Set before finish(), so the finished model carries the version that an older store file
        // is measured against.
        merged.setVersion(kModelVersion);
        // finish() returns text only when the merged model is inconsistent; an empty result means
        // the model is ready.
        if (const std::optional<QString> problem = merged.finish()) {
            // qFatal ends the process, so the app never runs on an inconsistent model.
            qFatal("Inconsistent data model: %s", qPrintable(*problem));
        }
        return merged;
    }();
    return model;
}
