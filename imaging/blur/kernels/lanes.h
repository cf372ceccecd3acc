// The lane kernels behind the vector paths, one set per instruction set, and
// the two model steps they call back for the rare lanes they cannot finish. A
// lane is one output value (one channel of one pixel); lanes never mix, so
// each keeps the model's order of additions from the first tap to the last.
// These functions take plain pointers only: the AVX2 kernels are compiled with
// their own instruction set, and nothing inline from a shared header may be
// emitted there, unless it has internal linkage (kernels/groups.h). The SSE2 kernels exist where
// the whole program is compiled for SSE2 (__SSE2__), the AVX ones where the build compiles their
// file for AVX (NEBULO_BLUR_AVX), the AVX2 and AVX-512 ones where the build compiles their files
// for those instruction sets (NEBULO_BLUR_AVX2); the dispatch names only those.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tent_blur_lanes {

// How the sum of a lane is rounded into its accumulator at each tap.
enum class TRounding {
  // Every sum acc + x * w is known to be exact in a double: rounding that
  // double to a float is the model's step.
  ExactSums,
  // The double sum may have lost bits: a sum that lands on a float midpoint is
  // redone by ModelAdd, which recovers the lost rest.
  Checked,
};

// Lanes are processed in blocks of this many; callers pad to a multiple.
constexpr std::size_t LaneBlock = 64;

// Out[j] = the model's sum over t < Taps of Rows[t][j] * Weights[t], j < Lanes.
void DoubleLanesToFloatsSse2(const double* const* Rows, const double* Weights, int Taps,
                             std::size_t Lanes, TRounding Rounding, float* Out);
void DoubleLanesToFloatsAvx2(const double* const* Rows, const double* Weights, int Taps,
                             std::size_t Lanes, TRounding Rounding, float* Out);

// The model's sums of the column pass, each rounded to a whole number (halves
// to even) and its low eight bits stored, from rows of finite values that are
// not negative, with weights that are not negative either. A float sum f of a
// lane lies within Margin * f of the model's (ColumnSumMargin), so where no
// half lies that near to f, both round to the same whole number; the other
// lanes are summed again by ModelColumnByte. A block of LaneBlock lanes may
// have its Fused entry set (Fused may be null: none is) only where every sum
// of its lanes is exact with a 64-bit significand (FusedColumnRatio); a kernel
// may then take its fused sums as they are, since each fused step rounds that
// exact sum once, as the model does.
//
// SSE2: a float multiply and a float add per tap, every block checked.
void FloatLanesToBytesSse2(const float* const* Rows, const float* FloatWeights,
                           const double* Weights, int Taps, std::size_t Lanes, float Margin,
                           const std::uint8_t* Fused, std::uint8_t* Out);
// AVX2 and AVX-512: one fused single-precision multiply-add per tap; the
// Fused blocks unchecked.
void FloatLanesToBytesAvx2(const float* const* Rows, const float* FloatWeights,
                           const double* Weights, int Taps, std::size_t Lanes, float Margin,
                           const std::uint8_t* Fused, std::uint8_t* Out);
// As FloatLanesToBytesAvx2 for two output rows at once, from rows that are
// all clean (finite, not negative): Out[0] from Rows[0] to Rows[Taps - 1],
// Out[1] from Rows[1] to Rows[Taps], with Fused[0] and Fused[1].
void FloatPairsToBytesAvx2(const float* const* Rows, const float* FloatWeights,
                           const double* Weights, int Taps, std::size_t Lanes, float Margin,
                           const std::uint8_t* const* Fused, std::uint8_t* const* Out);
void FloatLanesToBytesAvx512(const float* const* Rows, const float* FloatWeights,
                             const double* Weights, int Taps, std::size_t Lanes, float Margin,
                             const std::uint8_t* Fused, std::uint8_t* Out);

// For each block of LaneBlock lanes of Row (the last one possibly short), the
// bits of its largest value and the bits of its smallest nonzero value less
// one, both compared as unsigned numbers. For values that are not negative
// the order of the bits is the order of the values; a negative value or a NaN
// makes the largest bits at least those of infinity, and a block of zeros
// gives 0xFFFFFFFF as its smallest.
void BlockExtremesAvx2(const float* Row, std::size_t Lanes, std::uint32_t* Largest,
                       std::uint32_t* SmallestLessOne);

// Out[j] = sum over t < Taps of Src[j + Stride * t] * Weights[t], each step one
// fused single-precision multiply-add. Equals the model only where every sum is
// exact in a double (TRounding::ExactSums); the caller makes sure of that.
void FusedFloatLanesAvx2(const float* Src, std::size_t Stride, const float* Weights, int Taps,
                         std::size_t Lanes, float* Out);
void FusedFloatLanesAvx512(const float* Src, std::size_t Stride, const float* Weights, int Taps,
                           std::size_t Lanes, float* Out);

// The fused row pass of PixelRows rows at once, from their bytes: Out[r][j],
// j < 3 Width, is FusedFloatLanesAvx2's sum for lane j of row Rows[r] (Width
// pixels of three bytes) padded with (Taps - 1) / 2 copies of its border
// pixels on either side, Taps odd. Each Out row has room for
// RoundUp(3 Width, 8) floats, what lies beyond 3 Width left as it comes;
// Scratch holds PixelRowsScratch(Width, Taps) floats from a 32-byte boundary.
// The rows are turned so that a vector holds one lane of every row: each load
// then starts on a vector of its own, and each serves several pixels' sums.
constexpr int PixelRows = 8;
void FusedPixelRowsAvx2(const std::uint8_t* const* Rows, int Width, const float* Weights, int Taps,
                        float* Scratch, float* const* Out);

namespace {

// Lanes summed between two turns back into rows.
constexpr std::size_t PixelRowsChunk = 96;

// Internal linkage, as kernels/groups.h explains.
constexpr std::size_t PixelRowsScratch(int Width, int Taps) {
  // A vector for each padded lane, a few pixels beyond them read and
  // dropped, and the chunk's sums.
  const std::size_t padded = 3 * ((std::size_t(Width) + 3) / 4 * 4 + std::size_t(Taps));
  return PixelRows * (padded + PixelRowsChunk);
}

}  // namespace

// As FusedFloatLanesAvx2, for Src of whole numbers 0 to 255 (the bytes of a
// row) and weights where every such sum is exact in a double, with float
// steps that are exact without fused multiply-adds (two halves of each weight).
void ByteLanesToFloatsSse2(const float* Src, std::size_t Stride, const float* Weights, int Taps,
                           std::size_t Lanes, float* Out);
// The same with eight lanes a step (AVX without FMA).
void ByteLanesToFloatsAvx(const float* Src, std::size_t Stride, const float* Weights, int Taps,
                          std::size_t Lanes, float* Out);
// Whether the halves' float steps are exact for these weights (the argument
// stands beside the SSE2 kernel); where not, the kernels above take doubles.
bool SplitSumsAreExact(const float* Weights, int Taps);
// The split that both kernels use, for weights where SplitSumsAreExact holds:
// High and Low, Taps entries each, the two halves of each weight; RunBound,
// one entry for each run of SplitRun taps, 255 times the run's largest high
// half (the kernels' test for skipping the comparison, argued beside them).
constexpr int SplitRun = 8;
void SplitWeights(const float* Weights, int Taps, float* High, float* Low, float* RunBound);

// As FloatLanesToBytesSse2, eight lanes a step (AVX without FMA).
void FloatLanesToBytesAvx(const float* const* Rows, const float* FloatWeights,
                          const double* Weights, int Taps, std::size_t Lanes, float Margin,
                          const std::uint8_t* Fused, std::uint8_t* Out);

// What the kernels call back, defined beside the model:
//
// The rare step of a Checked lane: Acc[i] holds the accumulators before tap
// Weight was added; on return they hold the model's results of that step.
void RedoStep(double* Acc, const double* X, double Weight, std::size_t Count);
// The byte of the column pass for one lane, the model's steps one by one.
std::uint8_t ModelColumnByte(const float* const* Rows, const double* Weights, int Taps,
                             std::size_t Lane);

}  // namespace tent_blur_lanes
