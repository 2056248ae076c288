#pragma once

#include "emulator/server/LoopbackServer.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace emulator {

struct ServerContext;

// The cloud OCR service, played on a loopback port of its own. An upload ("POST /processBusinessCard") creates a
// task; every status request ("GET /getTaskStatus?taskId=") moves the task one step along a scripted sequence of
// statuses (by default Queued, InProgress, InProgress, Completed); a completed task names its result
// ("GET /result/<id>", the service's own host, no credentials), the business-card XML of the fixture card whatever
// picture was sent. Uploads and status requests need the account's Basic credentials: anything else gets 401 with a
// challenge. Every request goes into the emulator's request log (credentials masked).
//
// configure() (the control route "/_control/ocr") sets the account, the status script and a fault for the tasks
// made from then on: "credits" (the task ends NotEnoughCredits), "failed" (it ends ProcessingFailed), "malformed"
// (the result is not well-formed XML), "oversized" (the result is the card followed by 2 MiB of blank lines, more
// than any card reader takes), "error500" (the upload answers 500), or "none".
class OcrService {
public:
    static constexpr const char* kDefaultApplicationId = "FolioroDemo";

    explicit OcrService(ServerContext& context);
    ~OcrService();
    OcrService(const OcrService&) = delete;
    OcrService& operator=(const OcrService&) = delete;

    // Listens on 127.0.0.1 (0: a free port) in a thread of its own; false when the port cannot be bound.
    bool start(int port = 0);
    void stop();
    // "http://127.0.0.1:<port>"; empty before start().
    std::string baseUrl() const;

    // Applies the keys present in `settings` ("applicationId", "password", "statuses", "fault"); false with a
    // message when one is unusable, and then nothing changed. reset() returns to the start state, the password
    // generated at construction included.
    bool configure(const nlohmann::json& settings, std::string* error);
    void reset();
    // The account and the current script, for the control route and the demo deployment.
    nlohmann::json state() const;

    std::string applicationId() const;
    std::string password() const;

private:
    struct Task {
        std::vector<std::string> statuses;
        std::size_t step = 0;  // status requests answered
        bool malformedResult = false;
        bool oversizedResult = false;
    };

    std::unique_ptr<httplib::Server> makeServer();
    bool authorised(const std::string& header) const;

    ServerContext& m_context;
    mutable std::mutex m_mutex;
    int m_port = 0;
    std::string m_applicationId = kDefaultApplicationId;
    // Made once per service, so a deployment written for it stays valid across resets.
    const std::string m_generatedPassword;
    std::string m_password;
    std::vector<std::string> m_statuses;
    std::string m_fault = "none";
    std::map<std::string, Task> m_tasks;
    int m_nextTask = 1;
    // The pixel size of the last uploaded picture, so a test sees what the client sent.
    nlohmann::json m_lastUpload;
    // Last, so that it stops serving before the state its routes read goes.
    LoopbackServer m_listener;
};

}  // namespace emulator
