#include "app/backend/NetworkConnection.h"

#include "app/backend/InterfaceManager.h"
#include "platform/core/UserDefaults.h"

#include <QDebug>

namespace {

bool inOfflineMode() {
    return core::UserDefaults::standard().boolValue(QStringLiteral("offline")) || InterfaceManager::isInOfflineMode();
}

}  // namespace

NetworkConnection::State NetworkConnection::currentState() {
    State state;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        return state;
    }
    const QNetworkInformation* information = QNetworkInformation::instance();
    if (!information) {
        return state;
    }
    state.reachability = information->reachability();
    state.known = state.reachability != QNetworkInformation::Reachability::Unknown;
    if (information->supports(QNetworkInformation::Feature::TransportMedium)) {
        state.medium = information->transportMedium();
    }
    return state;
}

bool NetworkConnection::connectedToNetwork(const State& state) {
    using Reachability = QNetworkInformation::Reachability;
    return state.known && (state.reachability == Reachability::Local || state.reachability == Reachability::Site ||
                           state.reachability == Reachability::Online);
}

bool NetworkConnection::connectedToWLAN(const State& state) {
    using Medium = QNetworkInformation::TransportMedium;
    return connectedToNetwork(state) && (state.medium == Medium::WiFi || state.medium == Medium::Ethernet);
}

bool NetworkConnection::connectedToNetwork() {
    if (inOfflineMode()) {
        return false;
    }
    const State state = currentState();
    if (!state.known) {
        qWarning().noquote() << QStringLiteral("Error: Connection state is not avaliable");
        return false;
    }
    return connectedToNetwork(state);
}

bool NetworkConnection::connectedToWLAN() {
    if (inOfflineMode()) {
        return false;
    }
    const State state = currentState();
    if (!state.known) {
        qWarning().noquote() << QStringLiteral("Error: Connection state is not avaliable");
        return false;
    }
    const bool connected = connectedToWLAN(state);
    qInfo().noquote() << (connected ? QStringLiteral("WLAN connected") : QStringLiteral("No WLAN"));
    return connected;
}
