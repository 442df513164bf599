#include "app/MemoryTuning.h"

#include <malloc.h>

namespace vrel {

namespace {

constexpr int kMapThresholdBytes = 32 << 20;
constexpr int kTrimThresholdBytes = 64 << 20;

}  // namespace

void KeepFreedMemoryForReuse() {
    // Failures leave the defaults: slower, never wrong.
    ::mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
}

}  // namespace vrel
