#include "app/leads/ocr/HTTPOperation.h"

#include "platform/net/HttpClient.h"

HTTPOperation::HTTPOperation(net::HttpClient& client, net::Request request, Action finishedAction)
    : m_client(&client), m_request(std::move(request)), m_action(std::move(finishedAction)) {}

HTTPOperation::~HTTPOperation() = default;

void HTTPOperation::start() {
    m_canceled = false;
    if (!m_client) {
        finishWithError(Error(QStringLiteral("OCR"), net::kCancelled, QStringLiteral("The card reading was stopped.")));
        return;
    }
    // The completion holds the operation, which holds the action's owner: the whole reading stays alive while a
    // request runs, and nothing is left once the last one ended.
    m_inFlight = m_client->send(m_request, [self = shared_from_this()](const net::Result& result) {
        self->m_inFlight = 0;
        if (self->m_canceled) {
            return;
        }
        self->m_receivedData = result.response.body;
        self->m_status = result.response.status;
        self->finishWithError(result.error);
    });
}

void HTTPOperation::cancel() {
    m_canceled = true;
    if (m_inFlight != 0 && m_client) {
        m_client->cancel(std::exchange(m_inFlight, 0));
    }
}

void HTTPOperation::finishWithError(std::optional<Error> error) {
    m_error = std::move(error);
    if (m_canceled || !m_action) {
        return;
    }
    // The action may drop the last owner of this operation.
    const auto keep = shared_from_this();
    m_action(*this);
}
