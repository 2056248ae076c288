#include "app/leads/ReportManager.h"

#include "app/backend/InterfaceManager.h"
#include "app/foundation/entities/Contact_Product.h"
#include "app/foundation/entities/Product.h"
#include "app/foundation/entities/Representation.h"
#include "app/foundation/values/Conversion.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"

#include <nlohmann/json.hpp>

namespace {

using store::Predicate;
namespace records = store::records;

template <typename Row>
qint32 insertOrUpdate(const QString& name, bool active, qint32 objID) {
    Row* row = records::findFirstByAttribute<Row>(QStringLiteral("id"), QVariant::fromValue(qint64(objID)));
    if (!row) {
        row = records::create<Row>();
        row->setId(objID);
    }
    row->setName(name);
    row->setActive(active);
    if (auto error = records::saveToStoreAndWait()) {
        LOG_ERROR(QStringLiteral("Error: %1").arg(error->description));
    }
    return objID;
}

template <typename Row>
void removeAll(const char* what) {
    auto& context = records::defaultContext();
    for (Row* row : records::findAll<Row>()) {
        LOG_DEBUG(QStringLiteral("deleting %1: %2").arg(QLatin1String(what), row->name()));
        context.deleteObject(row);
    }
}

template <typename Row>
std::vector<Row*> findActive(const Predicate& predicate) {
    Error error;
    auto rows = records::defaultContext().fetch<Row>(store::FetchRequest(Row::entityName()).where(predicate), &error);
    if (!error.domain.isEmpty() || error.code != 0) {
        LOG_ERROR(QStringLiteral("Error: %1").arg(error.description));
        return {};
    }
    return rows;
}

}  // namespace

ReportManager& ReportManager::instance() {
    static ReportManager manager;
    return manager;
}

ReportManager::ReportManager() {
    configure();
}

void ReportManager::configure() {
    auto& context = records::defaultContext();
    for (Contact_Product* row :
         records::findAllByAttribute<Contact_Product>(QStringLiteral("contact_id"), QVariant::fromValue(qint64(0)))) {
        context.deleteObject(row);
    }
}

template <typename Row>
void ReportManager::importList(const nlohmann::json& items, void (ReportManager::*remove)(),
                               qint32 (ReportManager::*insert)(const QString&, bool, qint32)) {
    // No list means the server was not asked (offline): what is stored stays.
    if (!items.is_array()) {
        return;
    }
    (this->*remove)();
    if (items.empty()) {
        if (auto error = records::saveToStoreAndWait()) {
            LOG_ERROR(QStringLiteral("Error: %1").arg(error->description));
        }
        return;
    }
    for (const nlohmann::json& item : items) {
        if (!item.is_object()) {
            continue;
        }
        const QString name = item.contains("name") && item["name"].is_string()
                                 ? QString::fromStdString(item["name"].get<std::string>())
                                 : QString();
        const bool active = item.contains("active") && Conversion::int32Value(item["active"]) != 0;
        const qint32 id = item.contains("id") ? Conversion::int32Value(item["id"]) : 0;
        (this->*insert)(name, active, id);
    }
}

void ReportManager::updateProducts(std::function<void()> handled) {
    InterfaceManager::sharedInstance().getProductsWithCompletionBlock(
        [this, handled](const nlohmann::json& items) {
            importList<Product>(items, &ReportManager::removeProductsBeforeImport,
                                &ReportManager::insertOrUpdateProductWithName);
            if (handled) {
                handled();
            }
        },
        [handled](const Error&) {
            if (handled) {
                handled();
            }
        });
}

void ReportManager::updateRepresentations(std::function<void()> handled) {
    InterfaceManager::sharedInstance().getRepresentationWithCompletionBlock(
        [this, handled](const nlohmann::json& items) {
            importList<Representation>(items, &ReportManager::removeRepresentationBeforeImport,
                                       &ReportManager::insertOrUpdateRepresenationWithName);
            if (handled) {
                handled();
            }
        },
        [handled](const Error&) {
            if (handled) {
                handled();
            }
        });
}

void ReportManager::removeProductsBeforeImport() {
    removeAll<Product>("product");
}

void ReportManager::removeRepresentationBeforeImport() {
    removeAll<Representation>("representation");
}

qint32 ReportManager::insertOrUpdateProductWithName(const QString& name, bool active, qint32 objID) {
    return insertOrUpdate<Product>(name, active, objID);
}

qint32 ReportManager::insertOrUpdateRepresenationWithName(const QString& name, bool active, qint32 objID) {
    return insertOrUpdate<Representation>(name, active, objID);
}

std::vector<Product*> ReportManager::getAllProducts() {
    return findActive<Product>(Predicate::allOf(
        {Predicate::equal(QStringLiteral("active"), true), Predicate::notEqual(QStringLiteral("id"), qint64(11))}));
}

std::vector<Representation*> ReportManager::getAllRepresentations() {
    return findActive<Representation>(Predicate::equal(QStringLiteral("active"), true));
}
