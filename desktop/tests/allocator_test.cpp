// The allocator's settings at the start: once a page raster has been freed,
// blocks the size of a screen-share frame, a camera frame and the threshold
// itself are still mapped of their own and go back to the system when
// freed, rather than being carved from an arena that keeps them.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "allocator.h"

namespace allocator_tests {

std::size_t mapped_bytes() { return mallinfo2().hblkhd; }

void* written(std::size_t size) {
  void* block = std::malloc(size);
  if (block != nullptr) std::memset(block, 1, size);
  return block;
}

TEST(Allocator, LargeBlocksStayMappedAndReturnAfterABiggerOneWasFreed) {
  ASSERT_TRUE(bound_allocator());
  // A 2048-pixel page raster dropped: by glibc's own rule this lifts the
  // threshold past every frame.
  std::free(written(13'246'464));
  for (const std::size_t size : {std::size_t{3'686'400}, std::size_t{921'600}, std::size_t(kMappedBlockBytes)}) {
    const std::size_t before = mapped_bytes();
    void* block = written(size);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(mapped_bytes() - before, size) << size << " bytes came from an arena";
    std::free(block);
    EXPECT_EQ(mapped_bytes(), before) << size << " bytes were not given back";
  }
}

}  // namespace allocator_tests
