/*
 * Implements the two reachability monitors. The system one loads the reachability backend once at
 * construction, takes its first state from it, and re-emits the backend's changes. The test one
 * holds whatever it is given. Both emit reachabilityChanged only when the boolean answer flips.
 */
#include "platform/net/Reachability.h"

#include "platform/log/Log.h"

#include <QNetworkInformation>

namespace net {

namespace {

bool reachableFrom(QNetworkInformation::Reachability reachability) {
    // "Unknown" counts as reachable, for the same reason as a missing backend does.
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

}  // namespace

SystemReachability::SystemReachability(QObject* parent) : ReachabilityMonitor(parent) {
    m_hasBackend = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    // Loading can succeed and still leave no instance. Either failure keeps m_reachable at true
    // with no connection, so isReachable never changes afterwards.
    QNetworkInformation* information = m_hasBackend ? QNetworkInformation::instance() : nullptr;
    if (!information) {
        m_hasBackend = false;
        LOG_INFO(QStringLiteral("No network information backend; the network counts as reachable"));
        return;
    }
    m_reachable = reachableFrom(information->reachability());
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                const bool reachable = reachableFrom(reachability);
                // Local, Site and Online all map to true, so a change between them emits nothing.
                if (reachable != m_reachable) {
                    m_reachable = reachable;
                    emit reachabilityChanged(reachable);
                }
            });
}

bool SystemReachability::isReachable() const {
    return m_reachable;
}

TestReachability::TestReachability(bool reachable, QObject* parent)
    : ReachabilityMonitor(parent), m_reachable(reachable) {}

void TestReachability::setReachable(bool reachable) {
    if (reachable != m_reachable) {
        m_reachable = reachable;
        emit reachabilityChanged(reachable);
    }
}

}  // namespace net
