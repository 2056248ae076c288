#include "app/backend/DataResetFence.h"

#include <condition_variable>
#include <mutex>

namespace {

struct Fence {
    std::mutex mutex;
    std::condition_variable idle;
    std::uint64_t generation = 0;
    int importsUnderWay = 0;
};

Fence& fence() {
    // Never destroyed: a worker may still leave an import while the process ends.
    static auto* const shared = new Fence();
    return *shared;
}

}  // namespace

std::uint64_t DataResetFence::generation() {
    Fence& state = fence();
    const std::lock_guard lock(state.mutex);
    return state.generation;
}

void DataResetFence::resetBegins() {
    Fence& state = fence();
    const std::lock_guard lock(state.mutex);
    ++state.generation;
}

bool DataResetFence::runImport(std::uint64_t generation, const std::function<void()>& import) {
    Fence& state = fence();
    {
        // The check and the count go together: a reset that begins after this point waits for the import.
        const std::lock_guard lock(state.mutex);
        if (state.generation != generation) {
            return false;
        }
        ++state.importsUnderWay;
    }
    struct Leave {
        Fence& state;
        ~Leave() {
            {
                const std::lock_guard lock(state.mutex);
                --state.importsUnderWay;
            }
            state.idle.notify_all();
        }
    } leave{state};
    import();
    return true;
}

void DataResetFence::waitForImportsUnderWay() {
    Fence& state = fence();
    std::unique_lock lock(state.mutex);
    state.idle.wait(lock, [&state] { return state.importsUnderWay == 0; });
}
