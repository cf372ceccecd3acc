// The blur's numeric model: the kernel it builds and the addition of one
// product to an accumulator, against the x87 oracle.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>

#include "imaging/blur/model.h"
#include "oracle/literal_blur.h"
#include "platform/exceptions.h"
#include "tests/unit/tent_blur_cases.h"

namespace {

using namespace tent_blur_detail;
using namespace tent_blur_cases;

constexpr float Inf = std::numeric_limits<float>::infinity();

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

// Every step of the shared table, against ModelAdd and against the x87 oracle.
TEST(ModelAdd, RoundsThroughSixtyFourBits) {
  for (const TStep& s : Steps) {
    EXPECT_EQ(ModelAdd(s.Acc, s.X * s.W), s.Expected)
        << std::hexfloat << s.Acc << " + " << s.X << " * " << s.W;
    EXPECT_EQ(literal_blur::Step(s.Acc, s.X, s.W), s.Expected);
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
    const float expected = literal_blur::Step(acc, p, 1);
    ASSERT_EQ(ModelAdd(acc, p), expected) << std::hexfloat << acc << " + " << p;
  }
  EXPECT_GT(midpoints, 0);
}

// Each row on a cache line of its own start, every entry its own, copies deep.
TEST(AllocateFloatImage, RowsStartOnCacheLinesAndCopiesAreDeep) {
  for (int w : {1, 5, 16, 17, 641})
    for (int h : {1, 3, 200}) {
      TFloatImage work = AllocateFloatImage(w, h);
      ASSERT_EQ(work.size(), std::size_t(h));
      for (std::size_t y = 0; y < work.size(); ++y) {
        ASSERT_EQ(work[y].size(), std::size_t(w));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(work[y].data()) % 64, 0u) << w << "x" << h;
        for (std::size_t x = 0; x < work[y].size(); ++x) work[y][x] = {float(x), float(y), 1};
      }
      TFloatImage copy = work;
      work[std::size_t(h - 1)][std::size_t(w - 1)].Red = 2;
      for (std::size_t y = 0; y < copy.size(); ++y)
        for (std::size_t x = 0; x < copy[y].size(); ++x)
          ASSERT_TRUE(copy[y][x].Blue == float(x) && copy[y][x].Green == float(y) &&
                      copy[y][x].Red == 1);
    }
}

TEST(AllocateFloatImage, TooLargeIsOutOfMemory) {
  EXPECT_THROW(AllocateFloatImage(INT_MAX, INT_MAX), EOutOfMemory);
}

}  // namespace
