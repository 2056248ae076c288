/*
 * Implements the in-memory keychain: every call first takes the one mutex, and each operation
 * answers the set failure before touching anything, otherwise working on a map keyed by the
 * (service, key) pair; the counters grow only when a write or removal succeeds.
 */
#include "platform/keychain/InMemoryBackend.h"

#include <QMutexLocker>

namespace keychain {

ReadResult InMemoryBackend::read(const ItemKey& item) {
    QMutexLocker lock(&m_mutex);
    if (m_failure) {
        return {std::nullopt, m_failure};
    }
    auto found = m_items.find({item.service, item.key});
    if (found == m_items.end()) {
        return {};
    }
    return {found->second, std::nullopt};
}

std::optional<Error> InMemoryBackend::write(const ItemKey& item, const QByteArray& secret) {
    QMutexLocker lock(&m_mutex);
    if (m_failure) {
        return m_failure;
    }
    // Replacing an existing secret still counts as a write, so writing the same value twice leaves
    // writeCount at 2.
    m_items[{item.service, item.key}] = secret;
    ++m_writes;
    return std::nullopt;
}

std::optional<Error> InMemoryBackend::remove(const ItemKey& item) {
    QMutexLocker lock(&m_mutex);
    if (m_failure) {
        return m_failure;
    }
    // Erasing a pair that is not kept changes nothing yet still counts as a removal.
    m_items.erase({item.service, item.key});
    ++m_removals;
    return std::nullopt;
}

void InMemoryBackend::setFailure(std::optional<Error> failure) {
    QMutexLocker lock(&m_mutex);
    m_failure = std::move(failure);
}

int InMemoryBackend::itemCount() const {
    QMutexLocker lock(&m_mutex);
    return int(m_items.size());
}

int InMemoryBackend::writeCount() const {
    QMutexLocker lock(&m_mutex);
    return m_writes;
}

int InMemoryBackend::removeCount() const {
    QMutexLocker lock(&m_mutex);
    return m_removals;
}

}  // namespace keychain
