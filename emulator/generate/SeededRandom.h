#pragma once

#include <cstdint>
#include <string>

namespace emulator {

// The generator's own random sequence (SplitMix64): the standard engines are fixed, but the standard
// distributions are not, and a content folder must come out byte for byte the same from the same seed on
// every system. Each part of the content draws from a stream of its own, so that adding documents does not
// change the users' secrets.
// The generator's streams, one per part of the content.
enum ContentStream : std::uint64_t {
    kDocumentStream = 1,
    kUserStream,
    kSecretStream,
    kPlaceStream,
    kDateStream,
    kConfigurationStream,
};

class SeededRandom {
public:
    SeededRandom(std::uint64_t seed, std::uint64_t stream) : m_state(seed * 0x9E3779B97F4A7C15ull ^ (stream << 32)) {}

    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // In [0, bound); 0 for a bound below 1. The slight bias of the modulo does not matter for demo content.
    int below(int bound) { return bound < 1 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }

    bool chance(int percent) { return below(100) < percent; }

    // `length` lower-case hexadecimal digits.
    std::string hex(int length) {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string text;
        text.reserve(static_cast<std::size_t>(length));
        for (int i = 0; i < length; ++i) {
            text.push_back(kDigits[next() & 0xF]);
        }
        return text;
    }

private:
    std::uint64_t m_state;
};

}  // namespace emulator
