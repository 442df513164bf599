// The allocator setting of the program: a print's multi-megabyte buffer
// comes from the heap and stays there for the next print, instead of being
// mapped and handed back to the kernel every time.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "app/MemoryTuning.h"

namespace vrel {
namespace {

TEST(MemoryTuning, LargeBuffersAreKeptForReuse) {
    KeepFreedMemoryForReuse();
    constexpr std::size_t kBuffer = 8u << 20;  // a page bitmap of a print
    const std::size_t mappedBefore = mallinfo2().hblkhd;
    void* buffer = std::malloc(kBuffer);
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer, 1, kBuffer);
    EXPECT_EQ(mallinfo2().hblkhd, mappedBefore) << "the buffer was mapped on its own";
    std::free(buffer);
    EXPECT_GE(mallinfo2().fordblks, kBuffer) << "the freed buffer was handed back to the kernel";
}

}  // namespace
}  // namespace vrel
