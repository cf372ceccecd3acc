// The steps of BlurBitmap, open to the tests and the benchmarks. Every result
// is the one of the numeric model the blur is defined by: each product exact,
// each sum rounded to a 64-bit significand and then stored as a float.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/tent_blur.h"

namespace tent_blur_detail {

constexpr int MaxKernelSize = 100;

struct TKernel {
  std::uint8_t KernelSize = 0;                        // half-width K: taps run from -K to K
  std::array<float, 2 * MaxKernelSize + 1> Kernel{};  // index i + 100
  float operator[](int i) const { return Kernel[std::size_t(i + MaxKernelSize)]; }
  float& operator[](int i) { return Kernel[std::size_t(i + MaxKernelSize)]; }
};

// NaN raises EInvalidOp; not above 0 becomes 1; above 99 becomes 99.
float ClampRadius(float Radius);

// The normalised tent for a clamped radius.
TKernel MakeKernel(float Radius);

// round_float(round_64bit(Acc + Product)), where Product is exact in a double.
float ModelAdd(float Acc, double Product);

// A sum of the column pass as a byte: rounded to a whole number, halves to
// even, and its low eight bits kept.
inline std::uint8_t ModelByte(float Sum) { return std::uint8_t(int(std::nearbyint(Sum))); }

// Throws EOutOfMemory when the rows cannot be had.
TFloatImage AllocateFloatImage(int Width, int Height);

// The ways to run the passes, all with the same results. The scalar one
// follows the model step by step with the border test at every tap; the
// vector ones read padded rows and keep many lanes in flight.
enum class TBlurPath { Scalar, Sse2, Avx2 };

bool BlurPathAvailable(TBlurPath Path);  // on this processor, in this build
TBlurPath FastestBlurPath();
const char* BlurPathName(TBlurPath Path);  // "scalar", "SSE2", "AVX2"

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

// The model taken literally on doubles, one lane at a time.
void ScalarRowPass(const TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work);
void ScalarColumnPass(const TFloatImage& Work, const TKernel& Kernel, TBitmap& Picture);

// What the AVX2 column pass needs to know of the working image to choose its
// route: for each row y and block b of tent_blur_lanes::LaneBlock lanes, at
// [y * Blocks + b], the bits of the largest value and of the smallest nonzero
// value less one, as tent_blur_lanes::BlockExtremesAvx2 gives them.
struct TBlockExtremes {
  std::size_t Blocks = 0;
  std::vector<std::uint32_t> Largest, SmallestLessOne;
};

// A path the processor lacks raises Exception. The AVX2 row pass also notes
// the extremes of each row it writes, where asked to; the AVX2 column pass
// finds them itself when it is given none.
void RowPass(const TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work, TBlurPath Path,
             TBlockExtremes* Extremes = nullptr);
void ColumnPass(const TFloatImage& Work, const TKernel& Kernel, TBitmap& Picture, TBlurPath Path,
                const TBlockExtremes* Extremes = nullptr);

// BlurBitmap on the given path.
void BlurBitmap(TBitmap& Bitmap, float Radius, TBlurPath Path);

}  // namespace tent_blur_detail
