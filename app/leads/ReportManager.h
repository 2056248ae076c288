#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <vector>

class Product;
class Representation;

// The one owner of the lead-capture records. For now it keeps the two reference lists that the report form offers
// (products and representations) in step with the server; the reports themselves come with the report screens.
// Main thread only; all records live in the main context.
class ReportManager {
public:
    static ReportManager& instance();

    // Replaces the stored products / representations by the server's list. A failed request, or no list at all
    // (offline), leaves the stored rows as they are; an empty list empties them. `handled` runs once the answer
    // (or the failure) has been dealt with.
    void updateProducts(std::function<void()> handled = {});
    void updateRepresentations(std::function<void()> handled = {});

    // Deletes every row of the entity, without saving: the first insertion after it stores the deletions.
    void removeProductsBeforeImport();
    void removeRepresentationBeforeImport();
    // Finds the row with `objID` or makes one, sets its name and flag and saves the main context; answers objID.
    qint32 insertOrUpdateProductWithName(const QString& name, bool active, qint32 objID);
    qint32 insertOrUpdateRepresenationWithName(const QString& name, bool active, qint32 objID);

    // What the form offers: the active rows, without the product 11, which is never offered.
    std::vector<Product*> getAllProducts();
    std::vector<Representation*> getAllRepresentations();

private:
    ReportManager();
    // Leftover product rows of a report form that was never saved.
    void configure();
    template <typename Row>
    void importList(const nlohmann::json& items, void (ReportManager::*remove)(),
                    qint32 (ReportManager::*insert)(const QString&, bool, qint32));
};
