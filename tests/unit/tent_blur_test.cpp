// The blur as a whole, on every path, against the x87 oracle: the examples it
// is defined by, pictures of awkward shapes and radii, working images that no
// row pass makes, and the bytes around the picture that no path may touch.
#include "imaging/tent_blur.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "imaging/blur/bounds.h"
#include "imaging/blur/model.h"
#include "imaging/blur/paths.h"
#include "oracle/literal_blur.h"
#include "platform/exceptions.h"
#include "tests/unit/tent_blur_cases.h"

namespace {

using namespace tent_blur_detail;
using namespace tent_blur_cases;

TEST(BlurBitmap, PartsExamplesRoundHalvesToEven) {
  TBitmap column = Picture(1, 3, [](int, int y, int) { return std::uint8_t(y == 1 ? 3 : 2); });
  BlurBitmap(column, 1);
  for (int y = 0; y < 3; ++y)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(column.ScanLine(y)[c], 2) << "row " << y;

  const std::uint8_t blue[] = {0, 255, 0, 10};
  TBitmap row =
      Picture(4, 1, [&](int x, int, int c) { return c == 0 ? blue[x] : std::uint8_t(0); });
  const TKernel k = KernelFor(1);
  TFloatImage work = AllocateFloatImage(4, 1);
  RowPass(row, k, work, TBlurPath::Scalar);
  const float sums[] = {63.75f, 127.5f, 66.25f, 7.5f};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(work[0][std::size_t(x)].Blue, sums[x]);
  BlurBitmap(row, 1);
  const std::uint8_t expected[] = {64, 128, 66, 8};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(row.ScanLine(0)[3 * x], expected[x]) << "column " << x;
    EXPECT_EQ(row.ScanLine(0)[3 * x + 1], 0);
  }
}

TEST(BlurBitmap, UniformPicturesComeBackUnchanged) {
  for (float radius : {1.0f, 2.5f, 30.0f, 99.0f, 0.001f}) {
    for (std::uint8_t v :
         {std::uint8_t(0), std::uint8_t(1), std::uint8_t(128), std::uint8_t(255)}) {
      // Wider and narrower than the kernel, so border replication is covered.
      TBitmap b = Picture(70, 3, [&](int, int, int c) { return std::uint8_t(v ^ (c * 0x11)); });
      BlurBitmap(b, radius);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 70; ++x)
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(b.ScanLine(y)[3 * x + c], v ^ (c * 0x11))
                << radius << " at " << x << "," << y;
    }
  }
}

TEST(BlurBitmap, EdgesKeepTheirColour) {
  // A bright left half: the left border stays bright, nothing darkens at the edges.
  TBitmap b = Picture(200, 5, [](int x, int, int) { return std::uint8_t(x < 100 ? 200 : 100); });
  BlurBitmap(b, 30);
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(b.ScanLine(y)[0], 200);
    EXPECT_EQ(b.ScanLine(y)[3 * 199], 100);
    // (200 * 465 + 100 * 496) / 961 = 148.4
    EXPECT_EQ(b.ScanLine(y)[3 * 100], 148);
  }
}

TEST(BlurBitmap, EmptyPicturesAndFormatChange) {
  for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
    TBitmap b(w, h, TPixelFormat::pf32bit);
    BlurBitmap(b, 30);
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(b.Width(), w);
    EXPECT_EQ(b.Height(), h);
  }
  TBitmap b(3, 3, TPixelFormat::pf16bit);
  BlurBitmap(b, 5);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(b.ScanLine(2)[8], 255);
}

TEST(BlurBitmap, NanRadiusLeavesThePixelsAsTheyWere) {
  TBitmap b(4, 2, TPixelFormat::pf32bit);
  b.ScanLine(1)[4] = 9;
  EXPECT_THROW(BlurBitmap(b, std::numeric_limits<float>::quiet_NaN()), EInvalidOp);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(b.ScanLine(1)[3], 9);
  EXPECT_EQ(b.ScanLine(1)[0], 255);
}

// Pictures that stress rounding (low values, hard edges, noise, ramps) and
// shapes smaller than the kernel, at awkward radii, each with the oracle's
// kernel, working image and bytes. Each case goes to Check; a fatal failure
// there ends the run.
struct TLiteralCase {
  float Radius;
  TBitmap Original;
  TKernel Kernel;
  TFloatImage Work;
  TBitmap Blurred;
};

void ForEachLiteralCase(const std::function<void(const TLiteralCase&)>& Check) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  const float radii[] = {1e-7f, 0.5f,  1.0f,  std::nextafter(1.0f, 2.0f),   2.5f,      3.999f,
                         7.25f, 30.0f, 45.3f, std::nextafter(30.0f, 31.0f), 30.00001f, 99.0f};
  struct Shape {
    int W, H;
  } shapes[] = {{1, 1},  {1, 17}, {1, 23},  {23, 1}, {29, 1},
                {3, 80}, {5, 40}, {37, 29}, {70, 9}, {150, 4}};
  const std::function<std::uint8_t(int, int, int)> fills[] = {
      [&](int, int, int) { return std::uint8_t(byte(rng)); },
      [&](int, int, int) { return std::uint8_t(byte(rng) & 3); },
      [](int x, int y, int c) { return std::uint8_t(((x / 3 + y / 2 + c) & 1) ? 255 : 0); },
      [](int x, int y, int c) { return std::uint8_t(x * 7 + y * 3 + c * 50); },
  };
  for (float radius : radii)
    for (const Shape& s : shapes)
      for (const auto& fill : fills) {
        SCOPED_TRACE(::testing::Message() << "radius " << radius << ", " << s.W << "x" << s.H);
        TLiteralCase c{radius, Picture(s.W, s.H, fill),
                       literal_blur::MakeKernel(ClampRadius(radius)), AllocateFloatImage(s.W, s.H),
                       TBitmap()};
        literal_blur::RowPass(c.Original, c.Kernel, c.Work);
        c.Blurred = c.Original;
        literal_blur::ColumnPass(c.Work, c.Kernel, c.Blurred);
        Check(c);
        if (::testing::Test::HasFatalFailure()) return;
      }
}

// The kernel, and the blur as the program calls it.
TEST(BlurBitmap, MatchesTheLiteralModel) {
  ForEachLiteralCase([](const TLiteralCase& c) {
    ASSERT_EQ(KernelFor(c.Radius).Kernel, c.Kernel.Kernel);
    TBitmap blurred = c.Original;
    BlurBitmap(blurred, c.Radius);
    ASSERT_TRUE(SameBytes(blurred, c.Blurred));
  });
}

using BlurPath = TOnPath;
INSTANTIATE_TEST_SUITE_P(, BlurPath, ::testing::ValuesIn(BlurPaths()), PathName);

// Each pass on the path against the oracle: the row pass by its working
// image, the column pass from the oracle's working image, then the whole blur.
TEST_P(BlurPath, MatchesTheLiteralModel) {
  ForEachLiteralCase([&](const TLiteralCase& c) {
    TFloatImage work = AllocateFloatImage(c.Original.Width(), c.Original.Height());
    RowPass(c.Original, c.Kernel, work, Path());
    ASSERT_TRUE(SameWork(work, c.Work));
    TBitmap columns = c.Original;
    ColumnPass(c.Work, c.Kernel, columns, Path());
    ASSERT_TRUE(SameBytes(columns, c.Blurred));
    TBitmap blurred = c.Original;
    BlurBitmap(blurred, c.Radius, Path());
    ASSERT_TRUE(SameBytes(blurred, c.Blurred));
  });
}

// The fused float steps of the AVX2 row pass rest on RowSumsAreExact: hunt for
// a radius and a row where they part from the model, beside the double route
// that the other radii take.
TEST_P(BlurPath, RowPassMatchesOnManyRadii) {
  std::mt19937 rng(12);
  std::uniform_int_distribution<int> byte(0, 255);
  const TBitmap row = Picture(211, 2, [&](int, int, int) { return std::uint8_t(byte(rng)); });
  int exact = 0, checked = 0;
  for (int n = 0; n < 120; ++n) {
    const float r = AwkwardRadius(rng, n);
    const TKernel k = KernelFor(r);
    (RowSumsAreExact(k) ? exact : checked)++;
    TFloatImage literalWork = AllocateFloatImage(row.Width(), row.Height());
    literal_blur::RowPass(row, k, literalWork);
    TFloatImage work = AllocateFloatImage(row.Width(), row.Height());
    RowPass(row, k, work, Path());
    ASSERT_TRUE(SameWork(work, literalWork)) << "radius " << r;
  }
  EXPECT_GT(exact, 0);
  EXPECT_GT(checked, 0);
}

// Working images that no row pass makes: the float sums hold only for values
// that are finite and not negative, so windows with others must be summed by
// the model.
TEST_P(BlurPath, ColumnPassTakesAnyWorkingImage) {
  const std::function<float(int, int)> values[] = {
      [](int x, int y) { return (x + y) % 5 == 0 ? -40.25f : 90.5f; },  // sums that cancel
      [](int x, int y) { return x == 3 && y == 2 ? -1e5f : 10.0f; },
      [](int x, int y) { return (x * y) % 3 ? 0x1p-140f : 0x1p-149f; },
  };
  const TKernel k = KernelFor(2.5f);
  for (std::size_t v = 0; v < std::size(values); ++v) {
    TFloatImage work = AllocateFloatImage(25, 7);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 25; ++x) {
        const float f = values[v](x, y);
        work[std::size_t(y)][std::size_t(x)] = {f, f * 0.5f, -f};
      }
    TBitmap literal(25, 7);
    literal_blur::ColumnPass(work, k, literal);
    TBitmap columns(25, 7);
    ColumnPass(work, k, columns, Path());
    ASSERT_TRUE(SameBytes(columns, literal)) << "values " << v;
  }

  // A window that is not clean at its first or its last row: the model keeps
  // the rounding error of 0.3 A, 0.8, where float sums of -0.3 A, 0 and 0.3 A
  // give 0.
  TKernel three;
  three.KernelSize = 1;
  three[-1] = three[1] = 0.3f;
  three[0] = 1;
  const float A = 0x1.000006p+26f;
  for (const float top : {-A, A}) {
    TFloatImage work = AllocateFloatImage(5, 5);
    for (std::size_t y = 0; y < work.size(); ++y)
      for (TFloatPixel& p : work[y]) p = {10, 20, 30};
    work[1][2].Blue = top;
    work[2][2].Blue = 0;
    work[3][2].Blue = -top;
    TBitmap literal(5, 5);
    literal_blur::ColumnPass(work, three, literal);
    ASSERT_EQ(literal.ScanLine(2)[6], top < 0 ? 255 : 1);
    TBitmap columns(5, 5);
    ColumnPass(work, three, columns, Path());
    ASSERT_TRUE(SameBytes(columns, literal)) << "first " << top;
  }
}

// Bytes after each row's pixels (rows are padded to four bytes) survive.
TEST_P(BlurPath, LeavesTheRowPaddingAlone) {
  const std::uint8_t canary = 0xA5;
  for (int w : {1, 2, 5, 7, 65, 150}) {
    TBitmap b = Picture(w, 6, [](int x, int y, int c) { return std::uint8_t(x * 40 + y + c); });
    ASSERT_GT(b.Stride(), std::size_t(3 * w)) << w;
    for (int y = 0; y < 6; ++y)
      std::memset(b.ScanLine(y) + 3 * w, canary, b.Stride() - std::size_t(3 * w));
    BlurBitmap(b, 30, Path());
    for (int y = 0; y < 6; ++y)
      for (std::size_t i = std::size_t(3 * w); i < b.Stride(); ++i)
        ASSERT_EQ(b.ScanLine(y)[i], canary) << "width " << w << ", row " << y << ", byte " << i;
  }
}

// Asked for a path it lacks, the blur says so instead of running instructions
// the processor does not have.
TEST(BlurBitmap, RaisesAnErrorOnAPathTheProcessorLacks) {
  int lacking = 0;
  for (TBlurPath p : BlurPaths()) {
    if (BlurPathAvailable(p)) continue;
    ++lacking;
    TBitmap b(2, 2);
    EXPECT_THROW(BlurBitmap(b, 3, p), Exception) << BlurPathName(p);
  }
  if (!lacking) GTEST_SKIP() << "this processor has every path";
}

}  // namespace
