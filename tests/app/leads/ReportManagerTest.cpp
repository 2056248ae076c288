// The lead-capture reference lists against the emulator: the server's products and representations replace the
// stored rows, a failed or skipped request keeps them, and the form is offered only the active rows without the
// product 11.
#include "app/foundation/entities/Product.h"
#include "app/foundation/entities/Representation.h"
#include "app/leads/ReportManager.h"
#include "platform/store/ActiveRecord.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace backendtest {
namespace {

namespace records = store::records;

template <typename Row>
std::map<qint64, std::pair<QString, bool>> stored() {
    std::map<qint64, std::pair<QString, bool>> rows;
    for (Row* row : records::findAll<Row>()) {
        rows[row->id()] = {row->name(), row->active()};
    }
    return rows;
}

class ReportManagerTest : public BackendTestWorld {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        nlohmann::json state = content();
        state["products"] = nlohmann::json::array();
        for (const auto& [id, name, active] : std::vector<std::tuple<int, const char*, bool>>{
                 {7, "Chair", true}, {9, "Desk", true}, {11, "Sample case", true}, {16, "Shelf", false}}) {
            state["products"].push_back({{"id", id}, {"name", name}, {"active", active}});
        }
        state["representations"] = {{{"id", 1}, {"name", "North"}, {"active", true}},
                                    {{"id", 4}, {"name", "Export"}, {"active", false}}};
        ASSERT_TRUE(testsupport::writeFile(m_dir.filePath(QStringLiteral("content/content.json")), state.dump(2)));
        control("POST", "/_control/reset");
        ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
        // A row of an older list that the server no longer names.
        ReportManager::instance().insertOrUpdateProductWithName(QStringLiteral("Old product"), true, 999);
        ReportManager::instance().insertOrUpdateRepresenationWithName(QStringLiteral("Old office"), true, 999);
    }

    // Runs both updates and waits until both answers were handled.
    void updateBoth() {
        int handled = 0;
        ReportManager::instance().updateProducts([&] { ++handled; });
        ReportManager::instance().updateRepresentations([&] { ++handled; });
        ASSERT_TRUE(testsupport::spinUntil([&] { return handled == 2; }));
    }
};

TEST_F(ReportManagerTest, TheServerListsReplaceTheStoredRows) {
    updateBoth();
    ASSERT_EQ(stored<Product>().size(), 4u);
    EXPECT_EQ(stored<Product>().count(999), 0u);
    EXPECT_EQ(stored<Product>().at(16), std::make_pair(QStringLiteral("Shelf"), false));
    EXPECT_EQ(stored<Representation>().size(), 2u);

    std::set<qint64> offered;
    for (Product* product : ReportManager::instance().getAllProducts()) {
        offered.insert(product->id());
    }
    // 11 is never offered; 16 is inactive.
    EXPECT_EQ(offered, (std::set<qint64>{7, 9}));
    std::set<qint64> offices;
    for (Representation* representation : ReportManager::instance().getAllRepresentations()) {
        offices.insert(representation->id());
    }
    EXPECT_EQ(offices, (std::set<qint64>{1}));
}

TEST_F(ReportManagerTest, AFailedOrSkippedRequestKeepsTheStoredRows) {
    addFault({{"path", "/api2/vsLeadscan.*"}, {"kind", "status"}, {"status", 500}});
    updateBoth();
    EXPECT_EQ(stored<Product>().count(999), 1u);
    EXPECT_EQ(stored<Representation>().count(999), 1u);
    EXPECT_EQ(stored<Product>().size(), 1u);

    control("DELETE", "/_control/faults");
    setOfflineMode(true);
    bool handled = false;
    ReportManager::instance().updateProducts([&] { handled = true; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return handled; }));
    EXPECT_EQ(stored<Product>().size(), 1u);
}

}  // namespace
}  // namespace backendtest
