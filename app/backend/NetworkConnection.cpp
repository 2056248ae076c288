/*
 * Answers whether the device is on a network, and over what medium, from Qt's QNetworkInformation.
 * currentState takes one State snapshot, and the two State overloads judge a snapshot with no side
 * effects. The parameterless overloads first go through answerableState, which gives no state in
 * offline mode or when the system does not know, so both answer false then. Nothing is cached here
 * between calls beyond the backend Qt keeps loaded.
 */
#include "app/backend/NetworkConnection.h"

#include "app/backend/InterfaceManager.h"
#include "platform/core/UserDefaults.h"

#include <QDebug>

#include <optional>

namespace {

// Either switch is enough: the stored user default "offline", or InterfaceManager's own offline
// mode.
bool inOfflineMode() {
    return core::UserDefaults::standard().boolValue(QStringLiteral("offline")) || InterfaceManager::isInOfflineMode();
}

}  // namespace

NetworkConnection::State NetworkConnection::currentState() {
    State state;
    // When no backend with reachability loads, the default State comes back with known false, and
    // both checks then answer false.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        return state;
    }
    const QNetworkInformation* information = QNetworkInformation::instance();
    if (!information) {
        return state;
    }
    state.reachability = information->reachability();
    // known depends on reachability alone, so medium can still be Unknown while known is true, for
    // example when the backend cannot report the transport.
    state.known = state.reachability != QNetworkInformation::Reachability::Unknown;
    if (information->supports(QNetworkInformation::Feature::TransportMedium)) {
        state.medium = information->transportMedium();
    }
    return state;
}

bool NetworkConnection::connectedToNetwork(const State& state) {
    using Reachability = QNetworkInformation::Reachability;
    // Disconnected and Unknown answer false, while Local, Site and Online all answer true.
    return state.known && (state.reachability == Reachability::Local || state.reachability == Reachability::Site ||
                           state.reachability == Reachability::Online);
}

bool NetworkConnection::connectedToWLAN(const State& state) {
    using Medium = QNetworkInformation::TransportMedium;
    // Example: Online over Cellular is true for connectedToNetwork but false here.
    return connectedToNetwork(state) && (state.medium == Medium::WiFi || state.medium == Medium::Ethernet);
}

namespace {

// The state the two questions are answered from: none in offline mode, and none (said once on the console) when the
// system cannot tell.
std::optional<NetworkConnection::State> answerableState() {
    // Offline mode is tested before the system is asked, so in offline mode no backend is loaded
    // and no warning is written.
    if (inOfflineMode()) {
        return std::nullopt;
    }
    const NetworkConnection::State state = NetworkConnection::currentState();
    if (!state.known) {
        qWarning().noquote() << QStringLiteral("Error: Connection state is not avaliable");
        return std::nullopt;
    }
    return state;
}

}  // namespace

bool NetworkConnection::connectedToNetwork() {
    const std::optional<State> state = answerableState();
    return state && connectedToNetwork(*state);
}

bool NetworkConnection::connectedToWLAN() {
    const std::optional<State> state = answerableState();
    if (!state) {
        return false;
    }
    const bool connected = connectedToWLAN(*state);
    qInfo().noquote() << (connected ? QStringLiteral("WLAN connected") : QStringLiteral("No WLAN"));
    return connected;
}
