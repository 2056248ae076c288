#pragma once

#include "platform/net/HttpTypes.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

namespace net {
class HttpClient;
}
class SettingsManager;

// Writes the app's HTTP traffic into the app log: one line when a request starts, one when it ends,
// and an error line for every failed request. It only listens to the HTTP client, so it never changes
// or fails a request.
//
// Levels: 0 logs nothing; 1 logs full lines (headers and bodies); 2 logs short lines (method or
// status and URL). Failures are logged at every level from 1 to 4. A new logger starts at 2 until
// the app applies the user's setting, which switches between 1 (on) and 0 (off).
//
// Every line goes through the logging macros and thus through their redaction; on top of that the
// logger itself masks the credentials it can recognise (header values, credential fields, the secret
// path segments of the login and registration calls), so a gap in one layer does not leak a secret.
class HTTPTrafficLogger final : public net::HttpObserver {
public:
    static constexpr unsigned kLevelOff = 0;
    static constexpr unsigned kLevelFull = 1;
    static constexpr unsigned kLevelShort = 2;
    static constexpr unsigned kHighestErrorLevel = 4;

    using FilterPredicate = std::function<bool(const net::RequestRecord&)>;

    // Made on first use and never released.
    static HTTPTrafficLogger& sharedLogger();

    HTTPTrafficLogger() = default;
    ~HTTPTrafficLogger() override;
    HTTPTrafficLogger(const HTTPTrafficLogger&) = delete;
    HTTPTrafficLogger& operator=(const HTTPTrafficLogger&) = delete;

    // Stops any earlier observation, then observes `client`. Starting twice never doubles the lines.
    // On the client's (GUI) thread.
    void startLogging(net::HttpClient& client);
    // Observes every HTTP client of the process, including those made later. Any thread.
    void startLogging();
    void stopLogging();
    bool isLogging() const;

    // May change at any time from any thread; each notification uses the level of that moment.
    unsigned level() const;
    void setLevel(unsigned level);
    // Level 1 when "LOG"/"LOG_HTTP_TRAFFIC" is on, 0 when it is off.
    void applySetting(const SettingsManager& settings);
    static unsigned levelForSetting(bool logHttpTraffic);

    // Requests for which it answers true are not logged. Set before logging starts.
    void setFilterPredicate(FilterPredicate predicate);

    // A form body as "{key: value, ...}" (later equal keys win, "+" and percent escapes decoded, credential
    // values masked); any other body as its text; empty when there is no body.
    static QString bodyToPrintForRequest(const net::RequestRecord& request);
    // The answer's body as text, credential JSON members masked; empty when there is none.
    static QString objectToPrintForResponse(const net::ResponseRecord& response);
    // The URL with its password, the credential path segments and credential query values masked.
    static QString printableUrl(const QUrl& url);
    // "{Name: value, ...}" with credential header values masked.
    static QString printableHeaders(const net::HeaderList& headers);

    void requestStarted(const net::RequestRecord& request) override;
    void requestFinished(const net::RequestRecord& request, const net::ResponseRecord& response) override;

private:
    bool filtered(const net::RequestRecord& request) const;

    std::atomic<unsigned> m_level{kLevelShort};
    FilterPredicate m_filter;
    // Guards m_client: a start from start-up and a stop from the settings screen may overlap.
    mutable std::mutex m_mutex;
    QPointer<net::HttpClient> m_client;
    bool m_observingAll = false;
};
