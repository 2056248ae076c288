#pragma once

#include <QNetworkInformation>

// Whether the device is connected to a network, and over what kind of connection, as the system's network
// information tells. Offered to hosts of the app's pieces: the app's own requests ask InterfaceManager::isReachable,
// which answers from offline mode alone.
class NetworkConnection {
public:
    NetworkConnection() = delete;

    // What the system's network information says. `known` is false when it cannot be read (no backend loads) or
    // does not know.
    struct State {
        bool known = false;
        QNetworkInformation::Reachability reachability = QNetworkInformation::Reachability::Unknown;
        QNetworkInformation::TransportMedium medium = QNetworkInformation::TransportMedium::Unknown;
    };

    // False in offline mode (the app's setting, or the user default "offline"). Otherwise whether a network is
    // reachable (a local one counts); when the system cannot say, "Error: Connection state is not avaliable" goes to
    // the console and the answer is false.
    static bool connectedToNetwork();
    // The same test, true only over a wireless LAN or a wire: a mobile network or Bluetooth comes and goes, and a
    // connection of a kind the system cannot name counts as neither. "WLAN connected" or "No WLAN" goes to the
    // console.
    static bool connectedToWLAN();

    // The two answers for a given state, offline mode and the console aside.
    static bool connectedToNetwork(const State& state);
    static bool connectedToWLAN(const State& state);
    // The system's state now; loads its network information backend on first use.
    static State currentState();
};
