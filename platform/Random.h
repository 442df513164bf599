// Seedable pseudo-random source with the Pascal run-time's interface, and the
// process's shared generator behind the free functions of the same names.
#pragma once

#include <cstdint>
#include <random>

namespace vrel {

class TRandom {
public:
    // A fixed seed gives a repeatable sequence.
    explicit TRandom(std::uint64_t seed = 0) : engine_(seed) {}

    void SetSeed(std::uint64_t seed) { engine_.seed(seed); }
    // Seeds from the system's entropy source mixed with the clock.
    void Randomize();
    // 0 <= result < range; 0 when range <= 0.
    std::int32_t Random(std::int32_t range);
    std::int64_t Random64(std::int64_t range);
    // 0 <= result < 1.
    double Random();
    // min(from, to) <= result < max(from, to); from when they are equal.
    std::int32_t RandomRange(std::int32_t from, std::int32_t to);

private:
    std::mt19937_64 engine_;
};

// The process's generator (thread-safe). It starts seeded from the clock, so
// sequences differ between runs even before Randomize is called.
void Randomize();
std::int32_t Random(std::int32_t range);
double Random();
std::int32_t RandomRange(std::int32_t from, std::int32_t to);

}  // namespace vrel
