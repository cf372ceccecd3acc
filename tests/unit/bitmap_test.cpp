#include "platform/bitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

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

constexpr TPixelFormat AllFormats[] = {TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                       TPixelFormat::pf32bit};

std::size_t BytesPerPixel(TPixelFormat Format) { return std::size_t(BitsPerPixel(Format)) / 8; }

// The rules, one pixel at a time: 5 and 6 bit channels widen by repeating
// their top bits and narrow by dropping their low ones; the fourth byte of a
// 32-bit pixel is 0.
std::array<std::uint8_t, 3> BlueGreenRed(const std::uint8_t* p, TPixelFormat Format) {
  if (Format != TPixelFormat::pf16bit) return {p[0], p[1], p[2]};
  const unsigned v = unsigned(p[0] | p[1] << 8), b = v & 31, g = v >> 5 & 63, r = v >> 11;
  return {std::uint8_t(b << 3 | b >> 2), std::uint8_t(g << 2 | g >> 4),
          std::uint8_t(r << 3 | r >> 2)};
}

std::vector<std::uint8_t> Encoded(std::array<std::uint8_t, 3> Bgr, TPixelFormat Format) {
  if (Format == TPixelFormat::pf16bit) {
    const unsigned v = unsigned(Bgr[2] >> 3) << 11 | unsigned(Bgr[1] >> 2) << 5 | Bgr[0] >> 3;
    return {std::uint8_t(v), std::uint8_t(v >> 8)};
  }
  std::vector<std::uint8_t> bytes(Bgr.begin(), Bgr.end());
  if (Format == TPixelFormat::pf32bit) bytes.push_back(0);
  return bytes;
}

TEST(Bitmap, ConversionsFollowThePixelRulesToTheRowEnds) {
  // Odd widths leave padding at the end of 16 and 24-bit rows; the others
  // give the conversions' loops a few lengths to end on.
  const int widths[] = {1, 2, 3, 8, 13};
  std::mt19937 rng(7);
  for (TPixelFormat from : AllFormats)
    for (TPixelFormat to : AllFormats)
      for (int width : widths) {
        if (from == to) continue;
        SCOPED_TRACE(testing::Message() << BitsPerPixel(from) << " -> " << BitsPerPixel(to)
                                        << " bits, width " << width);
        TBitmap b(width, 3, from);
        for (int y = 0; y < b.Height(); ++y)
          for (std::size_t i = 0; i < b.Stride(); ++i) b.ScanLine(y)[i] = std::uint8_t(rng());
        const TBitmap original = b;
        b.SetPixelFormat(to);
        ASSERT_EQ(b.PixelFormat(), to);
        ASSERT_EQ(b.Stride(), TBitmap::StrideFor(width, 3, to));
        for (int y = 0; y < b.Height(); ++y) {
          const std::uint8_t* row = b.ScanLine(y);
          for (int x = 0; x < width; ++x) {
            const auto want =
                Encoded(BlueGreenRed(original.ScanLine(y) + x * BytesPerPixel(from), from), to);
            const std::vector<std::uint8_t> got(row + x * BytesPerPixel(to),
                                                row + (x + 1) * BytesPerPixel(to));
            EXPECT_EQ(got, want) << "pixel " << x << " of row " << y;
          }
          // The padding is white, as in a bitmap made at this format.
          for (std::size_t i = width * BytesPerPixel(to); i < b.Stride(); ++i)
            EXPECT_EQ(row[i], 0xFF) << "padding byte " << i << " of row " << y;
        }
      }
}

TEST(Bitmap, EverySixteenBitPixelComesBackFromTheWiderFormats) {
  // 257 x 256 pixels hold every 16-bit value, in rows with padding.
  TBitmap b(257, 256, TPixelFormat::pf16bit);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const unsigned v = unsigned(y * b.Width() + x) & 0xFFFF;
      b.ScanLine(y)[2 * x] = std::uint8_t(v);
      b.ScanLine(y)[2 * x + 1] = std::uint8_t(v >> 8);
    }
  for (TPixelFormat wider : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    TBitmap round = b;
    round.SetPixelFormat(wider);
    round.SetPixelFormat(TPixelFormat::pf16bit);
    for (int y = 0; y < b.Height(); ++y)
      ASSERT_EQ(std::memcmp(round.ScanLine(y), b.ScanLine(y), 2 * std::size_t(b.Width())), 0)
          << BitsPerPixel(wider) << " bits, row " << y;
  }
}

TEST(Bitmap, CopiesAreIndependent) {
  TBitmap a(2, 2);
  TBitmap b = a;
  b.ScanLine(1)[0] = 7;
  EXPECT_EQ(a.ScanLine(1)[0], 0xFF);
  EXPECT_EQ(b.ScanLine(1)[0], 7);
}

// A move hands the very pixels over, as the saver's picture takes the blurred
// capture, and leaves nothing behind that still looks like a picture.
TEST(Bitmap, MovesHandThePixelsOverAndLeaveTheSourceEmpty) {
  TBitmap a(3, 2, TPixelFormat::pf32bit);
  a.ScanLine(1)[0] = 7;
  const std::uint8_t* pixels = a.ScanLine(0);
  TBitmap b(std::move(a));
  TBitmap c(1, 1);
  c = std::move(b);
  for (const TBitmap* empty : {&a, &b}) {
    EXPECT_EQ(empty->Width(), 0);
    EXPECT_EQ(empty->Height(), 0);
    EXPECT_EQ(empty->Stride(), 0u);
    EXPECT_EQ(empty->ScanLine(0), nullptr);
  }
  EXPECT_EQ(c.Width(), 3);
  EXPECT_EQ(c.Height(), 2);
  EXPECT_EQ(c.PixelFormat(), TPixelFormat::pf32bit);
  EXPECT_EQ(c.ScanLine(0), pixels);
  EXPECT_EQ(c.ScanLine(1)[0], 7);
}

}  // namespace
