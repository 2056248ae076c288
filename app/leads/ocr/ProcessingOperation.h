#pragma once

#include "app/leads/ocr/HTTPOperation.h"
#include "platform/core/Clock.h"

#include <chrono>

// A task-status request that asks again, one second after each answer, while the task is queued or in progress. It
// ends with kTimedOut once the time cap has passed since its first run, so that a task the service never finishes
// does not keep the reading alive for ever.
class ProcessingOperation final : public HTTPOperation {
public:
    static constexpr std::chrono::milliseconds kPollInterval{1000};
    static constexpr std::chrono::milliseconds kTimeCap{120'000};

    ProcessingOperation(net::HttpClient& client, net::Request request, Action finishedAction,
                        dispatch::Clock& clock = dispatch::Clock::system());

    void start() override;
    void cancel() override;
    // Status requests sent so far.
    int runs() const { return m_runs; }

protected:
    void finishWithError(std::optional<Error> error) override;

private:
    dispatch::Clock& m_clock;
    std::optional<dispatch::Clock::TimePoint> m_firstRun;
    dispatch::Clock::TaskId m_scheduled = 0;
    int m_runs = 0;
};
