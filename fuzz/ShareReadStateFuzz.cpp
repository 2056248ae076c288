#include "app/backend/AnswerReaders.h"
#include "app/foundation/entities/ShareLink.h"
#include "emulator/server/ContentModel.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"

#include "fuzz/AppWorld.h"
#include "fuzz/EmulatorSeeds.h"
#include "fuzz/FuzzTarget.h"
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

using nlohmann::json;

constexpr const char* kTarget = "share_readstate";
constexpr const char* kUuid = "0123456789abcdef0123456789abcdef";

// The first byte's lowest bit picks the request: a link's read state, or the link's registration.
enum Kind : char { kReadState, kRegistration };

// The link the answers are about; one record, made with the world.
ShareLink* link() {
    static ShareLink* made = [] {
        fuzz::setUpLoggedInWorld(kTarget, {{QStringLiteral("LoginMode"), QStringLiteral("personal")}});
        ShareLink* record = store::records::defaultContext().insert<ShareLink>();
        record->setUuid(QString::fromLatin1(kUuid));
        if (store::records::defaultContext().save()) {
            std::fprintf(stderr, "%s: cannot save the link\n", kTarget);
            std::abort();
        }
        return record;
    }();
    return made;
}

}  // namespace

// An answer to a share link's read-state request or registration as the REST client takes it: the JSON reply reader,
// the answer's reader, and what the client records on the link (its read flag, or its server id and synced flag).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ShareLink* record = link();
    uint8_t selector = 0;
    json answer;
    if (!fuzz::readSelectedAnswer(data, size, &selector, &answer)) {
        return 0;
    }
    if ((selector & 1) == kReadState) {
        record->setRead(readShareLinkReadState(answer));
        fuzz::saveOrAbort(kTarget);
    } else if (const std::optional<QString> cmsID = readCreatedShareLinkID(answer)) {
        record->setCmsID(*cmsID);
        record->setSynced(true);
        fuzz::saveOrAbort(kTarget);
    }
    return 0;
}

// The emulator's answers for content it generates, and small hand-made variants of their shapes.
std::vector<QByteArray> fuzz::seeds() {
    const fuzz::EmulatorSeeds emulated(kTarget, 4, 1, 55);
    const std::string token = emulated.token();
    const std::string document = emulator::content::idText(emulated.content()["documents"][0]["id"]);
    std::vector<QByteArray> seeds;
    seeds.push_back(char(kRegistration) +
                    emulated
                        .send("POST", "/api2/share/readstate?token=" + token, {},
                              R"({"file_id":)" + document + R"(,"share_uuid":")" + kUuid + R"("})")
                        .body);
    seeds.push_back(char(kReadState) + emulated.get("/api2/share/readstate?token=" + token + "&share_uuid=" + kUuid));
    seeds.push_back(char(kReadState) + QByteArrayLiteral(R"({"read":"1"})"));
    seeds.push_back(char(kReadState) + QByteArrayLiteral(R"({"read":1})"));
    seeds.push_back(char(kReadState) + QByteArrayLiteral(R"({"read":"-9223372036854775809"})"));
    seeds.push_back(char(kRegistration) + QByteArrayLiteral(R"({"success":true,"id":""})"));
    seeds.push_back(char(kRegistration) + QByteArrayLiteral(R"({"success":true,"id":12})"));
    return seeds;
}
