#pragma once

#include <cstdint>
#include <functional>

// What a reset of the synced data and the content server's answers agree on. A reset empties the store that a list
// answer would be written into, and it ends at the login screen: an answer to a request asked before the reset began
// is dropped instead of imported (into records the reset is deleting, or after it under stamps it has forgotten), and
// the reset deletes nothing before the imports already under way on workers have saved, so that none of them writes
// into a store being emptied or leaves rows behind the reset.
//
// Class-level operations on one shared state: any thread may ask.
class DataResetFence {
public:
    DataResetFence() = delete;

    // How many resets of the data have begun in this run. A request notes the count as it goes out; a higher count
    // when its answer comes means a reset began since.
    static std::uint64_t generation();
    static bool resetSince(std::uint64_t generation) { return DataResetFence::generation() != generation; }

    // A reset begins: later answers to earlier requests are dropped, and no import starts that a reset overtook.
    static void resetBegins();

    // Runs `import` unless a reset began since `generation` was read, counted as under way while it runs; false when
    // it was not run.
    static bool runImport(std::uint64_t generation, const std::function<void()>& import);

    // Returns once no import is under way: for the reset's worker, before it deletes anything. Never on the main
    // thread, which an import may wait for.
    static void waitForImportsUnderWay();
};
