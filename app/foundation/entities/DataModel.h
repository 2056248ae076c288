#pragma once

#include "platform/store/Schema.h"

// The lead-capture entities.
store::Model salesModel();
// The content entities: documents, categories, locales, users and everything the user adds to them.
store::Model contentModel();

// Both models merged, the sales module first, finished once and shared for the life of the process. Entity indexes,
// and with them object ids, follow the order of the merge.
const store::Model& appModel();
