// What the vector kernels may leave out and still give the model's results,
// each bound with its proof beside it: whether the row pass may round its sums
// once, within which ratio of a window the column pass may take fused sums as
// they are, how near a float sum of the column pass lies to the model's, and
// whether the split row step is exact. MakePlan gathers them for the kernels.
// Each bound is also given for taps in order (t = i + K), of any count.
#pragma once

#include <span>

#include "imaging/blur/kernels/lanes.h"
#include "imaging/blur/model.h"

namespace tent_blur_detail {

// True when every sum of the row pass (a float accumulator plus a byte times a
// weight) is exact in a double, so that rounding it once to a float is the
// model's step. Holds unless the smallest weight is tiny beside the sum.
bool RowSumsAreExact(const TKernel& Kernel);
bool RowSumsAreExact(std::span<const float> Taps);

// The column pass may add a tap with one fused single-precision multiply-add
// wherever the largest value of the 2K + 1 rows it reads is at most this many
// times their smallest nonzero value (all of them finite and not negative):
// every sum is then exact with a 64-bit significand. Infinite for one tap.
double FusedColumnRatio(const TKernel& Kernel);
double FusedColumnRatio(std::span<const float> Taps);

// The vector column passes sum lanes in floats, plainly or with fused steps,
// wherever they have no proof of more; such a sum f lies within this many
// times f of the model's sum, for values and weights that are finite and not
// negative.
float ColumnSumMargin(const TKernel& Kernel);
float ColumnSumMargin(std::span<const float> Taps);

// True when the split row step of SSE2 and AVX (each weight cut into two
// halves whose products are exact floats) gives the model's sums for these
// taps; where not, those paths take doubles.
bool SplitSumsAreExact(std::span<const float> Taps);

// The taps and every bound above for them, once for each call of a pass.
tent_blur_lanes::TKernelPlan MakePlan(const TKernel& Kernel);
// For taps of any count up to MostTaps, as the tests hand the kernels.
tent_blur_lanes::TKernelPlan MakePlan(std::span<const float> Taps);

}  // namespace tent_blur_detail
