// The bounds that let the vector kernels leave steps out, each tried step by
// step against the x87 oracle on sums made to break it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "imaging/blur/bounds.h"
#include "oracle/literal_blur.h"
#include "tests/unit/tent_blur_cases.h"

namespace {

using namespace tent_blur_detail;
using namespace tent_blur_cases;

TEST(RowSumsAreExact, HoldsForEverydayRadiiAndNotForTinyWeights) {
  for (float r : {0.0f, 0.5f, 1.0f, 2.5f, 3.999f, 7.25f, 30.0f, 45.3f, 99.0f})
    EXPECT_TRUE(RowSumsAreExact(KernelFor(r))) << r;
  // Just above a whole number the outermost weights are tiny.
  for (float r :
       {1e-7f, std::nextafter(2.0f, 3.0f), std::nextafter(30.0f, 31.0f), 30.00001f, 98.00001f})
    EXPECT_FALSE(RowSumsAreExact(KernelFor(r))) << r;
  // A kernel with any weight of the steps above, whose bytes lose bits in a double.
  for (const TStep& s : Steps) {
    if (s.X != std::floor(s.X) || s.W > 0x1p-24) continue;
    TKernel k;
    k.KernelSize = 1;
    k[-1] = k[1] = float(s.W);
    k[0] = 1.0f;
    EXPECT_FALSE(RowSumsAreExact(k)) << std::hexfloat << s.W;
  }
}

// The same steps as the fused kernel, one at a time, for any kernel that passes
// RowSumsAreExact: sums of random bytes times its weights.
TEST(RowSumsAreExact, FusedFloatStepsEqualTheModelWhereItHolds) {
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
        model = literal_blur::Step(model, x, k[i]);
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
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int kernels = 0;
  for (int n = 0; n < 300; ++n) {
    const float r = AwkwardRadius(rng, n);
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
        model = literal_blur::Step(model, v, k[i]);
        ASSERT_EQ(fused, model) << "radius " << r << ", tap " << i << std::hexfloat << ", x " << v;
      }
    }
  }
  EXPECT_GT(kernels, 150);
}

// The argument behind ColumnSumMargin, tried lane by lane: plain float sums
// (a multiply and an add per tap, as on SSE2, or one fused step, as on AVX2)
// of windows of every scale, with zeros, values below the normal range and
// sorted orders, must lie within the bound that the margin exceeds, even once
// the test's own product has rounded the margin down.
TEST(ColumnSumMargin, PlainFloatSumsStayWithinHalfOfIt) {
  std::mt19937 rng(16);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int n = 0; n < 200; ++n) {
    const float r = AwkwardRadius(rng, n);
    const TKernel k = KernelFor(r);
    const int K = k.KernelSize, T = 2 * K + 1;
    const float margin = ColumnSumMargin(k);
    ASSERT_EQ(margin, float(T + 1) * 0x1p-23f);
    for (int window = 0; window < 60; ++window) {
      const int scale = window % 3 == 0 ? 0 : int(unit(rng) * 200) - 150;
      std::vector<float> x(static_cast<std::size_t>(T));
      for (float& v : x) {
        const float u = unit(rng);
        v = u < 0.1f ? 0 : std::ldexp(unit(rng) * 256, u < 0.3f ? scale - 20 : scale);
      }
      if (window % 4 == 3) std::sort(x.begin(), x.end(), std::greater<>());
      float plain = 0, fused = 0;
      float model = 0;
      for (int i = -K; i <= K; ++i) {
        const float v = x[std::size_t(i + K)];
        plain = plain + v * k[i];
        fused = std::fma(v, k[i], fused);
        model = literal_blur::Step(model, v, k[i]);
      }
      for (const float f : {plain, fused}) {
        const long double bound = T * 0x1p-23L * (1 + 0x1p-15L) * f + 0x1p-140L;
        ASSERT_LE(std::fabs((long double)model - f), bound)
            << "radius " << r << ", window " << window << std::hexfloat << ", f " << f;
        ASSERT_LE(bound, margin * (1 - 0x1p-24L) * (long double)f + 0x1p-140L);
      }
    }
  }
  EXPECT_EQ(ColumnSumMargin(KernelFor(30)), 62 * 0x1p-23f);
  TKernel negative = KernelFor(2);
  negative[1] = -negative[1];
  EXPECT_EQ(ColumnSumMargin(negative), std::numeric_limits<float>::infinity());
}

}  // namespace
