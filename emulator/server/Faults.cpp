/*
 * Turns fault descriptions from the control API into Fault values and keeps them in a list guarded
 * by one mutex. Each request calls take, which hands back the first fault that matches and counts
 * it down. A request that took a Hold fault then blocks in hold until clear or stopHolding raises
 * the shared release counter or sets the stop flag. The condition variable wakes every held
 * request at once.
 */
#include "emulator/server/Faults.h"

namespace emulator {

namespace {

// Gives back the same words fromJson accepts, so a listed fault can be sent back in as it is.
const char* faultKindName(Fault::Kind kind) {
    switch (kind) {
        case Fault::Kind::EmptyBody:
            return "empty";
        case Fault::Kind::Status:
            return "status";
        case Fault::Kind::Delay:
            return "delay";
        case Fault::Kind::Cut:
            return "cut";
        case Fault::Kind::Body:
            return "body";
        case Fault::Kind::Hold:
            return "hold";
        case Fault::Kind::Huge:
            return "huge";
        case Fault::Kind::Throttle:
            return "throttle";
    }
    // Reached only for a value outside the enumerators.
    return "status";
}

}  // namespace

// Every failure path writes through `error`, so the caller must pass a valid pointer.
std::optional<Fault> Fault::fromJson(const nlohmann::json& json, std::string* error) {
    Fault fault;
    if (!json.is_object() || !json.contains("path") || !json["path"].is_string() || !json.contains("kind") ||
        !json["kind"].is_string()) {
        *error = "a fault needs \"path\" (a regular expression) and \"kind\"";
        return std::nullopt;
    }
    fault.pathRegex = json["path"].get<std::string>();
    try {
        // Compiled here only to reject a bad pattern early; take compiles it again for each
        // request.
        std::regex check(fault.pathRegex);
    } catch (const std::regex_error&) {
        *error = "\"path\" is not a valid regular expression";
        return std::nullopt;
    }
    fault.method = json.value("method", std::string());
    const std::string kind = json["kind"].get<std::string>();
    if (kind == "empty") {
        fault.kind = Kind::EmptyBody;
    } else if (kind == "status") {
        fault.kind = Kind::Status;
        fault.status = json.value("status", 500);
    } else if (kind == "delay") {
        fault.kind = Kind::Delay;
        fault.delayMs = json.value("ms", 0);
    } else if (kind == "hold") {
        fault.kind = Kind::Hold;
    } else if (kind == "cut") {
        fault.kind = Kind::Cut;
        fault.cutAfterBytes = json.value("bytes", std::size_t(0));
        fault.announceLength = json.value("length", true);
    } else if (kind == "huge") {
        fault.kind = Kind::Huge;
        fault.status = json.value("status", 200);
        fault.cutAfterBytes = json.value("bytes", std::size_t(0));
        fault.coding = json.value("coding", std::string());
        if (!fault.coding.empty() && fault.coding != "gzip" && fault.coding != "deflate") {
            *error = "\"coding\" of a huge answer is gzip or deflate";
            return std::nullopt;
        }
        // A compressed answer goes out as it is made: its length is not known before.
        fault.announceLength = json.value("length", true) && fault.cutAfterBytes > 0 && fault.coding.empty();
    } else if (kind == "throttle") {
        // is_number_unsigned rejects negative and fractional numbers; zero is rejected separately
        // because it would mean no progress at all.
        if (!json.contains("bytesPerSecond") || !json["bytesPerSecond"].is_number_unsigned() ||
            json["bytesPerSecond"].get<std::size_t>() == 0) {
            *error = "a throttle needs \"bytesPerSecond\", a whole number above 0";
            return std::nullopt;
        }
        fault.kind = Kind::Throttle;
        fault.bytesPerSecond = json["bytesPerSecond"].get<std::size_t>();
    } else if (kind == "body" && json.contains("body") && json["body"].is_string()) {
        fault.kind = Kind::Body;
        fault.status = json.value("status", 200);
        fault.body = json["body"].get<std::string>();
    } else {
        *error = "\"kind\" is one of empty, status, delay, hold, cut, huge, throttle, body (with a \"body\" text)";
        return std::nullopt;
    }
    // The default of -1 applies the fault to every match; a positive count removes the fault after
    // that many matches.
    fault.remaining = json.value("times", -1);
    return fault;
}

nlohmann::json Fault::toJson() const {
    return {{"method", method},         {"path", pathRegex}, {"kind", faultKindName(kind)},
            {"status", status},         {"ms", delayMs},     {"bytes", cutAfterBytes},
            {"length", announceLength}, {"coding", coding},  {"bytesPerSecond", bytesPerSecond},
            {"bodySize", body.size()},  {"times", remaining}};
}

void Faults::add(Fault fault) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back(std::move(fault));
}

void Faults::clear() {
    {
        std::lock_guard lock(m_mutex);
        m_faults.clear();
        // Changing the counter releases every request held before this call, because their
        // snapshot now differs.
        ++m_releases;
    }
    m_released.notify_all();
}

void Faults::stopHolding() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        // Once set, later holds return at once as well.
        ++m_releases;
    }
    m_released.notify_all();
}

void Faults::hold(const Fault& fault) {
    std::unique_lock lock(m_mutex);
    // The predicate guards against spurious wakeups. For example, a fault taken at releases 3
    // waits until a clear makes it 4.
    m_released.wait(lock, [&] { return m_stopped || m_releases != fault.releases; });
}

bool Faults::stopped() const {
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

nlohmann::json Faults::list() const {
    std::lock_guard lock(m_mutex);
    nlohmann::json all = nlohmann::json::array();
    for (const Fault& fault : m_faults) {
        all.push_back(fault.toJson());
    }
    return all;
}

std::optional<Fault> Faults::take(const std::string& method, const std::string& path) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        // The first fault in insertion order whose method and whole-path regex match wins; a later
        // overlapping fault only applies once the earlier one is used up.
        if ((!it->method.empty() && it->method != method) || !std::regex_match(path, std::regex(it->pathRegex))) {
            continue;
        }
        // Copied before any erase, which would invalidate `it`.
        Fault taken = *it;
        taken.releases = m_releases;
        // With remaining at -1 the fault never counts down. With 2 it drops to 1 and stays; with 1
        // it reaches 0 and is erased.
        if (it->remaining > 0 && --it->remaining == 0) {
            m_faults.erase(it);
        }
        return taken;
    }
    return std::nullopt;
}

}  // namespace emulator
