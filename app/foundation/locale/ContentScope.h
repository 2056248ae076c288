#pragma once

#include <cstdint>

// Whose content the server's lists are asked for: the current user in the current content locale. A list answer
// belongs to the scope its request went out in. Once the user picks another locale, an answer still on its way
// speaks of the old one; written under the new one it would replace the new locale's categories or highlights,
// unlink (and with that delete) its documents, and store the old locale's stamps as the new one's. So a switch
// moves the scope on, and an answer asked in an earlier scope is dropped rather than imported.
//
// Class-level operations on an atomic count: any thread may ask; the scope moves on on the main thread.
class ContentScope {
public:
    ContentScope() = delete;

    // How many times the scope moved on in this run. A request notes the count as it goes out.
    static std::uint64_t generation();
    static bool changedSince(std::uint64_t generation) { return ContentScope::generation() != generation; }

    // The scope is about to change. Called before the new locale becomes current, so that whoever reads the current
    // locale and then finds the count unchanged has read the scope its request was asked in.
    static void moveOn();
};
