// The network helpers: their answers for every reachability and kind of connection the system's network information
// tells, and offline mode, which answers no whatever the network.
#include "app/backend/NetworkConnection.h"
#include "platform/core/UserDefaults.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <gtest/gtest.h>

namespace {

using backendtest::BackendTestWorld;
using Medium = QNetworkInformation::TransportMedium;
using Reachability = QNetworkInformation::Reachability;

TEST(NetworkConnectionTest, AnswersFromTheReachabilityAndTheKindOfConnection) {
    // Each row gives whether the state could be read, its reachability and medium, then the two
    // answers expected for that state.
    const struct {
        // A state marked as not known yields false for both answers, even with Online over WiFi,
        // as the last row checks.
        bool known;
        Reachability reachability;
        Medium medium;
        // Expected true for Online, Site and Local, and false for Disconnected; wlan is true only
        // when the state is also connected over WiFi or Ethernet.
        bool network;
        bool wlan;
    } cases[] = {
        {true, Reachability::Online, Medium::WiFi, true, true},
        {true, Reachability::Online, Medium::Ethernet, true, true},
        {true, Reachability::Online, Medium::Cellular, true, false},
        {true, Reachability::Online, Medium::Bluetooth, true, false},
        {true, Reachability::Online, Medium::Unknown, true, false},
        {true, Reachability::Site, Medium::WiFi, true, true},
        {true, Reachability::Local, Medium::WiFi, true, true},
        {true, Reachability::Disconnected, Medium::WiFi, false, false},
        {true, Reachability::Disconnected, Medium::Unknown, false, false},
        {false, Reachability::Unknown, Medium::WiFi, false, false},
        {false, Reachability::Online, Medium::WiFi, false, false},  // what cannot be read counts for nothing
    };
    for (const auto& entry : cases) {
        // The row's inputs are printed, with the enums as numbers, so a failing expectation names
        // its row.
        SCOPED_TRACE(testing::Message() << entry.known << " " << int(entry.reachability) << " " << int(entry.medium));
        const NetworkConnection::State state{entry.known, entry.reachability, entry.medium};
        EXPECT_EQ(NetworkConnection::connectedToNetwork(state), entry.network);
        EXPECT_EQ(NetworkConnection::connectedToWLAN(state), entry.wlan);
    }
}

class NetworkConnectionOfflineTest : public BackendTestWorld {};

// Offline mode, set either way, answers no without asking the system; without it the answers are the system's.
TEST_F(NetworkConnectionOfflineTest, OfflineModeAnswersNo) {
    core::UserDefaults& defaults = core::UserDefaults::standard();
    // Read once before the loop; every expectation compares with this snapshot, so the test
    // assumes the system's network does not change while it runs.
    const NetworkConnection::State now = NetworkConnection::currentState();
    const struct {
        bool setting;
        bool userDefault;
        bool offline;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    // The four rows cover the setting and the user default each on or off; offline mode holds when
    // either is on.
    for (const auto& entry : cases) {
        SCOPED_TRACE(testing::Message() << entry.setting << " " << entry.userDefault);
        setOfflineMode(entry.setting);
        // An empty QVariant, rather than false, stands for the default being unset.
        defaults.setValue(QStringLiteral("offline"), entry.userDefault ? QVariant(true) : QVariant());
        // Offline gives false; otherwise the answer must equal the snapshot's.
        EXPECT_EQ(NetworkConnection::connectedToNetwork(),
                  !entry.offline && NetworkConnection::connectedToNetwork(now));
        EXPECT_EQ(NetworkConnection::connectedToWLAN(), !entry.offline && NetworkConnection::connectedToWLAN(now));
    }
    // Both switches go back to online so later tests are not affected.
    setOfflineMode(false);
    defaults.remove(QStringLiteral("offline"));
}

}  // namespace
