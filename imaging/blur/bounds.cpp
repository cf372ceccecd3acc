// The proofs behind the bounds: each argument stands above the function that
// computes it, and the tests try each one on sums made to break it.
#include "imaging/blur/bounds.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace tent_blur_detail {

namespace {

using tent_blur_lanes::MostTaps;
using tent_blur_lanes::SplitRun;
using tent_blur_lanes::TKernelPlan;

// The weights in tap order, t = i + K.
std::span<const float> TapsOf(const TKernel& Kernel) {
  return {&Kernel.Kernel[std::size_t(MaxKernelSize - Kernel.KernelSize)],
          std::size_t(2 * Kernel.KernelSize + 1)};
}

}  // namespace

// All products are whole multiples of the smallest last-place unit q of any
// weight (the bytes are whole numbers), so every accumulator is too: a float
// rounding of a multiple of q either keeps it or rounds to a coarser unit. Sums
// stay below 256 times the weights' total (each step's rounding adds a relative
// 2^-23 at most, over at most 199 steps). A multiple of q below 2^53 q is a
// double; the margin of two covers the rounding growth many times over.
bool RowSumsAreExact(std::span<const float> Taps) {
  double total = 0;
  int smallestUnit = INT_MAX;
  for (const float w : Taps) {
    if (!(w >= std::numeric_limits<float>::min())) return false;
    total += w;
    smallestUnit = std::min(smallestUnit, std::ilogb(w) - 23);
  }
  return 512 * total <= std::ldexp(1.0, smallestUnit + 53);
}

// A sum v = a + x * w of the column pass is exact with a 64-bit significand
// when both terms are whole multiples of 2^(E - 63), where 2^E <= v < 2^(E+1);
// the fused float step then rounds v once, as the model does on the store. A
// float f with 2^F <= f < 2^(F+1) is a whole multiple of 2^(F - 23) (a
// subnormal one too). So x * w is a multiple of 2^(X + W - 46), enough when
// E <= X + W + 17, that is when v < 2^(X + W + 18), which v <= 2^16 x w
// ensures as x w < 2^(X + W + 2). Likewise a is enough when E <= A + 40,
// which v <= 2^40 a ensures. A term that is zero is exact anyway. No value is
// negative; with m and M the smallest nonzero and the largest value of the
// window and S the sum of the weights before the tap, a lies between m times
// the smallest of those weights times 1 - 2^-24 (once it is not zero: sums
// only grow, and the first nonzero one is a product rounded once) and
// M S (1 + 2^-15) (at most 199 roundings up by 2^-24 each), and so
// v <= M (S (1 + 2^-15) + w). Both conditions hold at every tap whenever
// M <= Ratio m.
double FusedColumnRatio(std::span<const float> Taps) {
  double ratio = std::numeric_limits<double>::infinity(), before = 0,
         smallest = std::numeric_limits<double>::infinity();
  for (std::size_t t = 0; t < Taps.size(); ++t) {
    const double w = Taps[t];
    if (!(w > 0)) return 0;
    if (t > 0) {
      const double bound = before * (1 + 0x1p-15) + w;
      ratio = std::min({ratio, 0x1p16 * w / bound, 0x1p40 * smallest * (1 - 0x1p-23) / bound});
    }
    before += w;
    smallest = std::min(smallest, w);
  }
  // The margin covers the rounding of this computation and of the comparison.
  return ratio * (1 - 0x1p-20);
}

// Let S be the exact sum of the products of a lane, all of them finite and not
// negative. The model's sum a rounds T = 2K + 1 times, each time by a relative
// 2^-24 (1 + 2^-39) at most, the 64-bit rounding included, so no product meets
// more than T roundings. In a float sum f none meets more either: in a plain
// one, its own and one for each later addition (the first adds to zero,
// exactly); with fused steps, one per tap. So, as for any recursive sum of
// terms that are not negative, |a - S| and |f - S| are at most g S with
// g = T u / (1 - T u) <= T 2^-24 (1 + 2^-16) for T <= 199, and
// |a - f| <= 2 g S <= T 2^-23 (1 + 2^-15) f. The margin, (T + 1) 2^-23,
// exceeds that by 2^-23 (1 - T 2^-15) f, more than 0.99 2^-23 f, which covers
// what the relative bounds miss: a float below the normal range may be off by
// 2^-150 a step, which counts only where f is near a half (above 0.49), and
// the roundings of the test itself. Its distance from f to the nearest whole
// number is exact; its product Margin f may lose a relative 2^-24; the sum of
// the two is compared with 0.5, a float, so a rounded sum below 0.5 is an
// exact one below it. Infinite, so that every lane is summed by the model,
// for a weight that is negative or NaN.
float ColumnSumMargin(std::span<const float> Taps) {
  for (const float w : Taps)
    if (!(w >= 0)) return std::numeric_limits<float>::infinity();
  return float(Taps.size() + 1) * 0x1p-23f;
}

// The row pass in floats of SSE2 and AVX (split_step.h), for bytes x, a
// weight w and a float accumulator a, all of them not negative. With w's low
// eight mantissa bits cut off, High keeps 16 significant bits and Low = w -
// High, exact, at most 8, so P = x High and Q = x Low are exact floats and P +
// Q = x w. Fast two-sum of the maximum and the minimum of a and P gives s = a
// + P rounded and its error e exactly (Dekker). Every value here is a whole
// multiple of q = 2^(L - 23), with 2^L the binade of the smallest weight: the
// bytes are whole numbers, the weights multiples of their own last unit, and
// a float rounding of a multiple of q is again one. So is e, with |e| <= 2^-24
// s, and |Q| < x 2^(H - 15) < 2^(H - 7), with 2^H the binade of the largest
// weight: wherever 2^-24 B + 2^(H - 7) <= 2^24 q, with B a bound of every sum,
// e + Q is an exact float t, and s + t = a + x w exactly, whose float rounding
// is the model's step, as the same bound keeps every sum below 2^48 q, exact
// with a 64-bit significand. Sums stay below 256 times the weights' total,
// grown by at most 199 roundings of 2^-24 each. The weights must be at least
// 2^-100, so that no product falls below the normal range.
bool SplitSumsAreExact(std::span<const float> Taps) {
  if (Taps.size() > std::size_t(MostTaps)) return false;
  double total = 0;
  int smallest = INT_MAX, largest = INT_MIN;
  for (const float w : Taps) {
    if (!(w >= 0x1p-100f) || !(w < 1)) return false;
    total += double(w);
    smallest = std::min(smallest, std::ilogb(w));
    largest = std::max(largest, std::ilogb(w));
  }
  const double bound = 256 * total * (1 + 0x1p-15);
  return 0x1p-24 * bound + std::ldexp(1.0, largest - 7) <= std::ldexp(1.0, smallest + 1);
}

bool RowSumsAreExact(const TKernel& Kernel) { return RowSumsAreExact(TapsOf(Kernel)); }
double FusedColumnRatio(const TKernel& Kernel) { return FusedColumnRatio(TapsOf(Kernel)); }
float ColumnSumMargin(const TKernel& Kernel) { return ColumnSumMargin(TapsOf(Kernel)); }

TKernelPlan MakePlan(const TKernel& Kernel) { return MakePlan(TapsOf(Kernel)); }

TKernelPlan MakePlan(std::span<const float> Taps) {
  if (Taps.size() > std::size_t(MostTaps))
    throw std::invalid_argument("MakePlan: more taps than the kernels take");
  TKernelPlan plan{};
  plan.Taps = int(Taps.size());
  for (std::size_t t = 0; t < Taps.size(); ++t) {
    plan.FloatWeights[t] = Taps[t];
    plan.Weights[t] = Taps[t];
    plan.ZeroPadded[t + 1] = Taps[t];
  }
  plan.RowSumsAreExact = RowSumsAreExact(Taps);
  plan.FusedColumnRatio = FusedColumnRatio(Taps);
  plan.ColumnSumMargin = ColumnSumMargin(Taps);
  plan.SplitSumsAreExact = SplitSumsAreExact(Taps);
  if (plan.SplitSumsAreExact)
    for (std::size_t t = 0; t < Taps.size(); ++t) {
      // The high half: the weight with its low eight mantissa bits cut off.
      std::uint32_t bits;
      std::memcpy(&bits, &Taps[t], sizeof bits);
      bits &= 0xFFFFFF00u;
      float high;
      std::memcpy(&high, &bits, sizeof high);
      const float low = Taps[t] - high;
      std::fill(std::begin(plan.Split[t].High), std::end(plan.Split[t].High), high);
      std::fill(std::begin(plan.Split[t].Low), std::end(plan.Split[t].Low), low);
      float& run = plan.RunHigh[t / SplitRun];
      run = std::max(run, high);
    }
  return plan;
}

}  // namespace tent_blur_detail
