/*
 * Draws uniform random numbers from a 64-bit Mersenne Twister owned by each TRandom object. The
 * free functions lock one shared generator and pass the call to its method of the same name, so
 * several threads may use them. A separate TRandom has no lock, and its caller must keep threads
 * apart.
 */
#include "platform/Random.h"

#include <chrono>
#include <mutex>

namespace vrel {

void TRandom::Randomize() {
    std::random_device device;
    const auto clock = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    const std::uint64_t entropy = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    engine_.seed(entropy ^ clock);
}

std::int32_t TRandom::Random(std::int32_t range) {
    if (range <= 0) return 0;
    return std::uniform_int_distribution<std::int32_t>(0, range - 1)(engine_);
}

std::int64_t TRandom::Random64(std::int64_t range) {
    if (range <= 0) return 0;
    return std::uniform_int_distribution<std::int64_t>(0, range - 1)(engine_);
}

double TRandom::Random() { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }

std::int32_t TRandom::RandomRange(std::int32_t from, std::int32_t to) {
    // Sixty-four bits are needed because the span can exceed the 32-bit maximum when the bounds
    // have opposite signs. For (5, 2), low is 2 and span is 3, so the result is 2, 3 or 4.
    const std::int64_t low = from < to ? from : to;
    const std::int64_t span = static_cast<std::int64_t>(from < to ? to : from) - low;
    return static_cast<std::int32_t>(low + Random64(span));
}

namespace {

struct SharedGenerator {
    std::mutex lock;
    TRandom random;
    SharedGenerator() { random.Randomize(); }
};

// Built once on the first call, even when threads race to it, and seeded in the constructor before
// the lock can be taken.
SharedGenerator& Shared() {
    static SharedGenerator shared;
    return shared;
}

}  // namespace

void Randomize() {
    auto& shared = Shared();
    std::lock_guard guard(shared.lock);
    shared.random.Randomize();
}

std::int32_t Random(std::int32_t range) {
    auto& shared = Shared();
    std::lock_guard guard(shared.lock);
    return shared.random.Random(range);
}

double Random() {
    auto& shared = Shared();
    std::lock_guard guard(shared.lock);
    return shared.random.Random();
}

std::int32_t RandomRange(std::int32_t from, std::int32_t to) {
    auto& shared = Shared();
    std::lock_guard guard(shared.lock);
    return shared.random.RandomRange(from, to);
}

}  // namespace vrel
