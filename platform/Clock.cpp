/*
 * Derives both tick counts from one steady clock reading, the 32-bit one by cutting the 64-bit
 * one, and turns a zero sleep into a yield.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace vrel {

std::uint64_t GetTickCount64() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(GetTickCount64()); }

void Sleep(std::uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace vrel
