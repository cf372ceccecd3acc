// What the vector kernels may leave out and still give the model's results,
// each bound with its proof beside it: whether the row pass may round its sums
// once, within which ratio of a window the column pass may take fused sums as
// they are, and how near a float sum of the column pass lies to the model's.
#pragma once

#include "imaging/blur/model.h"

namespace tent_blur_detail {

// True when every sum of the row pass (a float accumulator plus a byte times a
// weight) is exact in a double, so that rounding it once to a float is the
// model's step. Holds unless the smallest weight is tiny beside the sum.
bool RowSumsAreExact(const TKernel& Kernel);

// The column pass may add a tap with one fused single-precision multiply-add
// wherever the largest value of the 2K + 1 rows it reads is at most this many
// times their smallest nonzero value (all of them finite and not negative):
// every sum is then exact with a 64-bit significand. Infinite for one tap.
double FusedColumnRatio(const TKernel& Kernel);

// The vector column passes sum lanes in floats, plainly or with fused steps,
// wherever they have no proof of more; such a sum f lies within this many
// times f of the model's sum, for values and weights that are finite and not
// negative.
float ColumnSumMargin(const TKernel& Kernel);

}  // namespace tent_blur_detail
