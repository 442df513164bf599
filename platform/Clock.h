// Monotonic millisecond ticks and sleeping. The wall clock (Now, and the
// replaceable clock tests use) lives in platform/DateTime.h.
#pragma once

#include <cstdint>

namespace vrel {

// Milliseconds of a monotonic clock (unaffected by changes of the wall
// clock) since an arbitrary start; never wraps in practice.
std::uint64_t GetTickCount64();
// The low 32 bits of GetTickCount64: wraps after about 49.7 days, as the
// 32-bit tick counter of the system the callers come from.
std::uint32_t GetTickCount();
// Suspends the calling thread for at least ms milliseconds; 0 yields the processor.
void Sleep(std::uint32_t ms);

}  // namespace vrel
