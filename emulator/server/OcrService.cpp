// The OCR service. Its answers are the service's XML task replies; a task's status moves only when the client asks for
// it, so a test that counts status requests sees exactly the scripted sequence, however fast or slow it polls.
#include "emulator/server/OcrService.h"

#include "emulator/generator/BusinessCardFactory.h"
#include "emulator/server/ServerContext.h"

#include <QByteArray>
#include <QImage>

#include <httplib.h>

#include <chrono>
#include <random>

namespace emulator {

namespace {

// Each kept-alive client connection holds a worker until its keep-alive time runs out, so this
// bounds how many connections are served at once.
constexpr std::size_t kOcrWorkerThreads = 8;
// A card photo scaled for upload is well under this; anything larger is refused unread.
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
// The longest status script a test may set; a client polls once a second, a script longer than its cap is
// already enough to play a task that never completes.
constexpr std::size_t kMaxScript = 1000;
// The blank lines after the card of an "oversized" result.
constexpr qsizetype kOversizedResultPadding = 2 * 1024 * 1024;

// With these four entries a task answers Queued, InProgress, InProgress, and then Completed on its
// fourth status request and on every later one.
const std::vector<std::string>& defaultStatuses() {
    static const std::vector<std::string> statuses{"Queued", "InProgress", "InProgress", "Completed"};
    return statuses;
}

// The only statuses that configure accepts in a script, checked by a linear scan of the seven
// names.
bool knownStatus(const std::string& status) {
    for (const char* known :
         {"Submitted", "Queued", "InProgress", "Completed", "ProcessingFailed", "Deleted", "NotEnoughCredits"}) {
        if (status == known) {
            return true;
        }
    }
    return false;
}

// Drawn fresh for each service object, and reset returns to this value rather than making a new
// one. sizeof counts the terminating null, so sizeof kAlphabet - 2 is the index of the last
// letter.
std::string generatedPassword() {
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string password;
    for (int i = 0; i < 24; ++i) {
        password += kAlphabet[pick(device)];
    }
    return password;
}

// Escapes the characters that would end a double-quoted attribute or start markup. An apostrophe
// passes through unchanged, since every attribute here is double-quoted.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The times, counts and credits are fixed text, so replies differ only in id, status and result
// URL. status is inserted unescaped, and every value that reaches it is a name from knownStatus's
// list.
std::string taskXml(const std::string& id, const std::string& status, const std::string& resultUrl) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<response>\n  <task id=\"" + xmlEscaped(id) +
                      "\" registrationTime=\"2026-12-14T09:00:00Z\" statusChangeTime=\"2026-12-14T09:00:01Z\" "
                      "status=\"" +
                      status + "\" filesCount=\"1\" credits=\"1\" estimatedProcessingTime=\"1\"";
    if (!resultUrl.empty()) {
        xml += " resultUrl=\"" + xmlEscaped(resultUrl) + "\"";
    }
    return xml + "/>\n</response>\n";
}

void sendXml(httplib::Response& response, const std::string& body, int status = 200) {
    response.status = status;
    response.set_content(body, "text/xml; charset=utf-8");
}

}  // namespace

// The generated password is kept apart from m_password so that reset can restore it after
// configure has changed it.
OcrService::OcrService(ServerContext& context)
    : m_context(context),
      m_generatedPassword(generatedPassword()),
      m_password(m_generatedPassword),
      m_statuses(defaultStatuses()) {}

OcrService::~OcrService() {
    stop();
}

std::string OcrService::applicationId() const {
    const std::lock_guard lock(m_mutex);
    return m_applicationId;
}

std::string OcrService::password() const {
    const std::lock_guard lock(m_mutex);
    return m_password;
}

std::string OcrService::baseUrl() const {
    const std::lock_guard lock(m_mutex);
    // Empty until the first successful start sets m_port; after stop, the last port is still
    // reported.
    return m_port == 0 ? std::string() : "http://127.0.0.1:" + std::to_string(m_port);
}

// Takes no lock itself, and both callers hold m_mutex. With application id "a" and password "b",
// the only header accepted is "Basic YTpi".
bool OcrService::authorised(const std::string& header) const {
    const QByteArray pair = QByteArray::fromStdString(m_applicationId + ":" + m_password);
    return header == "Basic " + pair.toBase64().toStdString();
}

// Every setting is validated before the lock is taken and before anything changes, so a rejected
// call leaves all settings as they were. error is written only on failure and must then be
// non-null. Keys that are not given keep their values, and other keys are ignored.
bool OcrService::configure(const nlohmann::json& settings, std::string* error) {
    if (!settings.is_object()) {
        *error = "the settings must be a JSON object";
        return false;
    }
    const auto text = [&settings](const char* key) -> const nlohmann::json* {
        const auto found = settings.find(key);
        return found == settings.end() ? nullptr : &*found;
    };
    // An empty fault text is rejected here; the allowed fault values are checked below.
    for (const char* key : {"applicationId", "password", "fault"}) {
        if (const nlohmann::json* value = text(key);
            value && (!value->is_string() || value->get_ref<const std::string&>().empty())) {
            *error = std::string("\"") + key + "\" must be a non-empty text";
            return false;
        }
    }
    std::vector<std::string> statuses;
    if (const nlohmann::json* value = text("statuses")) {
        if (!value->is_array() || value->empty() || value->size() > kMaxScript) {
            *error = "\"statuses\" must be a list of 1 to 1000 task statuses";
            return false;
        }
        for (const nlohmann::json& status : *value) {
            if (!status.is_string() || !knownStatus(status.get<std::string>())) {
                *error = "unknown task status in \"statuses\"";
                return false;
            }
            statuses.push_back(status.get<std::string>());
        }
    }
    if (const nlohmann::json* value = text("fault")) {
        const std::string fault = value->get<std::string>();
        if (fault != "none" && fault != "credits" && fault != "failed" && fault != "malformed" &&
            fault != "oversized" && fault != "error500") {
            *error = "\"fault\" is one of none, credits, failed, malformed, oversized, error500";
            return false;
        }
    }
    const std::lock_guard lock(m_mutex);
    if (const nlohmann::json* value = text("applicationId")) {
        m_applicationId = value->get<std::string>();
    }
    if (const nlohmann::json* value = text("password")) {
        m_password = value->get<std::string>();
    }
    // Tasks created earlier keep their own copy of the script, so a new script applies only to
    // later uploads.
    if (!statuses.empty()) {
        m_statuses = std::move(statuses);
    }
    if (const nlohmann::json* value = text("fault")) {
        m_fault = value->get<std::string>();
    }
    return true;
}

void OcrService::reset() {
    const std::lock_guard lock(m_mutex);
    // m_nextTask is left alone, so task ids keep counting up across resets.
    m_applicationId = kDefaultApplicationId;
    m_password = m_generatedPassword;
    m_statuses = defaultStatuses();
    m_fault = "none";
    m_tasks.clear();
    m_lastUpload = nullptr;
}

nlohmann::json OcrService::state() const {
    // baseUrl locks m_mutex itself and the mutex is not recursive, so the URL is read before the
    // lock is taken here.
    const std::string url = baseUrl();
    const std::lock_guard lock(m_mutex);
    return {
        {"url", url},       {"applicationId", m_applicationId}, {"password", m_password},    {"statuses", m_statuses},
        {"fault", m_fault}, {"tasks", m_tasks.size()},          {"lastUpload", m_lastUpload}};
}

std::unique_ptr<httplib::Server> OcrService::makeServer() {
    auto server = LoopbackServer::makeServer(kOcrWorkerThreads, kMaxBody);
    // The shared 401 answer for both authenticated routes; the result route asks for no
    // credentials.
    const auto challenge = [](httplib::Response& response) {
        response.set_header("WWW-Authenticate", "Basic realm=\"OCR\"");
        sendXml(response,
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<error><message>Unauthorized</message></error>\n", 401);
    };
    server->Post(
        "/processBusinessCard", [this, challenge](const httplib::Request& request, httplib::Response& response) {
            {
                const std::lock_guard lock(m_mutex);
                // Checked in order: credentials, then the error500 fault, then an empty body. Only
                // after all three is a task made.
                if (!authorised(request.get_header_value("Authorization"))) {
                    challenge(response);
                } else if (m_fault == "error500") {
                    sendXml(response, "", 500);
                } else if (request.body.empty()) {
                    sendXml(response,
                            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<error><message>No image</message></error>\n",
                            400);
                } else {
                    Task task;
                    task.statuses = m_statuses;
                    // The fault is applied when the task is made. credits replaces the whole
                    // script and failed replaces only its last step; changing the fault later
                    // leaves existing tasks as they are.
                    if (m_fault == "credits") {
                        task.statuses = {"NotEnoughCredits"};
                    } else if (m_fault == "failed") {
                        task.statuses.back() = "ProcessingFailed";
                    }
                    task.malformedResult = m_fault == "malformed";
                    task.oversizedResult = m_fault == "oversized";
                    // The upload is decoded only to record its size for state(); a body that is
                    // not an image still creates a task.
                    const QImage picture = QImage::fromData(QByteArray::fromStdString(request.body));
                    m_lastUpload = {{"width", picture.width()}, {"height", picture.height()}};
                    // Ids run task-0, task-1 and so on for the life of the object.
                    const std::string id = "task-" + std::to_string(m_nextTask++);
                    m_tasks.emplace(id, std::move(task));
                    sendXml(response, taskXml(id, "Submitted", {}));
                }
            }
            // Logged after the lock is released, with whatever answer the branch above wrote.
            m_context.log.record(request, response);
        });
    server->Get("/getTaskStatus", [this, challenge](const httplib::Request& request, httplib::Response& response) {
        {
            const std::lock_guard lock(m_mutex);
            const std::string id = request.get_param_value("taskId");
            const auto found = m_tasks.find(id);
            if (!authorised(request.get_header_value("Authorization"))) {
                challenge(response);
            } else if (found == m_tasks.end()) {
                sendXml(response,
                        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<error><message>Unknown task</message></error>\n",
                        404);
            } else {
                Task& task = found->second;
                // Clamped to the last entry, so once the script runs out the final status repeats.
                // The script is never empty: the defaults have four entries, configure requires at
                // least one, and the credits fault sets one. So size() - 1 cannot wrap.
                const std::string& status = task.statuses[std::min(task.step, task.statuses.size() - 1)];
                ++task.step;
                const std::string result =
                    status == "Completed" ? "http://127.0.0.1:" + std::to_string(m_port) + "/result/" + id : "";
                sendXml(response, taskXml(id, status, result));
            }
        }
        m_context.log.record(request, response);
    });
    // The result is read with the address alone, as a stored file of the service is.
    server->Get(R"(/result/([A-Za-z0-9-]{1,40}))",
                [this](const httplib::Request& request, httplib::Response& response) {
                    {
                        const std::lock_guard lock(m_mutex);
                        // Any known task id gets the same fixture card, whatever image was
                        // uploaded.
                        const auto found = m_tasks.find(request.matches[1].str());
                        if (found == m_tasks.end()) {
                            sendXml(response, "", 404);
                        } else {
                            QByteArray xml = businessCardXml(fixtureBusinessCard());
                            if (found->second.malformedResult) {
                                // Cut inside an element: not well-formed.
                                xml = xml.left(xml.size() / 2);
                            } else if (found->second.oversizedResult) {
                                // Still well-formed: only its size is wrong.
                                xml += QByteArray(kOversizedResultPadding, '\n');
                            }
                            sendXml(response, xml.toStdString());
                        }
                    }
                    m_context.log.record(request, response);
                });
    server->set_error_handler([this](const httplib::Request& request, httplib::Response& response) {
        // Only answers with status 404 are recorded here; other error statuses are left to the
        // routes.
        if (response.status == 404) {
            m_context.log.record(request, response);
        }
    });
    return server;
}

bool OcrService::start(int port) {
    // m_mutex is held across the start, so a request that arrives at once waits until m_port is
    // set, and a Completed reply never names port 0.
    const std::lock_guard lock(m_mutex);
    // While it runs, this is its own port again, and what is recorded about it stays as it is.
    const int bound = m_listener.start([this] { return makeServer(); }, port);
    if (bound < 0) {
        return false;
    }
    m_port = bound;
    return true;
}

void OcrService::stop() {
    // Tasks, settings and m_port stay as they were, so a restart on the same port continues the
    // same scripts.
    m_listener.stop();
}

}  // namespace emulator
