#include "imaging/tent_blur.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "imaging/tent_blur_detail.h"
#include "platform/exceptions.h"
#include "tests/unit/literal_blur.h"
#include "tests/unit/test_pictures.h"

namespace {

using namespace tent_blur_detail;

constexpr float Inf = std::numeric_limits<float>::infinity();

TKernel KernelFor(float Radius) { return MakeKernel(ClampRadius(Radius)); }

struct KernelCase {
  const char* Name;
  float Radius;
  int K;
  std::function<float(int)> Weight;  // worked out independently, per tap i
};

float Tent(int R, int i) { return float(double(R + 1 - std::abs(i)) / double((R + 1) * (R + 1))); }

TEST(MakeKernel, GivesTheTentForEachRadius) {
  const float tiny = std::ldexp(1.0f, -24);
  const float aboveTiny = std::nextafter(tiny, 1.0f);
  const double sumAboveTiny = 1 + 3 * std::ldexp(1.0, -23);
  const KernelCase cases[] = {
      {"zero", 0.0f, 1, [](int i) { return Tent(1, i); }},
      {"negative", -7.5f, 1, [](int i) { return Tent(1, i); }},
      {"minus infinity", -Inf, 1, [](int i) { return Tent(1, i); }},
      {"one", 1.0f, 1, [](int i) { return Tent(1, i); }},
      {"2.5", 2.5f, 3, [](int i) { return float((3.5 - std::abs(i)) / 12.5); }},
      {"30", 30.0f, 30, [](int i) { return Tent(30, i); }},
      {"99", 99.0f, 99, [](int i) { return Tent(99, i); }},
      {"above 99", 1234.5f, 99, [](int i) { return Tent(99, i); }},
      {"plus infinity", Inf, 99, [](int i) { return Tent(99, i); }},
      {"2^-24", tiny, 0, [](int) { return 1.0f; }},
      {"just above 2^-24", aboveTiny, 1,
       [&](int i) {
         return float((i == 0 ? 1 + std::ldexp(1.0, -23) : std::ldexp(1.0, -23)) / sumAboveTiny);
       }},
  };
  for (const KernelCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TKernel k = KernelFor(c.Radius);
    ASSERT_EQ(k.KernelSize, c.K);
    for (int i = -c.K; i <= c.K; ++i) EXPECT_EQ(k[i], c.Weight(i)) << "tap " << i;
    for (int i = c.K + 1; i <= MaxKernelSize; ++i) EXPECT_EQ(k[i], 0.0f);
  }
  EXPECT_EQ(KernelFor(30)[30], 1.0f / 961.0f);
}

TEST(MakeKernel, NanRadiusIsAnInvalidOperation) {
  try {
    ClampRadius(std::numeric_limits<float>::quiet_NaN());
    FAIL() << "no error";
  } catch (const EInvalidOp& e) {
    EXPECT_EQ(e.Message(), "Invalid floating point operation");
  }
}

// Steps where rounding the exact sum once, or straight to double and then to
// float, differs from rounding to 64 bits and then to float.
TEST(ModelAdd, RoundsThroughSixtyFourBits) {
  struct Step {
    float Acc;
    double X, W;
    float Expected;
  } steps[] = {
      {1.0f, 0x1.001p+0, 0x1.ffe002p-25, 0x1.000002p+0f},
      {1.0f, 0x1.1c6382p+0, 0x1.cce3ecp-25, 1.0f},
      // Exactly halfway in every precision: ties go to even.
      {1.0f, 1.0, 0x1p-24, 1.0f},
      {0x1.000002p+0f, 1.0, 0x1p-24, 0x1.000004p+0f},
      // Just beyond halfway, by less than half a 64-bit unit: still a tie.
      {1.0f, 1.0, 0x1.0000000000001p-24, 1.0f},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(ModelAdd(s.Acc, s.X * s.W), s.Expected) << s.X << " * " << s.W;
    EXPECT_EQ(float((long double)s.Acc + (long double)s.X * (long double)s.W), s.Expected);
  }
}

TEST(ModelAdd, AgreesWithLongDoubleNearMidpoints) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> byte(0, 255), shift(-30, 8);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int midpoints = 0;
  for (int n = 0; n < 2'000'000; ++n) {
    const float acc = std::ldexp(unit(rng), shift(rng));
    const float w = unit(rng) * 0.05f;
    // Half the time, pick a product that lands the double sum on a midpoint.
    double p = byte(rng) * double(w);
    if (n % 2) {
      const double ulp = std::ldexp(1.0, std::ilogb(acc) - 23);
      p = ulp * (byte(rng) + 0.5) + std::ldexp(double(unit(rng)) - 0.5, std::ilogb(acc) - 60);
      midpoints++;
    }
    const float expected = float((long double)acc + (long double)p);
    ASSERT_EQ(ModelAdd(acc, p), expected) << std::hexfloat << acc << " + " << p;
  }
  EXPECT_GT(midpoints, 0);
}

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

TEST(BlurBitmap, WorkingImageTooLargeIsOutOfMemory) {
  EXPECT_THROW(AllocateFloatImage(INT_MAX, INT_MAX), EOutOfMemory);
}

// The product against the x87 oracle: working image and bytes, on pictures
// that stress rounding (low values, hard edges, noise) and on shapes smaller
// than the kernel.
TEST(BlurBitmap, MatchesTheLiteralModel) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  const float radii[] = {0.5f,  1.0f,  std::nextafter(1.0f, 2.0f),   2.5f,  3.999f,
                         7.25f, 30.0f, std::nextafter(30.0f, 31.0f), 45.3f, 99.0f,
                         1e-7f};
  struct Shape {
    int W, H;
  } shapes[] = {{1, 1}, {1, 17}, {23, 1}, {37, 29}, {3, 80}};
  const std::function<std::uint8_t(int, int, int)> fills[] = {
      [&](int, int, int) { return std::uint8_t(byte(rng)); },
      [&](int, int, int) { return std::uint8_t(byte(rng) & 3); },
      [](int x, int y, int c) { return std::uint8_t(((x / 3 + y / 2 + c) & 1) ? 255 : 0); },
  };
  for (float radius : radii)
    for (const Shape& s : shapes)
      for (const auto& fill : fills) {
        SCOPED_TRACE(::testing::Message() << "radius " << radius << ", " << s.W << "x" << s.H);
        const TBitmap original = Picture(s.W, s.H, fill);
        const TKernel k = KernelFor(radius);
        const TKernel lk = literal_blur::MakeKernel(ClampRadius(radius));
        ASSERT_EQ(k.Kernel, lk.Kernel);
        TFloatImage work = AllocateFloatImage(s.W, s.H), literalWork = work;
        RowPass(original, k, work, TBlurPath::Scalar);
        literal_blur::RowPass(original, lk, literalWork);
        for (int y = 0; y < s.H; ++y)
          for (int x = 0; x < s.W; ++x) {
            const TFloatPixel a = work[std::size_t(y)][std::size_t(x)],
                              b = literalWork[std::size_t(y)][std::size_t(x)];
            ASSERT_TRUE(a.Blue == b.Blue && a.Green == b.Green && a.Red == b.Red) << x << "," << y;
          }
        TBitmap fast = original, literal = original;
        BlurBitmap(fast, radius);
        literal_blur::BlurBitmap(literal, radius);
        for (int y = 0; y < s.H; ++y)
          ASSERT_EQ(0, std::memcmp(fast.ScanLine(y), literal.ScanLine(y), std::size_t(3 * s.W)));
      }
}

}  // namespace
