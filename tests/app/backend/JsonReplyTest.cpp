// Answers nested far deeper than any real list are refused where replies are parsed, so that no importer ever
// copies, compares or prints such a value (each of those recurses once per level and would exhaust the stack).
#include "app/backend/DataImporter.h"
#include "app/backend/JsonReply.h"
#include "app/foundation/entities/CustomerLocationGroup.h"
#include "app/foundation/entities/File.h"
#include "platform/net/HttpTypes.h"
#include "platform/store/ActiveRecord.h"
#include "tests/app/backend/ImportTestWorld.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace importtest {
namespace {

// Where an answer built in a test gets its nested value; replaced in the answer's text.
constexpr const char* kNestedMark = "@nested@";

// `depth` arrays, one inside the other, around the text "leaf".
std::string nestedArrays(int depth) {
    return std::string(std::size_t(depth), '[') + "\"leaf\"" + std::string(std::size_t(depth), ']');
}

// The text of `answer` with every `kNestedMark` text value replaced by `depth` nested arrays.
std::string withNested(const json& answer, int depth) {
    const std::string mark = json(kNestedMark).dump();
    const std::string nested = nestedArrays(depth);
    std::string text = answer.dump();
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + nested.size())) {
        text.replace(at, mark.size(), nested);
    }
    return text;
}

// What the REST client hands on for a 200 answer with `body`: the error, or the answer given to `import`.
std::optional<Error> receive(const std::string& body, const std::function<bool(const json&)>& import, bool* imported) {
    net::Result result;
    result.response.status = 200;
    result.response.body = QByteArray::fromStdString(body);
    json answer;
    std::optional<Error> error = parseJsonReply(result, &answer);
    if (!error) {
        *imported = import(answer);
    }
    return error;
}

struct DeepCase {
    const char* name;
    json answer;  // holds kNestedMark where the nesting goes
    std::function<bool(const json&)> import;
    std::function<bool()> stored;  // whether the import wrote its row
};

using JsonReplyTest = ImportTestWorld;

TEST_F(JsonReplyTest, DeeplyNestedAnswersAreRefusedBeforeAnyImporterSeesThem) {
    json metatags = documentItem(11);
    metatags["metatags"] = json::array({kNestedMark});
    json annotationIDs = documentItem(12);
    annotationIDs["annotation_ids"] = json::array({kNestedMark});
    json annotationAsset = assetFor(12);
    annotationAsset["annotation_id"] = kNestedMark;
    json asset = assetFor(13);
    asset["annotations"] = json::array({json{{"page", 1}, {"asset_ids", json::array({kNestedMark})}}});
    asset["extra"] = kNestedMark;

    constexpr qint64 kCategoryID = 5;
    category(kCategoryID);
    const auto files = [this](const json& answer) {
        return onWorker([&] { return DataImporter::insertFilesWithJSON(answer, kCategoryID); });
    };
    const auto fileStored = [](qint64 id) {
        return [id] { return store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), id) != nullptr; };
    };
    const std::vector<DeepCase> cases = {
        {"file list: a metatag", fileList({metatags}), files, fileStored(11)},
        {"file list: annotation ids and the asset's id",
         [&] {
             json answer = fileList({annotationIDs});
             answer["assets"].push_back(annotationAsset);
             return answer;
         }(),
         files, fileStored(12)},
        {"file list: an asset", fileList({documentItem(13)}, json{{"assets", json::array({asset})}}), files,
         fileStored(13)},
        {"customer groups: a member",
         json{{"items",
               json::array({json{{"id", "401"}, {"customer_ids", json::array({kNestedMark})}, {"name", "Nord"}}})}},
         DataImporter::importCustomerGroupListWithJSON,
         [] {
             return store::records::findFirstByAttribute<CustomerLocationGroup>(QStringLiteral("cmsID"), 401) !=
                    nullptr;
         }},
    };
    for (const DeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool imported = false;
        const std::optional<Error> refused = receive(withNested(c.answer, 100000), c.import, &imported);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->domain, QStringLiteral("net"));
        EXPECT_EQ(refused->code, net::kInvalidJson);
        EXPECT_EQ(refused->httpStatus, 200);
        EXPECT_FALSE(refused->logText().contains(QStringLiteral("leaf"))) << "the body stays out of the log";
        EXPECT_FALSE(c.stored());

        // The same answer nested a little is an ordinary answer.
        const std::optional<Error> accepted = receive(withNested(c.answer, 3), c.import, &imported);
        EXPECT_FALSE(accepted.has_value());
        EXPECT_TRUE(imported);
        EXPECT_TRUE(c.stored());
    }
}

}  // namespace
}  // namespace importtest
