#include "platform/fresh_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "imaging/tent_blur.h"
#include "platform/bitmap.h"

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

// A spare block on a 4 KiB boundary (64 KiB unless told) that counts how
// often it is given back.
struct TCountedSpare {
  static constexpr std::size_t DefaultBytes = 64 * 1024;
  explicit TCountedSpare(std::size_t Bytes = DefaultBytes) : Size(Bytes) {}
  TCountedSpare(const TCountedSpare&) = delete;
  TCountedSpare& operator=(const TCountedSpare&) = delete;
  ~TCountedSpare() { ::operator delete(Memory, std::align_val_t(4096)); }

  TSpareBlock Spare(std::size_t Offset = 0) {
    return {static_cast<char*>(Memory) + Offset, Size - Offset, 100,
            [](void* Owner) { ++static_cast<TCountedSpare*>(Owner)->GivenBack; }, this};
  }

  std::size_t Size;
  void* Memory = ::operator new(Size, std::align_val_t(4096));
  int GivenBack = 0;
};

// The next block takes the spare where it fits, and otherwise gives it back
// before it is made; either way it goes back once, and not twice.
TEST(FreshBlock, TakesTheSpareBlockWhereItFitsAndOtherwiseGivesItBack) {
  struct Case {
    const char* What;
    std::size_t Offset, Bytes, Alignment;
    bool Taken;
  } cases[] = {
      {"the spare's size", 0, TCountedSpare::DefaultBytes, 4096, true},
      {"less than the spare", 0, 1000, 64, true},
      {"a byte more than the spare", 0, TCountedSpare::DefaultBytes + 1, 64, false},
      {"a spare off the alignment", 32, 1000, 64, false},
  };
  for (const Case& c : cases) {
    TCountedSpare spare;
    KeepSpareBlock(spare.Spare(c.Offset));
    {
      TFreshBlock block(c.Bytes, c.Alignment);
      EXPECT_EQ(block.Data() == spare.Spare(c.Offset).Data, c.Taken) << c.What;
      EXPECT_EQ(spare.GivenBack, c.Taken ? 0 : 1) << c.What;
      std::memset(block.Data(), 0xA5, c.Bytes);
    }
    EXPECT_EQ(spare.GivenBack, 1) << c.What;
    TFreshBlock next(c.Bytes, c.Alignment);
    EXPECT_EQ(spare.GivenBack, 1) << c.What << ": no spare is kept twice";
  }
}

TEST(FreshBlock, AnotherSpareGivesTheOneKeptBack) {
  TCountedSpare first, second;
  KeepSpareBlock(first.Spare());
  KeepSpareBlock(second.Spare());
  EXPECT_EQ(first.GivenBack, 1);
  TFreshBlock block(1000, 64);
  EXPECT_EQ(block.Data(), second.Memory);
}

// As the saver's capture does: a picture made with room for the blur's
// working image, once converted, hands the image its memory with the
// picture's bytes still in it.
TEST(FreshBlock, TakesOverThePixelsOfAPictureMadeWithRoom) {
  constexpr int width = 40, height = 30;
  const std::size_t work = BlurWorkingBytes(width, height);
  ASSERT_GE(work, std::size_t(width) * height * 12);
  TBitmap picture(width + 1, height, TPixelFormat::pf32bit);
  picture.SetRoom(work);
  picture.SetSize(width, height);  // new pixels, white
  const std::uint8_t* pixels = picture.ScanLine(0);
  picture.SetPixelFormat(TPixelFormat::pf24bit);
  TFreshBlock block(work, 64);
  ASSERT_EQ(block.Data(), pixels);
  const auto* bytes = static_cast<const std::uint8_t*>(block.Data());
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[std::size_t(width) * height * 4 - 1], 0xFF);
  std::memset(block.Data(), 0xA5, work);
}

// What the saver counts on: BlurBitmap's working image takes a spare of its
// size, and gives it back with itself before the blur returns, so that none
// is left over; what was in the spare (here bytes that read as NaN) changes
// nothing of the result.
TEST(FreshBlock, TheBlursWorkingImageTakesASpareOfItsSizeAndGivesItBackWithItself) {
  constexpr int width = 37, height = 23;
  TBitmap picture(width, height, TPixelFormat::pf32bit);
  for (int y = 0; y < height; ++y)
    for (std::size_t i = 0; i < picture.Stride(); ++i)
      picture.ScanLine(y)[i] = std::uint8_t(y * 31 + i * 7);
  TBitmap expected = picture;
  BlurBitmap(expected, SaverRadius);

  TCountedSpare spare(BlurWorkingBytes(width, height));
  std::memset(spare.Memory, 0xFF, spare.Size);
  KeepSpareBlock(spare.Spare());
  BlurBitmap(picture, SaverRadius);
  EXPECT_EQ(spare.GivenBack, 1);
  // The first entry of the working image: a blurred byte, no longer a NaN.
  float first;
  std::memcpy(&first, spare.Memory, sizeof first);
  EXPECT_FALSE(std::isnan(first)) << "the working image was made in the spare";
  ASSERT_EQ(picture.PixelFormat(), TPixelFormat::pf24bit);
  for (int y = 0; y < height; ++y)
    EXPECT_EQ(std::memcmp(picture.ScanLine(y), expected.ScanLine(y), std::size_t(width) * 3), 0)
        << "row " << y;
}

}  // namespace
