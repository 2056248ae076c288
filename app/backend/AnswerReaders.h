#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace net {
struct Result;
}

// The readers of the server's answers to the login, account, lead, favourite and share requests: what the REST
// client takes from an answer, apart from sending the request and acting on what was read, so that each can be
// tested and fuzzed on its own. None of them touches the store, the keychain or the network.

// --- Login ----------------------------------------------------------------------------------------------------------

// Reading the login answer: only a present and true "success" yields the values. A missing answer, one that is not
// an object or one without "success" is logged as an error; "success" false is a refusal and logs nothing.
std::optional<QString> _getTokenFromLoginResponse(const nlohmann::json& answer);
std::optional<QString> _getSecretFromLoginResponse(const nlohmann::json& answer);
// "userId" when it is a whole decimal text within range (NumberFromString); a JSON number counts as absent.
std::optional<qint64> _getUserIdFromLoginResponse(const nlohmann::json& answer);

// Everything a login call takes from its answer.
struct LoginAnswer {
    std::optional<QString> token;
    std::optional<QString> secret;
    std::optional<qint64> userId;
};
LoginAnswer readLoginAnswer(const nlohmann::json& answer);

// --- Account --------------------------------------------------------------------------------------------------------

// The maintenance check's reply: whether the server is in maintenance. A 404 means the server has none; any other
// failure, an empty answer or a "maintenance" that is true or a non-zero number means it is (failures are logged).
bool readMaintenanceReply(const net::Result& result);

// The minimum-version check's reply: (update required, the minimum version the server names). Only a 426 requires
// an update, with its body as the version's text.
std::pair<bool, QString> readMinAppVersionReply(const net::Result& result);

// The server's "version" as text: a text as it is, another value in its JSON form, nothing for none.
QString readApiVersionAnswer(const nlohmann::json& answer);

// --- Leads ----------------------------------------------------------------------------------------------------------

// The "items" of a product or representation list; null when the answer has none.
nlohmann::json readLeadItemsAnswer(const nlohmann::json& answer);

// The server id of a registered contact: "id" as a text holding a number, nothing otherwise.
std::optional<qint64> readRegisteredContactID(const nlohmann::json& answer);

// --- Favourites, read confirmations, share links --------------------------------------------------------------------

// Whether the answer is an object whose "success" is true.
bool readSucceeded(const nlohmann::json& answer);

// The server id of a created favourite folder or favourite: "id" as a text holding a number, when "success" is true.
std::optional<qint64> readCreatedFavoriteID(const nlohmann::json& answer);

// The server id of a created share link: "id" as a text, when "success" is true.
std::optional<QString> readCreatedShareLinkID(const nlohmann::json& answer);

// A share link's read state: "read" as a text holding a non-zero number; anything else reads as not opened.
bool readShareLinkReadState(const nlohmann::json& answer);
