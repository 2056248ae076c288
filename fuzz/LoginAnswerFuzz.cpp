#include "app/backend/AnswerReaders.h"
#include "app/backend/JsonReply.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/User.h"
#include "emulator/server/ContentModel.h"
#include "platform/store/ActiveRecord.h"

#include <QVariantMap>

#include "fuzz/AppWorld.h"
#include "fuzz/EmulatorSeeds.h"
#include "fuzz/FuzzTarget.h"
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

using nlohmann::json;

constexpr const char* kTarget = "login_answer";

// Which answer the input is: the first byte's low three bits pick the request, the bits above them its status.
enum Kind : unsigned { kPersonalLogin, kCurrentUserLogin, kMaintenance, kMinimumVersion, kApiVersion, kKinds };
constexpr std::array<int, 8> kStatuses{200, 401, 403, 404, 426, 500, 400, 503};

char header(Kind kind, int status) {
    for (std::size_t index = 0; index < kStatuses.size(); ++index) {
        if (kStatuses[index] == status) {
            return char(unsigned(kind) | unsigned(index) << 3);
        }
    }
    std::fprintf(stderr, "%s: no status %d among the seeds' statuses\n", kTarget, status);
    std::abort();
}

void saveStore() {
    if (const auto error = store::records::saveToStoreAndWait()) {
        std::fprintf(stderr, "%s: %s\n", kTarget, qPrintable(error->logText()));
        std::abort();
    }
}

// What the personal login does with a read answer that names a user: the keychain item, the user found or made by
// that id and name, made current, saved.
void logInAs(const LoginAnswer& read) {
    if (!read.userId) {
        return;
    }
    KeychainBridge::saveUsername(QStringLiteral("demo"), QStringLiteral("secret"), read.token);
    User* user = User::userWithID(read.userId, QStringLiteral("demo"));
    if (!user || !AccountManager::setCurrentUser(user)) {
        std::fprintf(stderr, "%s: the user of a login answer could not be made current\n", kTarget);
        std::abort();
    }
    saveStore();
}

// What the shared-user and managed logins do: the answer's id goes on the user already current.
void setIdOfCurrentUser(const LoginAnswer& read) {
    if (!read.userId) {
        return;
    }
    if (User* user = AccountManager::currentUser()) {
        user->setCmsID(read.userId);
        saveStore();
    }
}

}  // namespace

// A login or account answer as the REST client takes it: the status accepted or refused as that request accepts it,
// the JSON reply reader, the answer's reader, and what the client does with what was read (the logins write the
// user's id into the store and the keychain).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (fuzz::setUpLoggedInWorld(kTarget, {{QStringLiteral("LoginMode"), QStringLiteral("personal")}}), true);
    Q_UNUSED(ready);
    if (size == 0) {
        return 0;
    }
    const auto kind = Kind((data[0] & 7u) % kKinds);
    const int status = kStatuses[data[0] >> 3 & 7u];
    const QByteArray body(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (kind) {
        case kPersonalLogin:
        case kCurrentUserLogin: {
            const net::Result result =
                fuzz::replyWithStatus(status, body, kind == kPersonalLogin ? QList<int>{401, 403} : QList<int>{403});
            json answer;
            if (parseJsonReply(result, &answer)) {
                return 0;
            }
            const LoginAnswer read = readLoginAnswer(answer);
            if (kind == kPersonalLogin) {
                logInAs(read);
            } else {
                setIdOfCurrentUser(read);
            }
            break;
        }
        case kMaintenance:
            readMaintenanceReply(fuzz::replyWithStatus(status, body));
            break;
        case kMinimumVersion:
            readMinAppVersionReply(fuzz::replyWithStatus(status, body));
            break;
        case kApiVersion: {
            json answer;
            if (!parseJsonReply(fuzz::replyWithStatus(status, body), &answer)) {
                readApiVersionAnswer(answer);
            }
            break;
        }
        case kKinds:
            break;
    }
    return 0;
}

// The emulator's answers to each request, accepted and refused, for content it generates, and a few hand-made ones.
std::vector<QByteArray> fuzz::seeds() {
    const fuzz::EmulatorSeeds emulated(kTarget, 4, 1, 52);
    const json& user = emulated.content()["users"][0];
    const std::string username = user.value("username", std::string());
    const std::string password = user.value("password", std::string());
    const std::string token = emulated.token();
    std::vector<QByteArray> seeds;
    const auto add = [&seeds](Kind kind, const fuzz::EmulatorSeeds::Answer& answer) {
        seeds.push_back(header(kind, answer.status) + answer.body);
    };
    add(kPersonalLogin, emulated.send("GET", "/api2/auth/loginv2", emulated.loginHeaders(username, password)));
    add(kPersonalLogin, emulated.send("GET", "/api2/auth/loginv2", emulated.loginHeaders(username, "wrong")));
    const std::string secret = emulated.content().value("appSecret", std::string());
    add(kCurrentUserLogin, emulated.send("GET", "/api2/auth/register/0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3/" + secret));
    add(kCurrentUserLogin,
        emulated.send("GET", "/api2/auth/corvaneLogin", emulated.loginHeaders(username + "@example.org", "abcde1F")));
    add(kCurrentUserLogin, emulated.send("GET", "/api2/auth/corvaneLogin", emulated.loginHeaders("nobody", "x")));
    add(kMaintenance, emulated.send("GET", "/api2/maintenance/check?token=" + token));
    add(kMinimumVersion,
        emulated.send("POST", "/api2/clientversion/check?token=" + token, {}, R"({"version":"1.0.0"})"));
    add(kApiVersion, emulated.send("GET", "/api2/version"));

    seeds.push_back(header(kPersonalLogin, 200) +
                    QByteArrayLiteral(R"({"success":true,"token":"t","secret":null,"userId":"-9223372036854775808"})"));
    seeds.push_back(header(kPersonalLogin, 403) + QByteArrayLiteral(R"({"success":false})"));
    seeds.push_back(header(kCurrentUserLogin, 200) + QByteArrayLiteral(R"({"success":true,"userId":12})"));
    seeds.push_back(header(kMaintenance, 200) + QByteArrayLiteral(R"({"maintenance":1e308})"));
    seeds.push_back(header(kMaintenance, 503) + QByteArrayLiteral("down"));
    seeds.push_back(header(kMinimumVersion, 426) + QByteArrayLiteral("3.2.0"));
    seeds.push_back(header(kApiVersion, 200) + QByteArrayLiteral(R"({"version":[1,{"a":null}]})"));
    return seeds;
}
