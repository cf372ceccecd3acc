// The proofs behind the bounds: each argument stands above the function that
// computes it, and the tests try each one on sums made to break it.
#include "imaging/blur/bounds.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace tent_blur_detail {

// All products are whole multiples of the smallest last-place unit q of any
// weight (the bytes are whole numbers), so every accumulator is too: a float
// rounding of a multiple of q either keeps it or rounds to a coarser unit. Sums
// stay below 256 times the weights' total (each step's rounding adds a relative
// 2^-23 at most, over at most 199 steps). A multiple of q below 2^53 q is a
// double; the margin of two covers the rounding growth many times over.
bool RowSumsAreExact(const TKernel& Kernel) {
  const int K = Kernel.KernelSize;
  double total = 0;
  int smallestUnit = INT_MAX;
  for (int i = -K; i <= K; ++i) {
    const float w = Kernel[i];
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
double FusedColumnRatio(const TKernel& Kernel) {
  const int K = Kernel.KernelSize;
  double ratio = std::numeric_limits<double>::infinity(), before = 0,
         smallest = std::numeric_limits<double>::infinity();
  for (int i = -K; i <= K; ++i) {
    const double w = Kernel[i];
    if (!(w > 0)) return 0;
    if (i > -K) {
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
float ColumnSumMargin(const TKernel& Kernel) {
  const int K = Kernel.KernelSize;
  for (int i = -K; i <= K; ++i)
    if (!(Kernel[i] >= 0)) return std::numeric_limits<float>::infinity();
  return float(2 * K + 2) * 0x1p-23f;
}

}  // namespace tent_blur_detail
