#include "app/backend/AnswerReaders.h"

#include "fuzz/AppWorld.h"
#include "fuzz/EmulatorSeeds.h"
#include "fuzz/FuzzTarget.h"
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// The first byte's lowest bit picks the request: a product or representation list, or a contact's registration.
enum Kind : char { kList, kRegistration };

}  // namespace

// An answer to the lead capture's requests as the REST client takes it: the JSON reply reader, then the reader of the
// list's "items" or of the registered contact's id.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t selector = 0;
    json answer;
    if (!fuzz::readSelectedAnswer(data, size, &selector, &answer)) {
        return 0;
    }
    if ((selector & 1) == kList) {
        (void)readLeadItemsAnswer(answer);
    } else {
        (void)readRegisteredContactID(answer);
    }
    return 0;
}

// The emulator's answers for content it generates, and small hand-made variants of their shapes.
std::vector<QByteArray> fuzz::seeds() {
    const fuzz::EmulatorSeeds emulated("lead_answer", 4, 1, 53);
    const std::string token = emulated.token();
    std::vector<QByteArray> seeds;
    seeds.push_back(char(kList) + emulated.get("/api2/vsLeadscanProducts/get?token=" + token));
    seeds.push_back(char(kList) + emulated.get("/api2/vsLeadscanRepresentations/get?token=" + token));
    const fuzz::EmulatorSeeds::Answer registered =
        emulated.send("POST", "/api2/vsLeadscanContacts/register?token=" + token, {},
                      R"({"company":"Tolmar","lastname":"Weber","urgent":false,"products":[]})");
    seeds.push_back(char(kRegistration) + registered.body);
    seeds.push_back(char(kList) + QByteArrayLiteral(R"({"items":[{"id":1,"name":"A","active":1},[],null]})"));
    seeds.push_back(char(kList) + QByteArrayLiteral(R"({"items":{"id":1}})"));
    seeds.push_back(char(kRegistration) + QByteArrayLiteral(R"({"id":"99999999999999999999"})"));
    seeds.push_back(char(kRegistration) + QByteArrayLiteral(R"({"id":17})"));
    return seeds;
}
