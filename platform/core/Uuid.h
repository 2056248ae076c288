#pragma once

#include <QString>

namespace core {

class Uuid {
public:
    // A new random (version 4) UUID as 36 upper-case characters without braces,
    // e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    static QString create();
};

}  // namespace core
