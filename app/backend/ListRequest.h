#pragma once

#include <cstdint>

// What a list answer was asked for. Whether it is the complete list (whose absences mean removals) or a list of
// changes follows from the stamp its request sent, not from the stamp stored when the answer arrives: by then the
// user may have switched the locale, whose stamps are others, or the stamps may have been reset. An import that
// finds the content scope (ContentScope) moved on since the request went out writes nothing and fails.
struct ListRequest {
    // The request sent no stamp.
    bool completeList = true;
    // ContentScope::generation() when the request went out.
    std::uint64_t scope = 0;
};
