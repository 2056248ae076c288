#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/settings/TimestampManager.h"
#include "platform/log/Log.h"

#include <QString>

#include <atomic>

namespace {

// The REST client's manager lives as long as the process, so a plain pointer is enough.
std::atomic<TimestampManager*> gTimestampManager{nullptr};

}  // namespace

void FileCategory::setTimestampManager(TimestampManager* manager) {
    gTimestampManager.store(manager);
}

void FileCategory::prepareForDeletion() {
    if (const std::optional<qint64> id = cmsID()) {
        if (TimestampManager* timestamps = gTimestampManager.load()) {
            timestamps->deleteTimestampForCategoryWithID(QString::number(*id));
        } else {
            LOG_WARN(
                QStringLiteral("The file-list timestamp of category %1 stays: no timestamp manager is wired").arg(*id));
        }
    }
    // A category goes when the server's tree no longer has it; its documents that no other category holds leave
    // the device for every user.
    for (File* file : files()) {
        file->deleteIfUnlisted(this, File::DrawingsGo::OfAllUsers);
    }
}
