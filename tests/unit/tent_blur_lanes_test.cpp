// The lane kernels of each vector path, through the table that the blur takes
// them from: single steps that shortcuts get wrong, in every lane of a block,
// and column sums that only the model's checks get right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/blur/bounds.h"
#include "imaging/blur/kernels/callbacks.h"
#include "imaging/blur/kernels/lanes.h"
#include "imaging/blur/paths.h"
#include "oracle/literal_blur.h"
#include "tests/unit/tent_blur_cases.h"

namespace {

using namespace tent_blur_detail;
using namespace tent_blur_cases;
using tent_blur_lanes::LaneBlock;
using tent_blur_lanes::TKernelPlan;

using VectorPath = TOnPath;
INSTANTIATE_TEST_SUITE_P(, VectorPath, ::testing::ValuesIn(VectorPaths()), PathName);

const TLaneKernels& KernelsOf(tent_blur_detail::TBlurPath Path) {
  return *tent_blur_detail::LaneKernels(Path);
}

// Two taps per lane: Acc with weight 1, then X with weight W. The step sits in
// one lane at a time, so that every position of a register is tried, beside
// lanes whose sums land on midpoints of their own.
TEST_P(VectorPath, EveryLaneTakesTheModelsStep) {
  std::vector<double> acc(LaneBlock), x(LaneBlock);
  std::vector<float> out(LaneBlock);
  const double* rows[] = {acc.data(), x.data()};
  for (const TStep& s : Steps) {
    ASSERT_EQ(ModelAdd(s.Acc, s.X * s.W), s.Expected) << std::hexfloat << s.Acc;
    const float weights[] = {1.0f, float(s.W)};
    TKernelPlan plan = MakePlan(weights);
    // The checked route, which these steps are for, on the weight as it is:
    // not every step's is a float.
    plan.RowSumsAreExact = false;
    plan.Weights[1] = s.W;
    for (std::size_t lane = 0; lane < LaneBlock; ++lane) {
      for (std::size_t j = 0; j < LaneBlock; ++j) {
        acc[j] = j % 2 ? 1.0 : 3.0;  // 1 + 1 * W and 3 + 1 * W near midpoints too
        x[j] = 1.0;
      }
      acc[lane] = s.Acc;
      x[lane] = s.X;
      KernelsOf(Path()).DoubleRow(rows, plan, LaneBlock, out.data());
      for (std::size_t j = 0; j < LaneBlock; ++j)
        ASSERT_EQ(out[j], ModelAdd(float(acc[j]), x[j] * s.W))
            << "step in lane " << lane << ", lane " << j << std::hexfloat << ", acc " << s.Acc
            << " + " << s.X << " * " << s.W;
    }
  }
}

// Rounding to bytes after the last step, halves to even, low eight bits: where
// the halves are the model's to sum (every block on SSE2, the checked ones on
// AVX2) and where they are taken as they are (the fused blocks on AVX2).
TEST_P(VectorPath, BytesRoundHalvesToEven) {
  const float sums[] = {
      0, 0.5, 1.5, 2.5, 2.25, 127.5, 128.5, 254.5, 255, 0x1.fep+7f - 0x1p-16f, 300.25f, 1e9f};
  const std::uint8_t expected[] = {0, 0, 2, 2, 2, 128, 128, 254, 255, 255, 44, 0};
  std::vector<float> row(LaneBlock);
  for (std::size_t j = 0; j < LaneBlock; ++j) row[j] = sums[j % std::size(sums)];
  const float* rows[] = {row.data()};
  const float weight[] = {1.0f};
  TKernelPlan plan = MakePlan(weight);
  plan.ColumnSumMargin = ColumnSumMargin(KernelFor(1e-8f));
  std::vector<std::uint8_t> out(LaneBlock);
  for (const std::uint8_t fused : {std::uint8_t(0), std::uint8_t(1)}) {
    KernelsOf(Path()).Column(rows, plan, LaneBlock, &fused, out.data());
    for (std::size_t j = 0; j < LaneBlock; ++j)
      EXPECT_EQ(out[j], expected[j % std::size(sums)])
          << (fused ? "fused" : "checked") << ", lane " << j;
  }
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
struct TColumnCase {
  float Column[3], Weights[3];
  std::uint8_t Fused, Plain;  // the bytes of fused and of plain float sums, unchecked
  TKernel Kernel() const {
    TKernel k;
    k.KernelSize = 1;
    for (int i = -1; i <= 1; ++i) k[i] = Weights[i + 1];
    return k;
  }
};

constexpr float V = (1 + 0x1p-23f) * 0x1p-13f, W = (1 - 0x1p-24f) * 0x1p-10f;
constexpr TColumnCase ColumnCases[] = {
    {{0, 3.5f - 0x1p-22f, (1 + 0x1p-21f) * 0x1p-13f},
     {0x1p-10f, 1, (1 - 0x1p-21f) * 0x1p-10f},
     3,
     4},
    {{3.5f - 0x1p-21f, V, V}, {1, W, W}, 4, 3},
};

// What makes the cases: unchecked, the float sums get the byte wrong; fused
// sums are taken as they are only in the blocks marked fused, and only by
// kernels with a fused route.
TEST_P(VectorPath, ColumnStepsThatOnlyTheModelGetsRight) {
  const TLaneKernels& kernels = KernelsOf(Path());
  for (const TColumnCase& c : ColumnCases) {
    SCOPED_TRACE(::testing::Message() << "case " << &c - ColumnCases);
    const TKernel k = c.Kernel();
    ASSERT_NEAR(FusedColumnRatio(k), 64, 1);
    const float* rows[3];
    std::vector<std::vector<float>> lanes(3, std::vector<float>(LaneBlock, 0));
    for (int t = 0; t < 3; ++t) {
      lanes[std::size_t(t)][0] = c.Column[t];
      rows[t] = lanes[std::size_t(t)].data();
    }
    TKernelPlan plan = MakePlan(k);
    const bool fusedRoute = kernels.Extremes != nullptr;
    std::vector<std::uint8_t> out(LaneBlock);
    for (const std::uint8_t fused : {std::uint8_t(0), std::uint8_t(1)}) {
      kernels.Column(rows, plan, LaneBlock, &fused, out.data());
      EXPECT_EQ(out[0], fused && fusedRoute ? c.Fused : 4) << (fused ? "fused" : "checked");
    }
    plan.ColumnSumMargin = 0;
    kernels.Column(rows, plan, LaneBlock, nullptr, out.data());
    EXPECT_EQ(out[0], fusedRoute ? c.Fused : c.Plain) << "no margin";
  }
}

using ColumnPassOnPath = TOnPath;
INSTANTIATE_TEST_SUITE_P(, ColumnPassOnPath, ::testing::ValuesIn(BlurPaths()), PathName);

// The same columns anywhere in a working image of two full blocks and a short
// one, among bright values: the column pass gives the model's bytes.
TEST_P(ColumnPassOnPath, TakesTheStepsThatOnlyTheModelGetsRight) {
  std::mt19937 rng(15);
  std::uniform_real_distribution<float> bright(100, 200);
  const int width = 43, height = 9;  // 129 lanes
  for (const TColumnCase& c : ColumnCases) {
    SCOPED_TRACE(::testing::Message() << "case " << &c - ColumnCases);
    const TKernel k = c.Kernel();
    for (int lane : {0, 1, 63, 64, 65, 127, 128})
      for (int top : {0, 3, 6}) {
        TFloatImage work = AllocateFloatImage(width, height);
        for (std::size_t y = 0; y < work.size(); ++y)
          for (TFloatPixel& p : work[y]) p = {bright(rng), bright(rng), bright(rng)};
        for (int t = 0; t < 3; ++t) {
          float* values = reinterpret_cast<float*>(work[std::size_t(top + t)].data());
          values[lane] = c.Column[t];
        }
        TBitmap literal(width, height);
        literal_blur::ColumnPass(work, k, literal);
        ASSERT_EQ(literal.ScanLine(top + 1)[lane], 4);
        TBitmap columns(width, height);
        ColumnPass(work, k, columns, Path());
        ASSERT_TRUE(SameBytes(columns, literal)) << "lane " << lane << ", rows from " << top;
      }
  }
}

// The float kernels split a run of lanes into groups of vectors whose sizes
// follow from its length; every length the passes hand them, from one block
// to sixteen, gives each lane its own sums: the fused steps in tap order for
// the row pass, the model's bytes for the column pass.
TEST_P(VectorPath, EveryRunOfBlocksSumsEachLaneAlone) {
  const TKernel kernel = KernelFor(30);
  const int taps = 2 * kernel.KernelSize + 1;
  const TKernelPlan plan = MakePlan(kernel);
  std::vector<float> floatWeights;
  std::vector<double> weights;
  for (int i = -kernel.KernelSize; i <= kernel.KernelSize; ++i) {
    floatWeights.push_back(kernel[i]);
    weights.push_back(kernel[i]);
  }
  const std::size_t most = 16 * LaneBlock;
  std::mt19937 rng(12);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<float> src(most + 3 * std::size_t(taps));
  for (float& v : src) v = float(byte(rng));
  std::vector<const float*> rows;
  for (int t = 0; t < taps; ++t) rows.push_back(src.data() + 3 * std::size_t(t));
  std::vector<float> sums(most);
  std::vector<std::uint8_t> bytes(most);
  const TLaneKernels& k = KernelsOf(Path());
  for (std::size_t lanes = LaneBlock; lanes <= most; lanes += LaneBlock) {
    SCOPED_TRACE(::testing::Message() << lanes << " lanes");
    // What a lane left out would show: no sum is a NaN, no byte of a blur
    // of random bytes is 0.
    std::fill(sums.begin(), sums.end(), std::numeric_limits<float>::quiet_NaN());
    std::fill(bytes.begin(), bytes.end(), std::uint8_t(0));
    if (k.FusedRow) {
      std::vector<float> scratch(src.size());
      k.FusedRow(src.data(), 3, plan, lanes, scratch.data(), sums.data());
      for (std::size_t j = 0; j < lanes; ++j) {
        float acc = 0;
        for (int t = 0; t < taps; ++t)
          acc = std::fma(rows[std::size_t(t)][j], floatWeights[std::size_t(t)], acc);
        ASSERT_EQ(sums[j], acc) << "lane " << j;
      }
    }
    k.Column(rows.data(), plan, lanes, nullptr, bytes.data());
    for (std::size_t j = 0; j < lanes; ++j)
      ASSERT_EQ(bytes[j], tent_blur_lanes::ModelColumnByte(rows.data(), weights.data(), taps, j))
          << "lane " << j;
  }
}

}  // namespace
