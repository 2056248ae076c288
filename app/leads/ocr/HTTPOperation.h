#pragma once

#include "platform/core/Error.h"
#include "platform/net/HttpTypes.h"

#include <QByteArray>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace net {
class HttpClient;
}

// One request of a card reading on the platform's HTTP client. When it ends, its action is called with it on the GUI
// thread, unless it was cancelled: a cancelled operation is silent. An answer outside 200..299 ends it with an error
// that carries the status. The operation keeps itself alive while its request is in flight.
class HTTPOperation : public std::enable_shared_from_this<HTTPOperation> {
public:
    using Action = std::function<void(HTTPOperation&)>;

    HTTPOperation(net::HttpClient& client, net::Request request, Action finishedAction);
    virtual ~HTTPOperation();
    HTTPOperation(const HTTPOperation&) = delete;
    HTTPOperation& operator=(const HTTPOperation&) = delete;

    // Sends the request (again, for a repeated run); clears the cancelled mark.
    virtual void start();
    // Stops the request in flight and anything scheduled; the action is not called any more.
    virtual void cancel();

    const net::Request& request() const { return m_request; }
    void setRequest(net::Request request) { m_request = std::move(request); }
    // The body of the last answer.
    const QByteArray& receivedData() const { return m_receivedData; }
    int status() const { return m_status; }
    const std::optional<Error>& error() const { return m_error; }
    bool isCanceled() const { return m_canceled; }

protected:
    // The end of a run: stores the error and calls the action unless cancelled.
    virtual void finishWithError(std::optional<Error> error);

private:
    QPointer<net::HttpClient> m_client;
    net::Request m_request;
    Action m_action;
    quint64 m_inFlight = 0;
    QByteArray m_receivedData;
    int m_status = 0;
    std::optional<Error> m_error;
    bool m_canceled = false;
};
