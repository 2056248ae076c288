/*
 * Repeats an HTTPOperation's status request until the task in the answer is no longer active,
 * waiting kPollInterval on the injected clock between runs. Once kTimeCap has passed since the
 * first run, it gives up with a timed-out error. The action sees only the final answer, an error
 * or the timeout.
 */
#include "app/leads/ocr/ProcessingOperation.h"

#include "app/leads/ocr/Task.h"
#include "platform/log/Log.h"
#include "platform/net/HttpTypes.h"

#include <memory>

ProcessingOperation::ProcessingOperation(net::HttpClient& client, net::Request request, Action finishedAction,
                                         dispatch::Clock& clock)
    : HTTPOperation(client, std::move(request), std::move(finishedAction)), m_clock(clock) {}

void ProcessingOperation::start() {
    if (!m_firstRun) {
        // Set once, so later runs measure the cap from the very first request.
        m_firstRun = m_clock.now();
    }
    ++m_runs;
    HTTPOperation::start();
}

void ProcessingOperation::cancel() {
    HTTPOperation::cancel();
    if (m_scheduled != 0) {
        m_clock.cancel(std::exchange(m_scheduled, 0));
    }
}

void ProcessingOperation::finishWithError(std::optional<Error> error) {
    const std::optional<Task> task = error ? std::nullopt : Task::initWithData(receivedData());
    // Errors, unparseable answers and ended tasks go straight to the action.
    if (!task || !task->isActive()) {
        HTTPOperation::finishWithError(std::move(error));
        return;
    }
    if (m_clock.now() - *m_firstRun >= kTimeCap) {
        HTTPOperation::finishWithError(
            Error(QStringLiteral("OCR"), net::kTimedOut, QStringLiteral("The business card was not read in time.")));
        return;
    }
    LOG_INFO(QStringLiteral("Waiting for image processing complete..."));
    // The scheduled call holds the operation; cancel() takes it back.
    m_scheduled = m_clock.callAfter(kPollInterval, [self = shared_from_this(), this] {
        m_scheduled = 0;
        if (!isCanceled()) {
            start();
        }
    });
}
