// The lane kernels behind the vector paths, one set per instruction set. A
// lane is one output value (one channel of one pixel); lanes never mix, so
// each keeps the model's order of additions from the first tap to the last.
//
// Each kernel file is compiled with its own instruction set, and the linker
// keeps one copy of any inline function or library template that more than
// one file emits: were the AVX copy of std::min<float> kept, the SSE2 path
// would run AVX instructions on a processor without them. So the kernels take
// plain pointers, call no library template, and keep their helpers in an
// unnamed namespace (groups.h); the test blur.KernelObjectsDefineOnlyTheirKernels
// holds every kernel object to that. The SSE2 kernels exist where the whole
// program is compiled for SSE2 (__SSE2__), the others where the build
// compiles their files for their instruction sets (NEBULO_BLUR_AVX,
// NEBULO_BLUR_AVX2, NEBULO_BLUR_AVX512); the dispatch names only those.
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

// 2K + 1 for the largest half-width: the most taps a kernel is given.
constexpr int MostTaps = 199;

// The four kinds of kernel, one for each entry of a path's table (TLaneKernels).
//
// Out[j] = sum over t < Taps of Src[j + Stride * t] * Weights[t] for j < Lanes,
// in floats, where every such sum is exact in a double (TRounding::ExactSums);
// the caller makes sure of that. Scratch has room for the kernel's own use:
// Lanes + Stride * (Taps - 1) floats, as many as Src.
using TFusedRowKernel = void(const float* Src, std::size_t Stride, const float* Weights, int Taps,
                             std::size_t Lanes, float* Scratch, float* Out);
// Out[j] = the model's sum over t < Taps of Rows[t][j] * Weights[t], j < Lanes.
using TDoubleRowKernel = void(const double* const* Rows, const double* Weights, int Taps,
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
using TColumnKernel = void(const float* const* Rows, const float* FloatWeights,
                           const double* Weights, int Taps, std::size_t Lanes, float Margin,
                           const std::uint8_t* Fused, std::uint8_t* Out);
// For each block of LaneBlock lanes of Row (the last one possibly short), the
// bits of its largest value and the bits of its smallest nonzero value less
// one, both compared as unsigned numbers. For values that are not negative
// the order of the bits is the order of the values; a negative value or a NaN
// makes the largest bits at least those of infinity, and a block of zeros
// gives 0xFFFFFFFF as its smallest.
using TExtremesKernel = void(const float* Row, std::size_t Lanes, std::uint32_t* Largest,
                             std::uint32_t* SmallestLessOne);

// Two more kinds, each a faster way to one of the above where a path has it.
//
// The fused row pass of PixelRows rows at once, from their bytes: Out[r][j],
// j < 3 Pixels, is TFusedRowKernel's sum for lane j of row Rows[r] (Pixels
// pixels of three bytes) padded with (Taps - 1) / 2 copies of its border
// pixels on either side, Taps odd. Each Out row has room for
// RoundUp(3 Pixels, 8) floats, what lies beyond 3 Pixels left as it comes;
// Scratch holds PixelRowsScratch(Pixels, Taps) floats from a 32-byte boundary.
constexpr int PixelRows = 8;
using TPixelRowsKernel = void(const std::uint8_t* const* Rows, int Pixels, const float* Weights,
                              int Taps, float* Scratch, float* const* Out);
// TColumnKernel for two output rows at once, from rows that are all clean
// (finite, not negative): Out[0] from Rows[0] to Rows[Taps - 1], Out[1] from
// Rows[1] to Rows[Taps], with Fused[0] and Fused[1].
using TColumnPairKernel = void(const float* const* Rows, const float* FloatWeights,
                               const double* Weights, int Taps, std::size_t Lanes, float Margin,
                               const std::uint8_t* const* Fused, std::uint8_t* const* Out);

namespace {

// Lanes that TPixelRowsKernel sums between two turns back into rows.
constexpr std::size_t PixelRowsChunk = 96;

constexpr std::size_t PixelRowsScratch(int Pixels, int Taps) {
  // A vector for each padded lane, a few pixels beyond them read and
  // dropped, and the chunk's sums.
  const std::size_t padded = 3 * ((std::size_t(Pixels) + 3) / 4 * 4 + std::size_t(Taps));
  return PixelRows * (padded + PixelRowsChunk);
}

}  // namespace

// SSE2: doubles for the row pass; for a row's bytes, float steps that are
// exact without fused multiply-adds (two halves of each weight) where
// SplitSumsAreExact holds, doubles elsewhere; in the column pass a float
// multiply and a float add per tap, every block checked.
TDoubleRowKernel DoubleLanesToFloatsSse2;
TFusedRowKernel ByteLanesToFloatsSse2;
TColumnKernel FloatLanesToBytesSse2;

// AVX without FMA: the SSE2 arithmetic, eight lanes a step.
TFusedRowKernel ByteLanesToFloatsAvx;
TColumnKernel FloatLanesToBytesAvx;

// AVX2: one fused multiply-add per tap; the Fused blocks unchecked.
TDoubleRowKernel DoubleLanesToFloatsAvx2;
TColumnKernel FloatLanesToBytesAvx2;
TExtremesKernel BlockExtremesAvx2;
// The rows turned so that a vector holds one lane of every row: each load
// starts on a vector of its own, and on x86-64 serves several pixels' sums.
TPixelRowsKernel FusedPixelRowsAvx2;
#if defined(__x86_64__)
// Each vector loaded serves the taps of both rows; 32-bit x86 has registers
// for too few sums of two rows.
TColumnPairKernel FloatPairsToBytesAvx2;
#endif

// AVX-512: the AVX2 column kernel, sixteen lanes a step. Its row pass is the
// AVX2 one of turned rows: sixteen lanes of a row would split a cache line
// at nearly every load, and ran slower than eight turned rows.
TColumnKernel FloatLanesToBytesAvx512;

// What the SSE2 and AVX kernels for a row's bytes share, defined beside the
// SSE2 kernel. Whether the halves' float steps are exact for these weights
// (the argument stands beside the SSE2 kernel); where not, the kernels take
// doubles.
bool SplitSumsAreExact(const float* Weights, int Taps);
// The split, for weights where SplitSumsAreExact holds: High and Low, Taps
// entries each, the two halves of each weight; RunHigh, one entry for each
// run of SplitRun taps, the run's largest high half (for the kernels' test
// for skipping the comparison, argued in split_step.h, which holds the steps
// themselves).
constexpr int SplitRun = 8;
void SplitWeights(const float* Weights, int Taps, float* High, float* Low, float* RunHigh);

}  // namespace tent_blur_lanes
