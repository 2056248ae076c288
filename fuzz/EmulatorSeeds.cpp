/*
 * Runs an emulator on generated content so a fuzz target's seeds can be the server's real answers.
 * The constructor generates content into a temporary folder, parses its content.json, loads and
 * starts the server, and issues a token for the first user. It works in that order because each
 * step reads what the one before made. get and send then talk HTTP to the bound port, and any
 * failure prints the target name and aborts.
 */
#include "fuzz/EmulatorSeeds.h"

#include "emulator/generate/ContentGenerator.h"
#include "emulator/server/ContentModel.h"
#include "emulator/server/EmulatorServer.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <httplib.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

EmulatorSeeds::EmulatorSeeds(const char* target, int documents, int locales, quint32 seed) : m_target(target) {
    emulator::GenerateOptions options;
    options.documents = documents;
    options.locales = locales;
    options.seed = seed;
    QString problem;
    if (!m_folder.isValid() || !emulator::generateContent(m_folder.path(), options, &problem)) {
        fail("cannot generate content: " + problem.toStdString());
    }
    QFile contentFile(QDir(m_folder.path()).filePath(QStringLiteral("content.json")));
    if (!contentFile.open(QIODevice::ReadOnly)) {
        fail("no content.json");
    }
    m_content = nlohmann::json::parse(contentFile.readAll().toStdString());
    m_server = std::make_unique<emulator::EmulatorServer>(m_folder.path().toStdString());
    std::string error;
    if (!m_server->load(&error)) {
        fail(error);
    }
    // start() hands back the bound port; zero or less means nothing listens.
    m_port = m_server->start();
    if (m_port <= 0) {
        fail("the emulator does not listen");
    }
    m_token = m_server->context().tokens.issue(emulator::content::idText(m_content["users"][0]["id"]));
}

EmulatorSeeds::~EmulatorSeeds() {
    if (m_server) {
        m_server->stop();
    }
}

QByteArray EmulatorSeeds::get(const std::string& pathAndQuery) const {
    httplib::Client client("127.0.0.1", m_port);
    const httplib::Result answer = client.Get(pathAndQuery);
    // Unlike send(), any status but 200 ends the process.
    if (!answer || answer->status != 200) {
        fail("no answer to " + pathAndQuery);
    }
    return QByteArray::fromStdString(answer->body);
}

EmulatorSeeds::Answer EmulatorSeeds::send(const std::string& method, const std::string& pathAndQuery,
                                          const Headers& headers, const std::string& body,
                                          const std::string& contentType) const {
    httplib::Client client("127.0.0.1", m_port);
    httplib::Headers sent;
    for (const auto& [name, value] : headers) {
        sent.emplace(name, value);
    }
    // POST and PUT carry the body and its type; DELETE and GET send headers only; any other method
    // aborts.
    const auto sendIt = [&]() -> httplib::Result {
        if (method == "POST") {
            return client.Post(pathAndQuery, sent, body, contentType);
        }
        if (method == "PUT") {
            return client.Put(pathAndQuery, sent, body, contentType);
        }
        if (method == "DELETE") {
            return client.Delete(pathAndQuery, sent);
        }
        if (method != "GET") {
            fail("no such method " + method);
        }
        return client.Get(pathAndQuery, sent);
    };
    const httplib::Result answer = sendIt();
    if (!answer) {
        fail("no answer to " + method + " " + pathAndQuery);
    }
    return {answer->status, QByteArray::fromStdString(answer->body)};
}

EmulatorSeeds::Headers EmulatorSeeds::loginHeaders(const std::string& username, const std::string& password) const {
    // The device id is fixed; the app secret comes from the content and is empty when it has none.
    Headers headers{{"X-Uid", "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"},
                    {"X-App-Secret", m_content.value("appSecret", std::string())}};
    // Without a user name no Authorization header is sent and the password is ignored. Example:
    // anna and x give Basic YW5uYTp4.
    if (!username.empty()) {
        const QByteArray pair = QByteArray::fromStdString(username + ":" + password).toBase64();
        headers.emplace_back("Authorization", "Basic " + pair.toStdString());
    }
    return headers;
}

// abort() skips destructors, so on this path the server is never stopped.
void EmulatorSeeds::fail(const std::string& what) const {
    std::fprintf(stderr, "%s: %s\n", m_target.c_str(), what.c_str());
    std::abort();
}

}  // namespace fuzz
