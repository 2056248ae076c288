#include "app/foundation/values/JsonText.h"

#include <string>
#include <string_view>
#include <vector>

namespace jsontext {
namespace {

using json = nlohmann::json;

constexpr std::string_view kCut = "...";

std::string quoted(std::string_view text) {
    // A cut may split a UTF-8 sequence; the broken end shows as a replacement character.
    return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Appends `text` quoted and escaped; only as much of it as can still show is escaped, so a long text costs no
// more than a short one.
void appendQuoted(std::string& out, const std::string& text, std::size_t limit) {
    const std::size_t room = limit >= out.size() ? limit - out.size() + 1 : 1;
    out += quoted(std::string_view(text).substr(0, room));
}

void appendScalar(std::string& out, const json& value, std::size_t limit) {
    if (value.is_string()) {
        appendQuoted(out, value.get_ref<const std::string&>(), limit);
    } else {
        // Numbers, booleans, null and binary values have no children: their dump does not recurse.
        out += value.dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

// Cuts `out` to at most `limit` bytes without splitting a UTF-8 sequence.
void cutAt(std::string& out, std::size_t limit) {
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) {
        --end;
    }
    out.resize(end);
}

}  // namespace

std::optional<json> parse(const QByteArray& text, Problem* problem, qint64 maxValues) {
    bool tooDeep = false;
    qint64 values = 0;
    // The parser reports the number of arrays and objects open around each one it starts. Discarding one that
    // is too deep keeps everything below it from being built; the rest of the text is still read to its end. Past
    // the value budget every value is discarded, so the tree stops growing there.
    const json::parser_callback_t bound = [&tooDeep, &values, maxValues](int depth, json::parse_event_t event, json&) {
        const bool starts = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        if (starts || event == json::parse_event_t::value) {
            ++values;
        }
        if (values > maxValues) {
            return false;
        }
        if (starts && depth >= kMaxDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    json parsed = json::parse(text.constData(), text.constData() + text.size(), bound, false);
    if (tooDeep || values > maxValues || parsed.is_discarded()) {
        if (problem != nullptr) {
            *problem = tooDeep ? Problem::TooDeep : values > maxValues ? Problem::TooManyValues : Problem::NotJson;
        }
        return std::nullopt;
    }
    return parsed;
}

QString excerpt(const json& value, qsizetype maxLength) {
    const std::size_t limit = maxLength > 0 ? std::size_t(maxLength) : 0;
    struct Open {
        const json* container;
        json::const_iterator next;
        bool first = true;
    };
    std::vector<Open> open;
    std::string out;
    const json* pending = &value;
    while (out.size() <= limit) {
        if (pending != nullptr) {
            if (pending->is_object() || pending->is_array()) {
                out += pending->is_object() ? '{' : '[';
                open.push_back({pending, pending->cbegin()});
            } else {
                appendScalar(out, *pending, limit);
            }
            pending = nullptr;
            continue;
        }
        if (open.empty()) {
            break;
        }
        Open& innermost = open.back();
        const bool isObject = innermost.container->is_object();
        if (innermost.next == innermost.container->cend()) {
            out += isObject ? '}' : ']';
            open.pop_back();
            continue;
        }
        if (!innermost.first) {
            out += ',';
        }
        innermost.first = false;
        if (isObject) {
            appendQuoted(out, innermost.next.key(), limit);
            out += ':';
        }
        pending = &*innermost.next;
        ++innermost.next;
    }
    if (out.size() > limit) {
        cutAt(out, limit);
        out += kCut;
    }
    return QString::fromStdString(out);
}

}  // namespace jsontext
