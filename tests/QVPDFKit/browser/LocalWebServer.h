#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A small HTTP server on a free loopback port for the browser's tests: fixed pages by path, and a log of what
// arrived (path, query and the Authorization header).
class LocalWebServer {
public:
    struct Reply {
        int status = 200;
        std::string contentType = "text/html; charset=utf-8";
        std::string body;
        std::map<std::string, std::string> headers;
        // Answered instead when the request's Authorization header is not this one (empty: no check).
        std::string requiredAuthorization;
    };
    struct Request {
        std::string path;
        std::string query;
        std::string authorization;
    };

    LocalWebServer();
    ~LocalWebServer();

    void serve(const std::string& path, Reply reply);
    int port() const { return m_port; }
    QString url(const QString& path) const;

    std::vector<Request> requests() const;
    int countOf(const std::string& path) const;
    void clearLog();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};
