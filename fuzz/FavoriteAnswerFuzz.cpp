#include "app/backend/AnswerReaders.h"
#include "app/foundation/entities/FavoriteFolder.h"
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

constexpr const char* kTarget = "favorite_answer";

// The first byte's lowest bit picks the request: the creation of a favourite folder or favourite (both answer with
// the new server id), or a read confirmation.
enum Kind : char { kCreation, kReadConfirmation };

// The folder whose creation the answers report; one record, made with the world.
FavoriteFolder* folder() {
    static FavoriteFolder* made = [] {
        fuzz::setUpLoggedInWorld(kTarget, {{QStringLiteral("LoginMode"), QStringLiteral("personal")},
                                           {QStringLiteral("EnableFavoriteSync"), true}});
        FavoriteFolder* record = store::records::defaultContext().insert<FavoriteFolder>();
        record->setTitle(QStringLiteral("Messe"));
        if (store::records::defaultContext().save()) {
            std::fprintf(stderr, "%s: cannot save the folder\n", kTarget);
            std::abort();
        }
        return record;
    }();
    return made;
}

}  // namespace

// An answer to a favourite's or folder's creation, or to a read confirmation, as the REST client takes it: the JSON
// reply reader and the answer's reader; a creation's id is then recorded on the folder, marked synced, and saved, as
// the client records it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FavoriteFolder* record = folder();
    uint8_t selector = 0;
    json answer;
    if (!fuzz::readSelectedAnswer(data, size, &selector, &answer)) {
        return 0;
    }
    if ((selector & 1) == kReadConfirmation) {
        (void)readSucceeded(answer);
        return 0;
    }
    if (const std::optional<qint64> id = readCreatedFavoriteID(answer)) {
        record->setCmsID(id);
        record->setSynced(true);
        fuzz::saveOrAbort(kTarget);
    }
    return 0;
}

// The emulator's answers for content it generates, and small hand-made variants of their shapes.
std::vector<QByteArray> fuzz::seeds() {
    const fuzz::EmulatorSeeds emulated(kTarget, 4, 1, 54);
    const json& content = emulated.content();
    const std::string token = emulated.token();
    const std::string locale = emulator::content::idText(content["locales"][0]["id"]);
    const std::string document = emulator::content::idText(content["documents"][0]["id"]);
    std::vector<QByteArray> seeds;
    const fuzz::EmulatorSeeds::Answer created = emulated.send("POST", "/api2/favorite/folders?token=" + token, {},
                                                              R"({"name":"Messe","locale_id":")" + locale + R"("})");
    seeds.push_back(char(kCreation) + created.body);
    const json createdFolder = json::parse(created.body.toStdString(), nullptr, false);
    const std::string folderId =
        createdFolder.is_object() ? emulator::content::idText(createdFolder.value("id", json())) : std::string("0");
    seeds.push_back(char(kCreation) + emulated
                                          .send("POST", "/api2/favorite/files?token=" + token, {},
                                                R"({"folder_id":)" + folderId + R"(,"file_id":)" + document + "}")
                                          .body);
    seeds.push_back(char(kReadConfirmation) + emulated
                                                  .send("POST", "/api2/read/confirm/" + document + "?token=" + token,
                                                        {}, R"({"confirm_date":"2026-03-01 09:30:00"})")
                                                  .body);
    seeds.push_back(char(kCreation) + QByteArrayLiteral(R"({"success":true,"id":"-9223372036854775808"})"));
    seeds.push_back(char(kCreation) + QByteArrayLiteral(R"({"success":true,"id":5})"));
    seeds.push_back(char(kCreation) + QByteArrayLiteral(R"({"success":"true","id":"5"})"));
    seeds.push_back(char(kReadConfirmation) + QByteArrayLiteral(R"({"success":false})"));
    return seeds;
}
