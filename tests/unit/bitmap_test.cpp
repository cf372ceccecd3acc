#include "platform/bitmap.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/exceptions.h"

namespace {

TEST(Bitmap, RowsArePaddedToFourBytes) {
  struct Case {
    int Width;
    TPixelFormat Format;
    std::size_t Stride;
  } cases[] = {
      {1, TPixelFormat::pf24bit, 4},  {2, TPixelFormat::pf24bit, 8}, {4, TPixelFormat::pf24bit, 12},
      {5, TPixelFormat::pf24bit, 16}, {1, TPixelFormat::pf16bit, 4}, {3, TPixelFormat::pf16bit, 8},
      {3, TPixelFormat::pf32bit, 12}, {0, TPixelFormat::pf24bit, 0},
  };
  for (const Case& c : cases) {
    TBitmap b(c.Width, 2, c.Format);
    EXPECT_EQ(b.Stride(), c.Stride) << "width " << c.Width;
    if (c.Width > 0) {
      EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), std::ptrdiff_t(c.Stride));
    }
  }
}

TEST(Bitmap, NewPixelsAreWhiteAndWidthAloneMakesNone) {
  TBitmap b;
  b.SetWidth(3);
  EXPECT_EQ(b.Store(), nullptr);
  b.SetHeight(2);
  ASSERT_NE(b.Store(), nullptr);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 9; ++i) EXPECT_EQ(b.ScanLine(y)[i], 0xFF);
}

TEST(Bitmap, SizesThatCannotFitRaiseOutOfMemory) {
  EXPECT_THROW(TBitmap(INT_MAX, INT_MAX, TPixelFormat::pf32bit), EOutOfMemory);
  EXPECT_THROW(TBitmap(-1, 5), Exception);
}

TEST(Bitmap, ConversionKeepsThePicture) {
  TBitmap b(2, 1, TPixelFormat::pf16bit);
  // 5-6-5: pure red at full intensity, and r=1 g=2 b=3.
  b.ScanLine(0)[0] = 0x00;
  b.ScanLine(0)[1] = 0xF8;
  const unsigned v = 1u << 11 | 2u << 5 | 3u;
  b.ScanLine(0)[2] = std::uint8_t(v);
  b.ScanLine(0)[3] = std::uint8_t(v >> 8);
  b.SetPixelFormat(TPixelFormat::pf24bit);
  ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  const std::uint8_t* p = b.ScanLine(0);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[3], 3 << 3 | 3 >> 2);
  EXPECT_EQ(p[4], 2 << 2);
  EXPECT_EQ(p[5], 1 << 3);

  TBitmap w(1, 1, TPixelFormat::pf32bit);
  w.ScanLine(0)[0] = 10, w.ScanLine(0)[1] = 20, w.ScanLine(0)[2] = 30, w.ScanLine(0)[3] = 40;
  w.SetPixelFormat(TPixelFormat::pf24bit);
  EXPECT_EQ(w.ScanLine(0)[0], 10);
  EXPECT_EQ(w.ScanLine(0)[1], 20);
  EXPECT_EQ(w.ScanLine(0)[2], 30);
  // Narrowing to 5-6-5 and widening again is lossless for widened values.
  w.SetPixelFormat(TPixelFormat::pf16bit);
  w.SetPixelFormat(TPixelFormat::pf24bit);
  EXPECT_EQ(w.ScanLine(0)[0], 8);
  EXPECT_EQ(w.ScanLine(0)[1], 20);
  EXPECT_EQ(w.ScanLine(0)[2], 24);
}

TEST(Bitmap, CopiesAreIndependent) {
  TBitmap a(2, 2);
  TBitmap b = a;
  b.ScanLine(1)[0] = 7;
  EXPECT_EQ(a.ScanLine(1)[0], 0xFF);
  EXPECT_EQ(b.ScanLine(1)[0], 7);
}

}  // namespace
