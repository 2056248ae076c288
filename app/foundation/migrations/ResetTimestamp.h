#pragma once

#include <QString>

// Forgets every sync timestamp once, so that the next sync fetches every list in full.
class ResetTimestamp {
public:
    static QString doneFlag();  // "RESET_TIMESTAMPS_v2.6.8"

    ResetTimestamp() = delete;

    static bool resetTimestamps();
};
