// The row pass in floats of SSE2 and AVX, with each weight split in two halves: sums of
// bytes made to break its argument (runs of zeros, powers of two and 255,
// weights of every binade), lane by lane against the x87 oracle, and kernels
// that the argument does not cover, which must still give the model's sums.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "imaging/blur/bounds.h"
#include "imaging/blur/kernels/lanes.h"
#include "imaging/blur/paths.h"
#include "oracle/literal_blur.h"
#include "tests/unit/tent_blur_cases.h"

namespace {

using namespace tent_blur_detail;
using namespace tent_blur_cases;
using tent_blur_lanes::LaneBlock;

// The sums of Bytes (padded as the row pass pads them) as the oracle takes them.
std::vector<float> OracleSums(const std::vector<float>& Bytes, const std::vector<float>& Weights,
                              std::size_t Lanes) {
  std::vector<float> sums(Lanes);
  for (std::size_t j = 0; j < Lanes; ++j) {
    float acc = 0;
    for (std::size_t t = 0; t < Weights.size(); ++t)
      acc = literal_blur::Step(acc, Bytes[j + 3 * t], Weights[t]);
    sums[j] = acc;
  }
  return sums;
}

// The paths whose row pass takes the split weights.
using SplitRowPass = TOnPath;
INSTANTIATE_TEST_SUITE_P(, SplitRowPass, ::testing::Values(TBlurPath::Sse2, TBlurPath::Avx),
                         PathName);

void ExpectOracleSums(TBlurPath Path, const std::vector<float>& Weights, std::mt19937& Rng,
                      const char* What) {
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 9);
  const tent_blur_lanes::TKernelPlan plan = MakePlan(Weights);
  const std::size_t lanes = 3 * LaneBlock;
  for (int row = 0; row < 8; ++row) {
    std::vector<float> bytes(lanes + 3 * Weights.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const int k = kind(Rng);
      // Many trailing zero bits in a product bring its last bit near the
      // accumulator's rounding; dark runs keep the early sums small, below
      // the products of the bright bytes after them, and a lone bright byte
      // among black or nearly black ones lies at every tap of some lane, the
      // first and the last too, where it alone decides the lane's order.
      bytes[i] = float(row == 5           ? (i < bytes.size() / 2 ? byte(Rng) & 3 : 255)
                       : row == 6         ? (i % 41 == 0 ? 255 : byte(Rng) & 1)
                       : row == 7         ? (i % 97 == 5 ? 255 : 0)
                       : k < 3            ? 1 << (byte(Rng) % 8)
                       : k < 4            ? 255
                       : k < 6 && row % 2 ? 0
                                          : byte(Rng));
    }
    const std::vector<float> expected = OracleSums(bytes, Weights, lanes);
    std::vector<float> out(lanes), scratch(bytes.size());
    LaneKernels(Path)->FusedRow(bytes.data(), 3, plan, lanes, scratch.data(), out.data());
    for (std::size_t j = 0; j < lanes; ++j)
      ASSERT_EQ(out[j], expected[j])
          << What << ", lane " << j << std::hexfloat << ", first weight " << Weights[0];
  }
}

TEST_P(SplitRowPass, SumsOfBytesEqualTheModelOnManyKernels) {
  ASSERT_NE(LaneKernels(Path())->FusedRow, nullptr);
  std::mt19937 rng(21);
  int kernels = 0;
  for (int n = 0; n < 150; ++n) {
    const TKernel k = KernelFor(AwkwardRadius(rng, n));
    if (!RowSumsAreExact(k)) continue;
    ++kernels;
    std::vector<float> weights;
    for (int i = -k.KernelSize; i <= k.KernelSize; ++i) weights.push_back(k[i]);
    ExpectOracleSums(Path(), weights, rng, "tent");
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(kernels, 60);
}

// Weights of other shapes, the argument's bound passed or not: far apart in
// size, with full or short significands, one tap alone.
TEST_P(SplitRowPass, KernelsOutsideTheArgumentStillGiveTheModelsSums) {
  std::mt19937 rng(22);
  const std::vector<std::vector<float>> kernels = {
      {0x1p-20f, 0x1.fffffcp-1f, 0x1p-20f},         // far apart: the double route
      {0x1.fffffep-9f, 0x1.000002p-3f, 0x1.7p-6f},  // full significands, near apart
      {1.0f},                                       // the bytes themselves
      {0x1.555556p-2f, 0x1.555556p-2f, 0x1.555556p-2f},
      {0x1.000002p-12f, 0x1.fffffep-12f, 0x1.800002p-11f, 0x1.fffffep-12f},
  };
  for (const auto& w : kernels) {
    ExpectOracleSums(Path(), w, rng, "shape");
    if (HasFatalFailure()) return;
  }
}

}  // namespace
