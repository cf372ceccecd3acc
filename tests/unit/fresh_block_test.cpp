#include "platform/fresh_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Small blocks and those large enough for the system's large pages: each
// starts where it was asked to and can be written from its first byte to its
// last.
TEST(FreshBlock, StartsOnItsAlignmentAndHoldsItsBytes) {
  for (std::size_t bytes : {std::size_t(1), std::size_t(4096), std::size_t(3) << 20})
    for (std::size_t alignment : {std::size_t(16), std::size_t(64), std::size_t(4096)}) {
      TFreshBlock block(bytes, alignment);
      ASSERT_NE(block.Data(), nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.Data()) % alignment, 0u)
          << bytes << " bytes";
      std::memset(block.Data(), 0xA5, bytes);
      EXPECT_EQ(static_cast<unsigned char*>(block.Data())[bytes - 1], 0xA5);
    }
  EXPECT_EQ(TFreshBlock().Data(), nullptr);
}

}  // namespace
