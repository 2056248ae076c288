#pragma once

#include "platform/keychain/KeychainBackend.h"

#include <QMutex>

#include <map>
#include <utility>

namespace keychain {

// Keeps the items in this process only: nothing reaches the disk or another process. Tests use it, and the app
// keeps its login in it for one run on a desktop where no Secret Service answers. A test can make every operation
// fail, to play a locked or missing keychain.
class InMemoryBackend final : public KeychainBackend {
public:
    ReadResult read(const ItemKey& item) override;
    std::optional<Error> write(const ItemKey& item, const QByteArray& secret) override;
    std::optional<Error> remove(const ItemKey& item) override;

    // While set, every operation answers this error and changes nothing.
    void setFailure(std::optional<Error> failure);

    // How many items are kept, and how many writes and removals succeeded so far (to check that an
    // unchanged value is not written again).
    int itemCount() const;
    int writeCount() const;
    int removeCount() const;

private:
    mutable QMutex m_mutex;
    std::map<std::pair<QString, QString>, QByteArray> m_items;
    std::optional<Error> m_failure;
    int m_writes = 0;
    int m_removals = 0;
};

}  // namespace keychain
