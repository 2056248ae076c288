// Per-user data the app writes to the server: favourite folders and the files in them, read
// confirmations, share links and their read state, and the signed share address a recipient opens.
//
// Every record carries its owner under "_user"; a user sees and changes only their own. Ids handed
// out are text, as the app reads them. Bodies are checked against exactly what the app sends (JSON
// numbers where it sends numbers, text where it sends text, no other keys), and a mismatch answers
// 400 with a short reason, so that a client mistake shows in the test that made it.
#include "emulator/server/EmulatorServer.h"
#include "emulator/server/UserRouteSupport.h"
#include "platform/core/Digest.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

#include <httplib.h>

#include <fstream>
#include <iterator>
#include <set>

namespace emulator {

namespace {

using nlohmann::json;
using namespace userroutes;

std::string ownerOf(const json& record) {
    return idText(record.value("_user", json()));
}

// Names the first key of `body` outside `allowed`, if any.
std::optional<std::string> unexpectedKey(const json& body, const std::set<std::string>& allowed) {
    for (const auto& [key, value] : body.items()) {
        if (!allowed.contains(key)) {
            return key;
        }
    }
    return std::nullopt;
}

bool rejectUnexpectedKeys(const json& body, const std::set<std::string>& allowed, httplib::Response& response) {
    if (auto key = unexpectedKey(body, allowed)) {
        sendError(response, 400, "unexpected key \"" + *key + "\"");
        return true;
    }
    return false;
}

// The id under `key` of a JSON body, where the app sends a number.
std::optional<std::int64_t> integerField(const json& body, const char* key) {
    return body.contains(key) ? jsonInteger(body[key]) : std::nullopt;
}

bool isNonEmptyText(const json& body, const char* key) {
    return body.contains(key) && body[key].is_string() && !body[key].get<std::string>().empty();
}

bool localeKnown(json& state, const std::string& localeId) {
    return findById(state, "locales", localeId) != nullptr;
}

bool localeAssigned(json& state, const std::string& userId, const std::string& localeId) {
    const json* user = findById(state, "users", userId);
    if (!user || !user->contains("locales") || !(*user)["locales"].is_array()) {
        return true;
    }
    const json& locales = (*user)["locales"];
    return std::any_of(locales.begin(), locales.end(), [&localeId](const json& id) { return idText(id) == localeId; });
}

// The record of `array` with `id` owned by `userId`, or null.
json* ownedRecord(json& state, const char* array, const std::string& id, const std::string& userId) {
    json* record = findById(state, array, id);
    return record && ownerOf(*record) == userId ? record : nullptr;
}

json* shareLinkWithUuid(json& state, const std::string& uuid) {
    for (json& link : arrayOf(state, "shareLinks")) {
        if (link.is_object() && link.value("share_uuid", std::string()) == uuid) {
            return &link;
        }
    }
    return nullptr;
}

// A link the recipient opened before the app registered it is kept unregistered until then.
bool isRegistered(const json& link) {
    return link.value("_registered", true);
}

// Whether `link` is the link of `file` and `userId`. A link the control API marked read before anyone
// registered or opened it names neither yet; it takes them from the first that does.
bool adoptOrMatch(json& link, const std::string& file, const std::string& userId) {
    if (!link.contains("file_id")) {
        link["file_id"] = file;
        link["_user"] = userId;
        return true;
    }
    return idText(link.value("file_id", json())) == file && ownerOf(link) == userId;
}

// "yyyy-MM-dd HH:mm:ss", a real date and time. Read as UTC: read in the local zone, a time inside a
// daylight-saving gap would wrongly count as invalid.
bool isServerDateText(const std::string& text) {
    if (text.size() != 19 || text[10] != ' ') {
        return false;
    }
    const QString date = QString::fromStdString(text.substr(0, 10));
    const QString time = QString::fromStdString(text.substr(11));
    const QDate parsedDate = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    const QTime parsedTime = QTime::fromString(time, QStringLiteral("HH:mm:ss"));
    return parsedDate.isValid() && parsedTime.isValid() && parsedDate.toString(QStringLiteral("yyyy-MM-dd")) == date &&
           parsedTime.toString(QStringLiteral("HH:mm:ss")) == time;
}

// The parts of a folder rename, from a JSON or a form-encoded body: the app's encoding depends on
// which request serializer happens to be installed when it renames.
struct Rename {
    std::string id;
    std::string name;
};

std::optional<Rename> renameFromBody(const httplib::Request& request, httplib::Response& response) {
    const std::string type = mediaType(request);
    if (type == "application/json") {
        const auto body = requireJsonObject(request, response);
        if (!body || rejectUnexpectedKeys(*body, {"id", "name"}, response)) {
            return std::nullopt;
        }
        const auto id = integerField(*body, "id");
        if (!id || *id <= 0 || !isNonEmptyText(*body, "name")) {
            sendError(response, 400, "a rename is {\"id\": <folder id as a number>, \"name\": <non-empty text>}");
            return std::nullopt;
        }
        return Rename{std::to_string(*id), (*body)["name"].get<std::string>()};
    }
    if (type == "application/x-www-form-urlencoded") {
        const auto form = parseForm(request.body);
        if (!form || form->size() != 2 || form->count("id") != 1 || form->count("name") != 1) {
            sendError(response, 400, "a form rename holds exactly the fields \"id\" and \"name\"");
            return std::nullopt;
        }
        Rename rename{form->find("id")->second, form->find("name")->second};
        if (!isDecimalId(rename.id) || rename.id == "0" || rename.name.empty()) {
            sendError(response, 400, "\"id\" must be a folder id and \"name\" non-empty");
            return std::nullopt;
        }
        return rename;
    }
    sendError(response, 400, "the body must be JSON or form-encoded");
    return std::nullopt;
}

void registerFavoriteFolders(httplib::Server& server, ServerContext& context) {
    server.Post("/api2/favorite/folders", [&context](const httplib::Request& request, httplib::Response& response) {
        const auto user = context.requireUser(request, response);
        if (!user) {
            return;
        }
        const auto body = requireJsonObject(request, response);
        if (!body || rejectUnexpectedKeys(*body, {"name", "locale_id"}, response)) {
            return;
        }
        if (!isNonEmptyText(*body, "name")) {
            sendError(response, 400, "\"name\" must be a non-empty text");
            return;
        }
        if (!(*body)["locale_id"].is_string() || !isDecimalId((*body)["locale_id"].get<std::string>())) {
            sendError(response, 400, "\"locale_id\" must be the locale id as text");
            return;
        }
        const std::string localeId = (*body)["locale_id"].get<std::string>();
        const auto id = context.withState([&](json& state) -> std::optional<std::string> {
            if (!localeKnown(state, localeId) || !localeAssigned(state, *user, localeId)) {
                return std::nullopt;
            }
            const std::string folderId = nextId(state);
            arrayOf(state, "favoriteFolders")
                .push_back({{"id", folderId}, {"name", (*body)["name"]}, {"locale_id", localeId}, {"_user", *user}});
            return folderId;
        });
        if (!id) {
            sendError(response, 400, "the locale is unknown or not assigned to the user");
            return;
        }
        ServerContext::sendJson(response, {{"success", true}, {"id", *id}});
    });

    server.Get("/api2/favorite/folders", [&context](const httplib::Request& request, httplib::Response& response) {
        const auto user = context.requireUser(request, response);
        if (!user) {
            return;
        }
        const auto locale = queryValue(request, "locale");
        if (!locale || !isDecimalId(*locale)) {
            sendError(response, 400, "the query needs \"locale\", the locale id");
            return;
        }
        const json items = context.withState([&](json& state) {
            json list = json::array();
            for (const json& folder : arrayOf(state, "favoriteFolders")) {
                if (ownerOf(folder) == *user && idText(folder.value("locale_id", json())) == *locale) {
                    list.push_back(publicView(folder));
                }
            }
            return list;
        });
        ServerContext::sendJson(response, {{"items", items}});
    });

    server.Put("/api2/favorite/folders", [&context](const httplib::Request& request, httplib::Response& response) {
        const auto user = context.requireUser(request, response);
        if (!user) {
            return;
        }
        const auto rename = renameFromBody(request, response);
        if (!rename) {
            return;
        }
        const bool renamed = context.withState([&](json& state) {
            json* folder = ownedRecord(state, "favoriteFolders", rename->id, *user);
            if (folder) {
                (*folder)["name"] = rename->name;
            }
            return folder != nullptr;
        });
        if (!renamed) {
            sendError(response, 404, "no favourite folder " + rename->id + " of this user");
            return;
        }
        ServerContext::sendJson(response, {{"success", true}});
    });

    // Deleting a folder deletes the favourites in it, as nothing could reach them any more.
    server.Delete("/api2/favorite/folders", [&context](const httplib::Request& request, httplib::Response& response) {
        const auto user = context.requireUser(request, response);
        if (!user) {
            return;
        }
        const auto id = queryValue(request, "id");
        if (!id || !isDecimalId(*id)) {
            sendError(response, 400, "the query needs \"id\", the folder id");
            return;
        }
        const bool deleted = context.withState([&](json& state) {
            if (!ownedRecord(state, "favoriteFolders", *id, *user)) {
                return false;
            }
            json& folders = arrayOf(state, "favoriteFolders");
            folders.erase(std::remove_if(folders.begin(), folders.end(),
                                         [&](const json& folder) { return idText(folder.value("id", json())) == *id; }),
                          folders.end());
            json& relations = arrayOf(state, "favoriteRelations");
            relations.erase(std::remove_if(relations.begin(), relations.end(),
                                           [&](const json& relation) {
                                               return ownerOf(relation) == *user &&
                                                      idText(relation.value("folder_id", json())) == *id;
                                           }),
                            relations.end());
            return true;
        });
        if (!deleted) {
            sendError(response, 404, "no favourite folder " + *id + " of this user");
            return;
        }
        ServerContext::sendJson(response, {{"success", true}});
    });
}

void registerFavoriteFiles(httplib::Server& server, ServerContext& context) {
    server.Post("/api2/favorite/files", [&context](const httplib::Request& request, httplib::Response& response) {
        const auto user = context.requireUser(request, response);
        if (!user) {
            return;
        }
        const auto body = requireJsonObject(request, response);
        if (!body || rejectUnexpectedKeys(*body, {"folder_id", "file_id"}, response)) {
            return;
        }
        const auto folderId = integerField(*body, "folder_id");
        const auto fileId = integerField(*body, "file_id");
        if (!folderId || *folderId < 0 || !fileId || *fileId <= 0) {
            sendError(response, 400,
                      "a favourite is {\"folder_id\": <number, 0 for none>, \"file_id\": <number>}, both numbers");
            return;
        }
        const std::string folder = std::to_string(*folderId);
        const std::string file = std::to_string(*fileId);
        int status = 200;
        const std::string id = context.withState([&](json& state) -> std::string {
            if (folder != "0" && !ownedRecord(state, "favoriteFolders", folder, *user)) {
                status = 404;
                return "no favourite folder " + folder + " of this user";
            }
            if (!findById(state, "documents", file)) {
                status = 404;
                return "no document " + file;
            }
            json& relations = arrayOf(state, "favoriteRelations");
            // The same favourite twice keeps one record: the app repeats a create whose answer it lost.
            for (const json& relation : relations) {
                if (ownerOf(relation) == *user && idText(relation.value("folder_id", json())) == folder &&
                    idText(relation.value("file_id", json())) == file) {
                    return idText(relation.value("id", json()));
                }
            }
            const std::string relationId = nextId(state);
            relations.push_back({{"id", relationId}, {"folder_id", folder}, {"file_id", file}, {"_user", *user}});
            return relationId;
        });
        if (status != 200) {
            sendError(response, status, id);
            return;
        }
        ServerContext::sendJson(response, {{"success", true}, {"id", id}});
    });

    server.Get("/api2/favorite/files", [&context](const httplib::Request& request, httplib::Response& response) {
        const auto user = context.requireUser(request, response);
        if (!user) {
            return;
        }
        const json items = context.withState([&](json& state) {
            json list = json::array();
            for (const json& relation : arrayOf(state, "favoriteRelations")) {
                if (ownerOf(relation) == *user) {
                    list.push_back(publicView(relation));
                }
            }
            return list;
        });
        ServerContext::sendJson(response, {{"items", items}});
    });

    server.Delete("/api2/favorite/files", [&context](const httplib::Request& request, httplib::Response& response) {
        const auto user = context.requireUser(request, response);
        if (!user) {
            return;
        }
        const auto folder = queryValue(request, "folder_id");
        const auto file = queryValue(request, "file_id");
        if (!folder || !file || !isDecimalId(*folder) || !isDecimalId(*file)) {
            sendError(response, 400, "the query needs \"folder_id\" (0 for none) and \"file_id\"");
            return;
        }
        const bool deleted = context.withState([&](json& state) {
            json& relations = arrayOf(state, "favoriteRelations");
            const auto before = relations.size();
            relations.erase(std::remove_if(relations.begin(), relations.end(),
                                           [&](const json& relation) {
                                               return ownerOf(relation) == *user &&
                                                      idText(relation.value("folder_id", json())) == *folder &&
                                                      idText(relation.value("file_id", json())) == *file;
                                           }),
                            relations.end());
            return relations.size() != before;
        });
        if (!deleted) {
            sendError(response, 404, "no favourite of document " + *file + " in folder " + *folder);
            return;
        }
        ServerContext::sendJson(response, {{"success", true}});
    });
}

void registerReadConfirmation(httplib::Server& server, ServerContext& context) {
    server.Post("/api2/read/confirm/([^/]+)", [&context](const httplib::Request& request, httplib::Response& response) {
        const auto user = context.requireUser(request, response);
        if (!user) {
            return;
        }
        const std::string fileId = request.matches[1];
        const auto body = requireJsonObject(request, response);
        if (!body || rejectUnexpectedKeys(*body, {"confirm_date"}, response)) {
            return;
        }
        if (!(*body).contains("confirm_date") || !(*body)["confirm_date"].is_string() ||
            !isServerDateText((*body)["confirm_date"].get<std::string>())) {
            sendError(response, 400, "\"confirm_date\" must be a text \"yyyy-MM-dd HH:mm:ss\" (UTC)");
            return;
        }
        const bool stored = context.withState([&](json& state) {
            if (!isDecimalId(fileId) || !findById(state, "documents", fileId)) {
                return false;
            }
            arrayOf(state, "readConfirmations")
                .push_back({{"file_id", fileId}, {"_user", *user}, {"confirm_date", (*body)["confirm_date"]}});
            return true;
        });
        if (!stored) {
            sendError(response, 404, "no document " + fileId);
            return;
        }
        ServerContext::sendJson(response, {{"success", true}});
    });
}

void registerShareLinks(httplib::Server& server, ServerContext& context) {
    server.Post("/api2/share/readstate", [&context](const httplib::Request& request, httplib::Response& response) {
        const auto user = context.requireUser(request, response);
        if (!user) {
            return;
        }
        const auto body = requireJsonObject(request, response);
        if (!body || rejectUnexpectedKeys(*body, {"file_id", "share_uuid"}, response)) {
            return;
        }
        const auto fileId = integerField(*body, "file_id");
        if (!fileId || *fileId <= 0 || !(*body).contains("share_uuid") || !(*body)["share_uuid"].is_string() ||
            !isShareUuid((*body)["share_uuid"].get<std::string>())) {
            sendError(response, 400,
                      "a share link is {\"file_id\": <number>, \"share_uuid\": <32 lower-case hex digits>}");
            return;
        }
        const std::string file = std::to_string(*fileId);
        const std::string uuid = (*body)["share_uuid"].get<std::string>();
        int status = 200;
        const std::string answer = context.withState([&](json& state) -> std::string {
            if (!findById(state, "documents", file)) {
                status = 404;
                return "no document " + file;
            }
            if (json* link = shareLinkWithUuid(state, uuid)) {
                // Known already: registered before (the app repeats a lost answer) or opened by the
                // recipient before the app registered it. Either way it must be the same link.
                if (!adoptOrMatch(*link, file, *user)) {
                    status = 409;
                    return "the share uuid belongs to another document or user";
                }
                (*link)["_registered"] = true;
                return idText(link->value("id", json()));
            }
            const std::string id = nextId(state);
            arrayOf(state, "shareLinks")
                .push_back({{"id", id},
                            {"file_id", file},
                            {"share_uuid", uuid},
                            {"_user", *user},
                            {"_read", false},
                            {"_registered", true}});
            return id;
        });
        if (status != 200) {
            sendError(response, status, answer);
            return;
        }
        ServerContext::sendJson(response, {{"success", true}, {"id", answer}});
    });

    server.Get("/api2/share/readstate", [&context](const httplib::Request& request, httplib::Response& response) {
        const auto user = context.requireUser(request, response);
        if (!user) {
            return;
        }
        const auto uuid = queryValue(request, "share_uuid");
        if (!uuid || !isShareUuid(*uuid)) {
            sendError(response, 400, "the query needs \"share_uuid\", 32 lower-case hex digits");
            return;
        }
        const std::optional<bool> read = context.withState([&](json& state) -> std::optional<bool> {
            const json* link = shareLinkWithUuid(state, *uuid);
            if (!link || !isRegistered(*link) || ownerOf(*link) != *user) {
                return std::nullopt;
            }
            return link->value("_read", false);
        });
        if (!read) {
            sendError(response, 404, "no registered share link " + *uuid + " of this user");
            return;
        }
        ServerContext::sendJson(response, {{"read", *read ? "1" : "0"}});
    });
}

// The time component of a share address: a signed 32-bit number of seconds.
bool isShareTime(const std::string& text) {
    const bool negative = !text.empty() && text.front() == '-';
    const std::string digits = negative ? text.substr(1) : text;
    return isDecimalId(digits) || (negative && digits == "2147483648");
}

// The address a recipient opens. It is signed with the app secret over the locale, document, time,
// user and that user's secret; the uuid is not signed, it only names the link whose read state flips.
// Link age is not checked: nothing in the interface fixes a lifetime, and the demo reuses old mails.
void registerShareAddress(httplib::Server& server, ServerContext& context) {
    server.Get("/api2/share/([^/]+)/([^/]+)/([^/]+)/([^/]+)/([^/]+)/([^/]+)", [&context](
                                                                                  const httplib::Request& request,
                                                                                  httplib::Response& response) {
        const std::string locale = request.matches[1];
        const std::string file = request.matches[2];
        const std::string time = request.matches[3];
        const std::string userId = request.matches[4];
        const std::string signature = request.matches[5];
        const std::string uuid = request.matches[6];
        const bool hexSignature = signature.size() == 128 &&
                                  std::all_of(signature.begin(), signature.end(),
                                              [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
        if (!isDecimalId(locale) || !isDecimalId(file) || !isShareTime(time) || !isDecimalId(userId) || !hexSignature ||
            !isShareUuid(uuid)) {
            sendError(response, 400, "expected share/<locale>/<document>/<time>/<user>/<128 hex HMAC>/<32 hex uuid>");
            return;
        }
        const bool opening = request.method != "HEAD";
        int status = 200;
        std::string reason;
        json document;
        context.withState([&](json& state) {
            const std::string appSecret = state.value("appSecret", std::string());
            const json* user = findById(state, "users", userId);
            const std::string secret = user && (*user).contains("secret") && (*user)["secret"].is_string()
                                           ? (*user)["secret"].get<std::string>()
                                           : std::string();
            const QByteArray message = QByteArray::fromStdString(locale + file + time + userId + secret);
            const QByteArray expected =
                core::Digest::hmacSha512Hex(QByteArray::fromStdString(appSecret), message).toLatin1();
            if (appSecret.empty() || secret.empty() ||
                !constantTimeEquals(std::string_view(expected.constData(), std::size_t(expected.size())), signature)) {
                status = 403;
                reason = "the share address is not validly signed";
                return;
            }
            const json* found = findById(state, "documents", file);
            if (!found || !localeKnown(state, locale)) {
                status = 404;
                reason = "no document " + file + " in locale " + locale;
                return;
            }
            document = *found;
            json* link = shareLinkWithUuid(state, uuid);
            if (link && link->contains("file_id") && !adoptOrMatch(*link, file, userId)) {
                status = 409;
                reason = "the share uuid belongs to another document or user";
                return;
            }
            if (!opening) {
                return;
            }
            if (link) {
                adoptOrMatch(*link, file, userId);
                (*link)["_read"] = true;
                return;
            }
            // Opened before the app registered the link: keep it, read, for the registration.
            arrayOf(state, "shareLinks")
                .push_back({{"id", nextId(state)},
                            {"file_id", file},
                            {"share_uuid", uuid},
                            {"_user", userId},
                            {"_read", true},
                            {"_registered", false}});
        });
        if (status != 200) {
            sendError(response, status, reason);
            return;
        }
        const auto path = document.contains("_file") && document["_file"].is_string()
                              ? context.contentFile(document["_file"].get<std::string>())
                              : std::nullopt;
        std::ifstream stream;
        if (path) {
            stream.open(*path, std::ios::binary);
        }
        if (!stream) {
            sendError(response, 500, "the content folder holds no file for document " + file);
            return;
        }
        std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        const std::string type = document.value("file_mime_type", std::string("application/octet-stream"));
        response.status = 200;
        response.set_content(std::move(bytes), type);
    });
}

}  // namespace

void registerUserDataRoutes(httplib::Server& server, ServerContext& context) {
    registerFavoriteFolders(server, context);
    registerFavoriteFiles(server, context);
    registerReadConfirmation(server, context);
    registerShareLinks(server, context);
    registerShareAddress(server, context);
}

}  // namespace emulator
