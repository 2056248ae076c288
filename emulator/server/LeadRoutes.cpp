// Lead capture: the product and representation lists the form offers, the registration of a
// contact report, and the business card and photo uploads that follow it.
//
// A report is checked key by key against the types the app sends (numbers, texts, booleans; keys
// without a value left out, never null), and kept as sent so that tests can compare it. Uploads must
// be exactly one JPEG part of the expected name; their bytes are not kept, only size and type.
#include "emulator/server/EmulatorServer.h"
#include "emulator/server/UserRouteSupport.h"

#include <httplib.h>

#include <map>

namespace emulator {

namespace {

using nlohmann::json;
using namespace userroutes;

// The value types a report or product key may hold. Products is only checked to be an array here;
// its entries are checked by productProblem.
enum class Kind { Integer, Text, Boolean, Products };

const std::map<std::string, Kind>& reportKeys() {
    // Built once on first use. Every key is optional, but a key that is present must have the
    // listed kind.
    static const std::map<std::string, Kind> keys = {
        {"id", Kind::Integer},
        {"company", Kind::Text},
        {"lastname", Kind::Text},
        {"department", Kind::Text},
        {"street", Kind::Text},
        {"place", Kind::Text},
        {"phone", Kind::Text},
        {"mail", Kind::Text},
        {"website", Kind::Text},
        {"notice", Kind::Text},
        {"contactperson", Kind::Text},
        {"leaderperson", Kind::Text},
        {"representation_id", Kind::Integer},
        {"date", Kind::Text},
        {"urgent", Kind::Boolean},
        {"devicename", Kind::Text},
        {"products", Kind::Products},
    };
    return keys;
}

// Every product entry carries all of these; "date" here is a flag, unlike the report's "date".
const std::map<std::string, Kind>& productKeys() {
    static const std::map<std::string, Kind> keys = {
        {"product_id", Kind::Integer}, {"get", Kind::Boolean},    {"send", Kind::Boolean}, {"info", Kind::Boolean},
        {"date", Kind::Boolean},       {"create", Kind::Boolean}, {"notice", Kind::Text},
    };
    return keys;
}

// Integer means whatever jsonInteger accepts. Products checks only that the value is an array, not
// what it contains.
bool hasKind(const json& value, Kind kind) {
    switch (kind) {
        case Kind::Integer:
            return jsonInteger(value).has_value();
        case Kind::Text:
            return value.is_string();
        case Kind::Boolean:
            return value.is_boolean();
        case Kind::Products:
            return value.is_array();
    }
    // Reached only for a value outside the enum, which matches no kind.
    return false;
}

// Supplies the phrase that ends each 400 message, e.g. "report key \"urgent\" must be a boolean".
const char* leadKindName(Kind kind) {
    switch (kind) {
        case Kind::Integer:
            return "a whole number";
        case Kind::Text:
            return "a text";
        case Kind::Boolean:
            return "a boolean";
        case Kind::Products:
            return "an array of product objects";
    }
    return "";
}

// The first problem with `product`, or nullopt.
std::optional<std::string> productProblem(const json& product) {
    // Unknown keys are reported before missing or mistyped ones. In the second pass std::map order
    // decides, so a product lacking both "get" and "create" is reported for "create".
    if (!product.is_object()) {
        return "each of \"products\" must be an object";
    }
    for (const auto& [key, value] : product.items()) {
        if (!productKeys().contains(key)) {
            return "unexpected product key \"" + key + "\"";
        }
    }
    for (const auto& [key, kind] : productKeys()) {
        // product[key] is read only after contains has passed, so the const lookup never meets a
        // missing key.
        if (!product.contains(key) || !hasKind(product[key], kind)) {
            return "product key \"" + key + "\" must be present and " + leadKindName(kind);
        }
    }
    return std::nullopt;
}

std::optional<std::string> reportProblem(const json& report) {
    // nlohmann::json keeps object keys sorted by default, so when several keys are bad the
    // alphabetically first one is reported.
    for (const auto& [key, value] : report.items()) {
        const auto known = reportKeys().find(key);
        if (known == reportKeys().end()) {
            return "unexpected report key \"" + key + "\"";
        }
        if (!hasKind(value, known->second)) {
            return "report key \"" + key + "\" must be " + leadKindName(known->second);
        }
    }
    // By this point "products", if present, has passed the array check, so the loop visits its
    // entries; an empty array passes.
    if (report.contains("products")) {
        for (const json& product : report["products"]) {
            if (auto problem = productProblem(product)) {
                return problem;
            }
        }
    }
    return std::nullopt;
}

void registerLists(httplib::Server& server, ServerContext& context) {
    // Builds one GET handler per state key. key points at a string literal and context is held by
    // reference, so the context must outlive the server.
    const auto list = [&context](const char* key) {
        return [&context, key](const httplib::Request& request, httplib::Response& response) {
            // Without a user the handler returns at once and writes nothing more itself.
            if (!context.requireUser(request, response)) {
                return;
            }
            // The list is built inside withState and returned by value, so the answer is sent from
            // this copy and not from the state.
            const json items = context.withState([key](json& state) {
                json all = json::array();
                for (const json& item : arrayOf(state, key)) {
                    all.push_back(publicView(item));
                }
                return all;
            });
            ServerContext::sendJson(response, {{"items", items}});
        };
    };
    server.Get("/api2/vsLeadscanProducts/get", list("products"));
    server.Get("/api2/vsLeadscanRepresentations/get", list("representations"));
}

void registerContacts(httplib::Server& server, ServerContext& context) {
    server.Post("/api2/vsLeadscanContacts/register",
                [&context](const httplib::Request& request, httplib::Response& response) {
                    // Checks run in a fixed order: the user, then a JSON object body, then the
                    // report's keys. The first failure answers and stops the handler.
                    const auto user = context.requireUser(request, response);
                    if (!user) {
                        return;
                    }
                    const auto report = requireJsonObject(request, response);
                    if (!report) {
                        return;
                    }
                    if (auto problem = reportProblem(*report)) {
                        sendError(response, 400, *problem);
                        return;
                    }
                    // A report edited after registration comes again and gets a new contact.
                    const std::string id = context.withState([&](json& state) {
                        const std::string contactId = nextId(state);
                        // The report is stored unchanged next to its owning user, with empty lists
                        // that the upload route below appends to.
                        arrayOf(state, "contacts")
                            .push_back({{"id", contactId},
                                        {"_user", *user},
                                        {"report", *report},
                                        {"businesscards", json::array()},
                                        {"photos", json::array()}});
                        return contactId;
                    });
                    // The id alone, as text: the app reads no "success" here.
                    ServerContext::sendJson(response, {{"id", id}});
                });

    server.Post(
        "/api2/vsLeadscanContacts/(addBusinesscard|addPhoto)/([^/]+)",
        [&context](const httplib::Request& request, httplib::Response& response) {
            const auto user = context.requireUser(request, response);
            if (!user) {
                return;
            }
            // matches[1] is the action group of the pattern, and matches[2] is the contact id,
            // which may be any run of characters without a slash.
            const bool businessCard = request.matches[1] == "addBusinesscard";
            const std::string contactId = request.matches[2];
            const std::string part = businessCard ? "businesscard" : "photo";
            // Exactly one file part is allowed, and its field name must be "businesscard" or
            // "photo" to match the action.
            if (!request.is_multipart_form_data() || request.files.size() != 1 || !request.has_file(part)) {
                sendError(response, 400, "the body must be multipart with exactly one part \"" + part + "\"");
                return;
            }
            const httplib::MultipartFormData file = request.get_file_value(part);
            // The first three bytes that a JPEG file begins with; the declared type and file name
            // alone are not enough.
            const bool jpegBytes = file.content.size() >= 3 && static_cast<unsigned char>(file.content[0]) == 0xFF &&
                                   static_cast<unsigned char>(file.content[1]) == 0xD8 &&
                                   static_cast<unsigned char>(file.content[2]) == 0xFF;
            if (file.content_type != "image/jpeg" || file.filename != part + ".jpg" || !jpegBytes) {
                sendError(response, 400, "the part must be a JPEG named \"" + part + ".jpg\" sent as image/jpeg");
                return;
            }
            const bool stored = context.withState([&](json& state) {
                // A non-decimal id, an unknown id and another user's contact all end as false, so
                // each gets the same 404.
                json* contact = isDecimalId(contactId) ? findById(state, "contacts", contactId) : nullptr;
                if (!contact || idText(contact->value("_user", json())) != *user) {
                    return false;
                }
                arrayOf(*contact, businessCard ? "businesscards" : "photos")
                    .push_back({{"size", file.content.size()}, {"contentType", file.content_type}});
                return true;
            });
            if (!stored) {
                sendError(response, 404, "no contact " + contactId + " of this user");
                return;
            }
            ServerContext::sendJson(response, {{"success", true}});
        });
}

}  // namespace

// Both groups share one context, and the upload routes look up contacts that the register route
// stored there.
void registerLeadRoutes(httplib::Server& server, ServerContext& context) {
    registerLists(server, context);
    registerContacts(server, context);
}

}  // namespace emulator
