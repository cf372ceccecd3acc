// The vector paths of the blur against the x87 oracle: single steps that
// shortcuts get wrong, whole pictures of awkward shapes and radii, and the
// bytes around the picture that no path may touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/tent_blur.h"
#include "imaging/tent_blur_detail.h"
#include "imaging/tent_blur_lanes.h"
#include "platform/exceptions.h"
#include "tests/unit/literal_blur.h"
#include "tests/unit/test_pictures.h"

namespace {

using namespace tent_blur_detail;
using tent_blur_lanes::LaneBlock;
using tent_blur_lanes::TRounding;

std::vector<TBlurPath> Paths() {
  std::vector<TBlurPath> paths;
  for (TBlurPath p : {TBlurPath::Scalar, TBlurPath::Sse2, TBlurPath::Avx2})
    if (BlurPathAvailable(p)) paths.push_back(p);
  return paths;
}

struct Step {
  float Acc;
  double X, W;
  float Expected;
};

// acc + x * w as the model takes it, with the shortcut that fails in a comment.
const Step Steps[] = {
    // Straight to double, then to float, gives 1.
    {1.0f, 0x1.001p+0, 0x1.ffe002p-25, 0x1.000002p+0f},
    // A single fused float step gives 0x1.000002p+0.
    {1.0f, 0x1.1c6382p+0, 0x1.cce3ecp-25, 1.0f},
    // Bytes times tiny weights, as near-whole radii give them: the double
    // lands on a midpoint that the lost rest pushes off.
    {0x1.41dda8p+6f, 118, 0x1.15b1e6p-25, 0x1.41ddaap+6f},  // double gives 0x1.41dda8p+6
    {0x1.fc841ap+1f, 154, 0x1.a98ef6p-31, 0x1.fc841ap+1f},  // double gives 0x1.fc841cp+1
    {0x1.0d3d48p+3f, 97, 0x1.fab8bep-27, 0x1.0d3d4ap+3f},   // double gives 0x1.0d3d4cp+3
    // Exact midpoints: halves to even, not upward.
    {1.0f, 1, 0x1p-24, 1.0f},
    {0x1.000002p+0f, 1, 0x1p-24, 0x1.000004p+0f},
    {0x1.fffffep+0f, 1, 0x1p-24, 2.0f},  // into the next binade
    {255.0f, 1, 0x1p-17, 255.0f},
    // Off a midpoint by less than half a 64-bit unit: still a tie.
    {1.0f, 1, 0x1.0000000000001p-24, 1.0f},
    {0.0f, 200, 0x1.0p-8, 0x1.9p-1f},
};

TKernel KernelFor(float Radius) { return MakeKernel(ClampRadius(Radius)); }

using TLanesToFloats = void (*)(const double* const*, const double*, int, std::size_t, TRounding,
                                float*);

// Two taps per lane: Acc with weight 1, then X with weight W. The step sits in
// one lane at a time, so that every position of a register is tried, beside
// lanes whose sums land on midpoints of their own.
TEST(VectorSteps, EveryLaneTakesTheModelsStep) {
  std::vector<std::pair<const char*, TLanesToFloats>> kernels;
  if (BlurPathAvailable(TBlurPath::Sse2))
    kernels.emplace_back("SSE2", tent_blur_lanes::DoubleLanesToFloatsSse2);
  if (BlurPathAvailable(TBlurPath::Avx2))
    kernels.emplace_back("AVX2", tent_blur_lanes::DoubleLanesToFloatsAvx2);
  std::vector<double> acc(LaneBlock), x(LaneBlock);
  std::vector<float> out(LaneBlock);
  const double* rows[] = {acc.data(), x.data()};
  for (const auto& [name, kernel] : kernels)
    for (const Step& s : Steps) {
      ASSERT_EQ(ModelAdd(s.Acc, s.X * s.W), s.Expected) << std::hexfloat << s.Acc;
      const double weights[] = {1.0, s.W};
      for (std::size_t lane = 0; lane < LaneBlock; ++lane) {
        for (std::size_t j = 0; j < LaneBlock; ++j) {
          acc[j] = j % 2 ? 1.0 : 3.0;  // 1 + 1 * W and 3 + 1 * W near midpoints too
          x[j] = 1.0;
        }
        acc[lane] = s.Acc;
        x[lane] = s.X;
        kernel(rows, weights, 2, LaneBlock, TRounding::Checked, out.data());
        for (std::size_t j = 0; j < LaneBlock; ++j)
          ASSERT_EQ(out[j], ModelAdd(float(acc[j]), x[j] * s.W))
              << name << ", step in lane " << lane << ", lane " << j << std::hexfloat << ", acc "
              << s.Acc << " + " << s.X << " * " << s.W;
      }
    }
}

// Rounding to bytes after the last step, halves to even, low eight bits: on
// SSE2, where the halves are the model's to sum, and on AVX2 by either route.
TEST(VectorSteps, BytesRoundHalvesToEven) {
  const float sums[] = {
      0, 0.5, 1.5, 2.5, 2.25, 127.5, 128.5, 254.5, 255, 0x1.fep+7f - 0x1p-16f, 300.25f, 1e9f};
  const std::uint8_t expected[] = {0, 0, 2, 2, 2, 128, 128, 254, 255, 255, 44, 0};
  std::vector<float> row(LaneBlock);
  for (std::size_t j = 0; j < LaneBlock; ++j) row[j] = sums[j % std::size(sums)];
  const float* rows[] = {row.data()};
  const double weight = 1.0;
  const float floatWeight = 1.0f;
  std::vector<std::pair<std::string, std::function<void(std::uint8_t*)>>> kernels;
  if (BlurPathAvailable(TBlurPath::Sse2))
    kernels.emplace_back("SSE2", [&](std::uint8_t* out) {
      tent_blur_lanes::FloatLanesToBytesSse2(rows, &floatWeight, &weight, 1, LaneBlock,
                                             ColumnSumMargin(KernelFor(1e-8f)), out);
    });
  if (BlurPathAvailable(TBlurPath::Avx2))
    for (const std::uint8_t fused : {std::uint8_t(0), std::uint8_t(1)})
      kernels.emplace_back(fused ? "AVX2 fused" : "AVX2 checked", [&, fused](std::uint8_t* out) {
        tent_blur_lanes::FloatLanesToBytesAvx2(rows, &floatWeight, &weight, 1, LaneBlock,
                                               ColumnSumMargin(KernelFor(1e-8f)), &fused, out);
      });
  std::vector<std::uint8_t> out(LaneBlock);
  for (const auto& [name, kernel] : kernels) {
    kernel(out.data());
    for (std::size_t j = 0; j < LaneBlock; ++j)
      EXPECT_EQ(out[j], expected[j % std::size(sums)]) << name << ", lane " << j;
  }
}

TEST(RowSumsAreExact, HoldsForEverydayRadiiAndNotForTinyWeights) {
  for (float r : {0.0f, 0.5f, 1.0f, 2.5f, 3.999f, 7.25f, 30.0f, 45.3f, 99.0f})
    EXPECT_TRUE(RowSumsAreExact(KernelFor(r))) << r;
  // Just above a whole number the outermost weights are tiny.
  for (float r :
       {1e-7f, std::nextafter(2.0f, 3.0f), std::nextafter(30.0f, 31.0f), 30.00001f, 98.00001f})
    EXPECT_FALSE(RowSumsAreExact(KernelFor(r))) << r;
  // A kernel with any weight of the steps above, whose bytes lose bits in a double.
  for (const Step& s : Steps) {
    if (s.X != std::floor(s.X) || s.W > 0x1p-24) continue;
    TKernel k;
    k.KernelSize = 1;
    k[-1] = k[1] = float(s.W);
    k[0] = 1.0f;
    EXPECT_FALSE(RowSumsAreExact(k)) << std::hexfloat << s.W;
  }
}

::testing::AssertionResult SameWork(const TFloatImage& A, const TFloatImage& B) {
  for (std::size_t y = 0; y < A.size(); ++y)
    for (std::size_t x = 0; x < A[y].size(); ++x) {
      const TFloatPixel a = A[y][x], b = B[y][x];
      if (std::memcmp(&a, &b, sizeof a) != 0)
        return ::testing::AssertionFailure()
               << "working image differs at " << x << "," << y << std::hexfloat << ": " << a.Blue
               << " " << a.Green << " " << a.Red << " instead of " << b.Blue << " " << b.Green
               << " " << b.Red;
    }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameBytes(const TBitmap& A, const TBitmap& B) {
  for (int y = 0; y < A.Height(); ++y)
    for (int x = 0; x < 3 * A.Width(); ++x)
      if (A.ScanLine(y)[x] != B.ScanLine(y)[x])
        return ::testing::AssertionFailure()
               << "byte " << x << " of row " << y << " is " << int(A.ScanLine(y)[x])
               << " instead of " << int(B.ScanLine(y)[x]);
  return ::testing::AssertionSuccess();
}

// Each pass on each path against the oracle: the row pass by its working
// image, the column pass from the oracle's working image, then the whole blur.
void ExpectLiteralResults(const TBitmap& Original, float Radius) {
  const TKernel k = KernelFor(Radius);
  TFloatImage literalWork = AllocateFloatImage(Original.Width(), Original.Height());
  literal_blur::RowPass(Original, k, literalWork);
  TBitmap literal = Original;
  literal_blur::ColumnPass(literalWork, k, literal);
  for (TBlurPath path : Paths()) {
    SCOPED_TRACE(BlurPathName(path));
    TFloatImage work = AllocateFloatImage(Original.Width(), Original.Height());
    RowPass(Original, k, work, path);
    ASSERT_TRUE(SameWork(work, literalWork));
    TBitmap columns = Original;
    ColumnPass(literalWork, k, columns, path);
    ASSERT_TRUE(SameBytes(columns, literal));
    TBitmap blurred = Original;
    BlurBitmap(blurred, Radius, path);
    ASSERT_TRUE(SameBytes(blurred, literal));
  }
}

TEST(VectorPaths, MatchTheLiteralModelOnAwkwardPictures) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  const float radii[] = {1e-7f,     0.5f,   1.0f,  std::nextafter(1.0f, 2.0f),
                         2.5f,      3.999f, 30.0f, std::nextafter(30.0f, 31.0f),
                         30.00001f, 45.3f,  99.0f};
  struct Shape {
    int W, H;
  } shapes[] = {{1, 1}, {1, 23}, {29, 1}, {5, 40}, {70, 9}, {150, 4}};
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
        ExpectLiteralResults(Picture(s.W, s.H, fill), radius);
      }
}

// The fused float steps of the AVX2 row pass rest on RowSumsAreExact: hunt for
// a radius and a row where they part from the model, beside the double route
// that the other radii take.
TEST(VectorPaths, RowPassMatchesOnManyRadii) {
  std::mt19937 rng(12);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_real_distribution<float> radius(0.0f, 100.0f);
  const TBitmap row = Picture(211, 2, [&](int, int, int) { return std::uint8_t(byte(rng)); });
  int exact = 0, checked = 0;
  for (int n = 0; n < 120; ++n) {
    float r = radius(rng);
    if (n % 3 == 1) r = std::nextafter(std::floor(r) + 1, 200.0f);  // just above a whole number
    if (n % 3 == 2) r = std::floor(r) + 0.5f;
    const TKernel k = KernelFor(r);
    (RowSumsAreExact(k) ? exact : checked)++;
    TFloatImage literalWork = AllocateFloatImage(row.Width(), row.Height());
    literal_blur::RowPass(row, k, literalWork);
    for (TBlurPath path : Paths()) {
      TFloatImage work = AllocateFloatImage(row.Width(), row.Height());
      RowPass(row, k, work, path);
      ASSERT_TRUE(SameWork(work, literalWork)) << BlurPathName(path) << ", radius " << r;
    }
  }
  EXPECT_GT(exact, 0);
  EXPECT_GT(checked, 0);
}

// The same steps as the fused kernel, one at a time, for any kernel that passes
// RowSumsAreExact: sums of random bytes times its weights.
TEST(VectorPaths, FusedFloatStepsEqualTheModelWhereRowSumsAreExact) {
  std::mt19937 rng(13);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_real_distribution<float> radius(0.0f, 100.0f);
  int kernels = 0;
  for (int n = 0; n < 400; ++n) {
    const TKernel k = KernelFor(radius(rng));
    if (!RowSumsAreExact(k)) continue;
    ++kernels;
    const int K = k.KernelSize;
    for (int lane = 0; lane < 50; ++lane) {
      float fused = 0, model = 0;
      for (int i = -K; i <= K; ++i) {
        const int x = byte(rng) >> (lane % 8);  // also runs of low values
        fused = std::fma(float(x), k[i], fused);
        model = float((long double)model + (long double)x * (long double)k[i]);
        ASSERT_EQ(fused, model) << "tap " << i << " of K " << K;
      }
    }
  }
  EXPECT_GT(kernels, 100);
}

TEST(FusedColumnRatio, FollowsTheSmallestLateWeight) {
  // At radius 30 the last tap, 1/961 after 960/961 of the weight, binds: 2^16 / 961.
  EXPECT_NEAR(FusedColumnRatio(KernelFor(30)), 0x1p16 / 961, 0.01);
  EXPECT_NEAR(FusedColumnRatio(KernelFor(99)), 0x1p16 / 10000, 0.001);
  EXPECT_NEAR(FusedColumnRatio(KernelFor(0)), 0x1p16 / 4, 1);
  // One tap adds to nothing: any window will do.
  EXPECT_EQ(FusedColumnRatio(KernelFor(1e-8f)), std::numeric_limits<double>::infinity());
  // Just above a whole number the last weight is tiny: not even a flat window.
  for (float r : {std::nextafter(2.0f, 3.0f), std::nextafter(30.0f, 31.0f), 30.00001f})
    EXPECT_LT(FusedColumnRatio(KernelFor(r)), 1) << r;
}

// The argument behind FusedColumnRatio, tried step by step: windows of floats
// as wide as the ratio allows, in orders that favour large sums meeting small
// late products, summed by fused float steps and by the model.
TEST(FusedColumnRatio, FusedStepsEqualTheModelWithinTheRatio) {
  std::mt19937 rng(14);
  std::uniform_real_distribution<float> radius(0.0f, 100.0f), unit(0.0f, 1.0f);
  int kernels = 0;
  for (int n = 0; n < 300; ++n) {
    float r = radius(rng);
    if (n % 4 == 1) r = std::floor(r) + 0.5f;
    if (n % 4 == 2) r = std::floor(r) + 0.999f;
    const TKernel k = KernelFor(r);
    const double ratio = FusedColumnRatio(k);
    if (ratio < 1) continue;
    ++kernels;
    const int K = k.KernelSize;
    for (int window = 0; window < 40; ++window) {
      const float smallest = std::ldexp(1.0f + unit(rng), int(unit(rng) * 20) - 12);
      const float largest =
          float(std::min(ratio, 0x1p30) * smallest * (window % 2 ? 1 : unit(rng)));
      std::vector<float> x(std::size_t(2 * K + 1));
      for (float& v : x) {
        const float u = unit(rng);
        v = u < 0.1f   ? 0
            : u < 0.3f ? smallest
            : u < 0.5f ? largest
                       : smallest + (largest - smallest) * unit(rng);
        v = std::clamp(v, smallest, largest) * (u < 0.1f ? 0 : 1);
      }
      if (window % 4 >= 2) std::sort(x.begin(), x.end(), std::greater<>());
      float fused = 0, model = 0;
      for (int i = -K; i <= K; ++i) {
        const float v = x[std::size_t(i + K)];
        fused = std::fma(v, k[i], fused);
        model = float((long double)model + (long double)v * (long double)k[i]);
        ASSERT_EQ(fused, model) << "radius " << r << ", tap " << i << std::hexfloat << ", x " << v;
      }
    }
  }
  EXPECT_GT(kernels, 150);
}

// The argument behind ColumnSumMargin, tried lane by lane: plain float sums
// (a multiply and an add per tap, as on SSE2, or one fused step, as on AVX2)
// of windows of every scale, with zeros, values below the normal range and
// sorted orders, must lie within the bound the margin doubles.
TEST(ColumnSumMargin, PlainFloatSumsStayWithinHalfOfIt) {
  std::mt19937 rng(16);
  std::uniform_real_distribution<float> radius(0.0f, 100.0f), unit(0.0f, 1.0f);
  for (int n = 0; n < 200; ++n) {
    float r = radius(rng);
    if (n % 4 == 1) r = std::nextafter(std::floor(r) + 1, 200.0f);
    if (n % 4 == 2) r = std::floor(r) + 0.5f;
    const TKernel k = KernelFor(r);
    const int K = k.KernelSize, T = 2 * K + 1;
    const float margin = ColumnSumMargin(k);
    ASSERT_EQ(margin, float(T + 1) * 0x1p-22f);
    for (int window = 0; window < 60; ++window) {
      const int scale = window % 3 == 0 ? 0 : int(unit(rng) * 200) - 150;
      std::vector<float> x(static_cast<std::size_t>(T));
      for (float& v : x) {
        const float u = unit(rng);
        v = u < 0.1f ? 0 : std::ldexp(unit(rng) * 256, u < 0.3f ? scale - 20 : scale);
      }
      if (window % 4 == 3) std::sort(x.begin(), x.end(), std::greater<>());
      float plain = 0, fused = 0;
      long double model = 0;
      for (int i = -K; i <= K; ++i) {
        const float v = x[std::size_t(i + K)];
        plain = plain + v * k[i];
        fused = std::fma(v, k[i], fused);
        model = float(model + (long double)v * (long double)k[i]);
      }
      for (const float f : {plain, fused}) {
        const long double bound = T * 0x1p-23L * (1 + 0x1p-15L) * f + 0x1p-140L;
        ASSERT_LE(std::fabs(model - f), bound)
            << "radius " << r << ", window " << window << std::hexfloat << ", f " << f;
        ASSERT_LE(bound, margin * (long double)f / 2 + 0x1p-140L);
      }
    }
  }
  EXPECT_EQ(ColumnSumMargin(KernelFor(30)), 62 * 0x1p-22f);
  TKernel negative = KernelFor(2);
  negative[1] = -negative[1];
  EXPECT_EQ(ColumnSumMargin(negative), std::numeric_limits<float>::infinity());
}

// Columns of three taps that float sums get wrong; the model's bytes are 4.
// In the first, after 3.5 less one unit comes a product a trace below half a
// unit: the 64-bit significand lands on the midpoint, whose rounding to even
// gives 3.5, while a fused float step keeps 3.5 less one unit, the byte 3. In
// the second, 3.5 less two units takes two products a trace above half a unit,
// each rounding up for the model; the plain float products round to half a
// unit, and both sums to even, back to 3.5 less two units. Neither float sum
// is a half: only the margin keeps them from the byte 3. Their windows (up to
// 28672 between largest and smallest) are far beyond the kernels' ratio of 64,
// so on AVX2 the block they sit in must be checked; wherever they are.
TEST(VectorPaths, ColumnStepsThatOnlyTheModelGetsRight) {
  const float v = (1 + 0x1p-23f) * 0x1p-13f, w = (1 - 0x1p-24f) * 0x1p-10f;
  struct Case {
    float Column[3], Weights[3];
    std::uint8_t Fused, Plain;  // the bytes without the checks
  } cases[] = {
      {{0, 3.5f - 0x1p-22f, (1 + 0x1p-21f) * 0x1p-13f},
       {0x1p-10f, 1, (1 - 0x1p-21f) * 0x1p-10f},
       3,
       4},
      {{3.5f - 0x1p-21f, v, v}, {1, w, w}, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << &c - cases);
    TKernel k;
    k.KernelSize = 1;
    for (int i = -1; i <= 1; ++i) k[i] = c.Weights[i + 1];
    ASSERT_NEAR(FusedColumnRatio(k), 64, 1);
    const float* column = c.Column;

    // What makes the case: the float sums alone get the byte wrong.
    const float* rows[3];
    std::vector<std::vector<float>> lanes(3, std::vector<float>(LaneBlock, 0));
    for (int t = 0; t < 3; ++t) {
      lanes[std::size_t(t)][0] = column[t];
      rows[t] = lanes[std::size_t(t)].data();
    }
    const float floatWeights[] = {k[-1], k[0], k[1]};
    const double weights[] = {k[-1], k[0], k[1]};
    std::vector<std::uint8_t> out(LaneBlock);
    if (BlurPathAvailable(TBlurPath::Avx2))
      for (const std::uint8_t fused : {std::uint8_t(0), std::uint8_t(1)}) {
        tent_blur_lanes::FloatLanesToBytesAvx2(rows, floatWeights, weights, 3, LaneBlock,
                                               ColumnSumMargin(k), &fused, out.data());
        EXPECT_EQ(out[0], fused ? c.Fused : 4);
      }
    if (BlurPathAvailable(TBlurPath::Sse2))
      for (const float margin : {0.0f, ColumnSumMargin(k)}) {
        tent_blur_lanes::FloatLanesToBytesSse2(rows, floatWeights, weights, 3, LaneBlock, margin,
                                               out.data());
        EXPECT_EQ(out[0], margin == 0 ? c.Plain : 4);
      }

    std::mt19937 rng(15);
    std::uniform_real_distribution<float> bright(100, 200);
    const int W = 43, H = 9;  // 129 lanes: two full blocks and a short one
    for (int lane : {0, 1, 63, 64, 65, 127, 128})
      for (int top : {0, 3, 6}) {
        TFloatImage work = AllocateFloatImage(W, H);
        for (auto& row : work)
          for (TFloatPixel& p : row) p = {bright(rng), bright(rng), bright(rng)};
        for (int t = 0; t < 3; ++t) {
          float* values = reinterpret_cast<float*>(work[std::size_t(top + t)].data());
          values[lane] = column[t];
        }
        TBitmap literal(W, H);
        literal_blur::ColumnPass(work, k, literal);
        ASSERT_EQ(literal.ScanLine(top + 1)[lane], 4);
        for (TBlurPath path : Paths()) {
          TBitmap columns(W, H);
          ColumnPass(work, k, columns, path);
          ASSERT_TRUE(SameBytes(columns, literal))
              << BlurPathName(path) << ", lane " << lane << ", rows from " << top;
        }
      }
  }
}

// Working images that no row pass makes: the float sums hold only for values
// that are finite and not negative, so windows with others must be summed by
// the model.
TEST(VectorPaths, ColumnPassTakesAnyWorkingImage) {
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
    for (TBlurPath path : Paths()) {
      TBitmap columns(25, 7);
      ColumnPass(work, k, columns, path);
      ASSERT_TRUE(SameBytes(columns, literal)) << BlurPathName(path) << ", values " << v;
    }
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
    for (auto& row : work)
      for (TFloatPixel& p : row) p = {10, 20, 30};
    work[1][2].Blue = top;
    work[2][2].Blue = 0;
    work[3][2].Blue = -top;
    TBitmap literal(5, 5);
    literal_blur::ColumnPass(work, three, literal);
    ASSERT_EQ(literal.ScanLine(2)[6], top < 0 ? 255 : 1);
    for (TBlurPath path : Paths()) {
      TBitmap columns(5, 5);
      ColumnPass(work, three, columns, path);
      ASSERT_TRUE(SameBytes(columns, literal)) << BlurPathName(path) << ", first " << top;
    }
  }
}

// Bytes after each row's pixels (rows are padded to four bytes) survive.
TEST(VectorPaths, LeaveTheRowPaddingAlone) {
  const std::uint8_t canary = 0xA5;
  for (int w : {1, 2, 5, 7, 65, 150})
    for (TBlurPath path : Paths()) {
      TBitmap b = Picture(w, 6, [](int x, int y, int c) { return std::uint8_t(x * 40 + y + c); });
      ASSERT_GT(b.Stride(), std::size_t(3 * w)) << w;
      for (int y = 0; y < 6; ++y)
        std::memset(b.ScanLine(y) + 3 * w, canary, b.Stride() - std::size_t(3 * w));
      BlurBitmap(b, 30, path);
      for (int y = 0; y < 6; ++y)
        for (std::size_t i = std::size_t(3 * w); i < b.Stride(); ++i)
          ASSERT_EQ(b.ScanLine(y)[i], canary)
              << BlurPathName(path) << ", width " << w << ", row " << y << ", byte " << i;
    }
}

TEST(VectorPaths, BlurBitmapTakesTheFastestPath) {
  EXPECT_TRUE(BlurPathAvailable(TBlurPath::Scalar));
  const TBlurPath fastest = FastestBlurPath();
  EXPECT_TRUE(BlurPathAvailable(fastest));
  if (BlurPathAvailable(TBlurPath::Avx2)) {
    EXPECT_EQ(fastest, TBlurPath::Avx2);
  }
  for (TBlurPath p : {TBlurPath::Scalar, TBlurPath::Sse2, TBlurPath::Avx2}) {
    if (BlurPathAvailable(p)) continue;
    TBitmap b(2, 2);
    EXPECT_THROW(BlurBitmap(b, 3, p), Exception) << BlurPathName(p);
  }
}

}  // namespace
