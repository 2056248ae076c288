#pragma once

#include "platform/core/Error.h"
#include "platform/log/Log.h"
#include "platform/store/Context.h"
#include "platform/store/ManagedObject.h"

#include <QVariant>

#include <optional>

// Small steps the importers and the content requests share.
namespace backendrecords {

// Saves the context; a failure is logged and answered false, so the caller can stop where it is.
inline bool saveLogged(store::Context& context) {
    if (const std::optional<Error> error = context.save()) {
        LOG_ERROR(error->logText());
        return false;
    }
    return true;
}

}  // namespace backendrecords
