#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

// What every fuzz target in this folder provides and what the support library gives it.
//
// A target is one source file that enters one reader of outside input where the app enters it. It defines
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)   one input, return 0
//   std::vector<QByteArray> fuzz::seeds()                                     its seed corpus
// The same file builds twice: as a libFuzzer binary (fuzz_<name>, clang only, when FOLIORO_FUZZ is on) and
// as a replay binary (replay_<name>, every build) that the normal test run uses to push every seed and every
// kept regression input through the target.
//
// Seeds are made by our own fixture code when the binary runs, never read from files from elsewhere.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Defined by the support library: an offscreen widget application (fonts, images and scene items work as in the app),
// logging silenced, and, when FOLIORO_FUZZ_WRITE_SEEDS names a folder, the seeds written there and the
// process ended (so ./dev fuzz can start the fuzzer on a corpus made by the target itself).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fuzz {

// The seed corpus of the target in this binary.
std::vector<QByteArray> seeds();

// The input as a QByteArray without copying; valid during the call only.
inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

}  // namespace fuzz
