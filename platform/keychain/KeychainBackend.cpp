#include "platform/keychain/KeychainBackend.h"

#include <utility>

namespace keychain {

UnavailableBackend::UnavailableBackend(Error reason) : m_reason(std::move(reason)) {}

ReadResult UnavailableBackend::read(const ItemKey&) {
    return {std::nullopt, m_reason};
}

std::optional<Error> UnavailableBackend::write(const ItemKey&, const QByteArray&) {
    return m_reason;
}

std::optional<Error> UnavailableBackend::remove(const ItemKey&) {
    return m_reason;
}

}  // namespace keychain
