#include "emulator/server/UserRouteSupport.h"

#include "emulator/server/ServerContext.h"
#include "platform/core/Digest.h"

#include <QByteArray>

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace emulator::userroutes {

namespace {

// The user-data collections whose ids come from nextId.
constexpr const char* kIssuedCollections[] = {"favoriteFolders", "favoriteRelations", "shareLinks", "contacts"};
constexpr const char* kCounterKey = "_nextId";

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::string> decode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string_view rawPath(const httplib::Request& request) {
    const std::string_view target = request.target;
    return target.substr(0, target.find('?'));
}

}  // namespace

bool constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

bool secretsEqual(std::string_view a, std::string_view b) {
    const QByteArray digestA = core::Digest::sha512(QByteArrayView(a.data(), qsizetype(a.size())));
    const QByteArray digestB = core::Digest::sha512(QByteArrayView(b.data(), qsizetype(b.size())));
    return constantTimeEquals(std::string_view(digestA.constData(), std::size_t(digestA.size())),
                              std::string_view(digestB.constData(), std::size_t(digestB.size())));
}

std::optional<std::string> percentDecode(std::string_view text) {
    return decode(text, false);
}

std::optional<std::multimap<std::string, std::string>> parseForm(std::string_view body) {
    std::multimap<std::string, std::string> fields;
    std::size_t start = 0;
    while (start <= body.size()) {
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string_view pair = body.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t equals = pair.find('=');
            auto key = decode(pair.substr(0, equals), true);
            auto value = decode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true);
            if (!key || !value) {
                return std::nullopt;
            }
            fields.emplace(std::move(*key), std::move(*value));
        }
        start = end + 1;
    }
    return fields;
}

std::vector<std::string> rawPathSegments(const httplib::Request& request) {
    std::vector<std::string> segments;
    const std::string_view path = rawPath(request);
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            segments.emplace_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return segments;
}

std::multimap<std::string, std::string> queryParameters(const httplib::Request& request) {
    const std::string_view target = request.target;
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) {
        return {};
    }
    return parseForm(target.substr(question + 1)).value_or(std::multimap<std::string, std::string>());
}

std::optional<std::string> queryValue(const httplib::Request& request, const std::string& name) {
    const auto parameters = queryParameters(request);
    const auto it = parameters.find(name);
    if (it == parameters.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<BasicCredentials> basicCredentials(const httplib::Request& request) {
    const std::string header = request.get_header_value("Authorization");
    constexpr std::string_view kScheme = "basic ";
    if (header.size() <= kScheme.size() ||
        !std::equal(kScheme.begin(), kScheme.end(), header.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
        return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(header.substr(kScheme.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    const std::string pair = decoded.decoded.toStdString();
    const std::size_t colon = pair.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    return BasicCredentials{pair.substr(0, colon), pair.substr(colon + 1)};
}

std::string mediaType(const httplib::Request& request) {
    std::string type = request.get_header_value("Content-Type");
    type = type.substr(0, type.find(';'));
    type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }), type.end());
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return type;
}

void sendError(httplib::Response& response, int status, const std::string& reason) {
    ServerContext::sendJson(response, {{"error", reason}}, status);
}

std::optional<nlohmann::json> requireJsonObject(const httplib::Request& request, httplib::Response& response) {
    if (mediaType(request) != "application/json") {
        sendError(response, 400, "the body must be sent as application/json");
        return std::nullopt;
    }
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        sendError(response, 400, "the body must be a JSON object");
        return std::nullopt;
    }
    return body;
}

bool isDecimalId(std::string_view text) {
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    if (text.size() > 1 && text.front() == '0') {
        return false;
    }
    return std::stoll(std::string(text)) <= std::numeric_limits<std::int32_t>::max();
}

std::optional<std::int64_t> jsonInteger(const nlohmann::json& value) {
    if (!value.is_number_integer()) {
        return std::nullopt;
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
            return std::nullopt;
        }
        return std::int64_t(number);
    }
    const auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return number;
}

bool isShareUuid(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isDeviceUid(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

std::string idText(const nlohmann::json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number_integer()) {
        return std::to_string(value.get<std::int64_t>());
    }
    return {};
}

std::string nextId(nlohmann::json& state) {
    if (!state.contains(kCounterKey) || !state[kCounterKey].is_number_integer()) {
        // Start above every id the content folder already holds, so that handed-out ids never clash.
        std::int64_t highest = 0;
        for (const char* collection : kIssuedCollections) {
            for (const nlohmann::json& record : arrayOf(state, collection)) {
                const std::string id = idText(record.value("id", nlohmann::json()));
                if (isDecimalId(id)) {
                    highest = std::max<std::int64_t>(highest, std::stoll(id));
                }
            }
        }
        state[kCounterKey] = highest + 1;
    }
    const std::int64_t id = state[kCounterKey].get<std::int64_t>();
    state[kCounterKey] = id + 1;
    return std::to_string(id);
}

nlohmann::json* findById(nlohmann::json& state, const char* array, const std::string& id) {
    for (nlohmann::json& record : arrayOf(state, array)) {
        if (record.is_object() && idText(record.value("id", nlohmann::json())) == id) {
            return &record;
        }
    }
    return nullptr;
}

nlohmann::json& arrayOf(nlohmann::json& state, const char* key) {
    nlohmann::json& array = state[key];
    if (!array.is_array()) {
        array = nlohmann::json::array();
    }
    return array;
}

nlohmann::json publicView(const nlohmann::json& record) {
    if (!record.is_object()) {
        return record;
    }
    nlohmann::json view = nlohmann::json::object();
    for (const auto& [key, value] : record.items()) {
        if (key.empty() || key.front() != '_') {
            view[key] = value;
        }
    }
    return view;
}

}  // namespace emulator::userroutes
