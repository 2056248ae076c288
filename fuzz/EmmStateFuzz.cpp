/*
 * Fuzzes the managed-device agent's reading of its state file. Each input is applied as a second
 * state after a full ready state, on an agent that is reset for every run. A delegate touches
 * every value each change report carries, so reports reach the code that reads them. The seeds
 * cover empty, not-ready and retired states, nested configuration values, wrongly typed keys, an
 * oversized number and a document that is not an object.
 */
#include "platform/device/EmmSdk.h"

#include "fuzz/FuzzTarget.h"
#include <nlohmann/json.hpp>

namespace {

// Reads back everything a change report hands over, as the app's handlers do.
class ReadingDelegate final : public device::EmmSdkDelegate {
public:
    void emmSdkDidBecomeReady() override { ++m_reports; }
    void emmSdkAuthorizationStateChanged(int state, const QString& message) override {
        m_reports += state + int(message.size());
    }
    void emmSdkPasteboardPolicyChanged(int policy) override { m_reports += policy; }
    void emmSdkOpenInPolicyChanged(int policy, const QStringList& allowedApps) override {
        m_reports += policy + int(allowedApps.join(QLatin1Char(',')).size());
    }
    void emmSdkConfigurationChanged(const QVariantMap& configuration) override {
        m_reports += int(configuration.value(QStringLiteral("userid")).toString().size());
    }

private:
    // Sums what the reports carry so each argument is actually read; its value is never checked.
    int m_reports = 0;
};

// A ready agent with every key set, so that the input is read as a change of a managed device's state and every
// report can follow.
QByteArray readyState() {
    const nlohmann::json state{{"ready", true},
                               {"authorizationState", 1},
                               {"message", "managed"},
                               {"configuration", {{"userid", "field.sales"}, {"server", "https://cms.example"}}},
                               {"pasteboardPolicy", 0},
                               {"openInPolicy", 0},
                               {"openInAllowedApps", {"mail"}}};
    return QByteArray::fromStdString(state.dump());
}

}  // namespace

// The managed-device state file as the agent reads it when the file changes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ReadingDelegate delegate;
    static const QByteArray ready = readyState();
    device::EmmSdk& agent = device::EmmSdk::shared();
    // The order is reset, initialise, ready state, then input. Without the reset, one input's
    // state would carry into the next. Without the ready state, the input would not be read as a
    // change of a managed device.
    agent._reset();
    agent.initialise(&delegate);
    agent.applyState(ready);
    // The input is not copied, so the agent may not keep it past this call.
    agent.applyState(fuzz::bytes(data, size));
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    using nlohmann::json;
    const std::vector<json> states{
        json::object(),
        json{{"ready", false}},
        json{{"ready", true}, {"authorizationState", 2}, {"message", "retired by the administrator"}},
        json{{"ready", true},
             {"authorizationState", 1},
             {"configuration", {{"userid", "anna"}, {"nested", {{"list", {1, 2.5, "drei", nullptr, true}}}}}},
             {"pasteboardPolicy", 1},
             {"openInPolicy", 1},
             {"openInAllowedApps", {"mail", "browser"}}},
        json{{"ready", "yes"}, {"authorizationState", 1.5}, {"openInAllowedApps", {"mail", 3}}},
    };
    std::vector<QByteArray> seeds;
    for (const json& state : states) {
        seeds.push_back(QByteArray::fromStdString(state.dump()));
    }
    // Written as text so the twenty-digit number, too large for any 64-bit integer, reaches the
    // reader digit for digit.
    seeds.push_back(QByteArrayLiteral("{\"ready\": true, \"authorizationState\": 99999999999999999999}"));
    seeds.push_back(QByteArrayLiteral("[1, 2, 3]"));
    return seeds;
}
