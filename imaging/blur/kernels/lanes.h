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
// compiles the x86 kernel files (NEBULO_BLUR_X86); the dispatch names only
// those.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tent_blur_lanes {

// The blur's paths: the scalar one, which follows the model step by step, and
// one for each set of kernels declared below. Their order of speed, names and
// tables are dispatch.cpp's.
enum class TBlurPath { Scalar, Sse2, Avx, Avx2, Avx512 };

// Lanes are processed in blocks of this many; callers pad to a multiple.
constexpr std::size_t LaneBlock = 64;

// 2K + 1 for the largest half-width: the most taps a kernel is given.
constexpr int MostTaps = 199;

// The split row step of SSE2 and AVX takes its taps in runs of this many.
constexpr int SplitRun = 8;

// The halves of one weight in every lane of the widest register that takes
// them (eight floats), read from memory by the steps, so that 32-bit x86 keeps
// its eight registers for the sums; four lanes read the first four.
struct TSplitWeight {
  alignas(32) float High[8];
  alignas(32) float Low[8];
};

// What the kernels need to know of the blur's kernel, worked out once for each
// call of a pass (tent_blur_detail::MakePlan, bounds.cpp, with the proofs) and
// only read by the kernels. Plain data: a kernel file may use no function it
// does not own.
struct TKernelPlan {
  // First, so that the column kernels' loads of a weight need no offset.
  float FloatWeights[MostTaps];  // in tap order
  int Taps;                      // 2K + 1, or any count up to MostTaps
  double Weights[MostTaps];
  // FloatWeights with a zero before the first and after the last, for the
  // column pair kernel, whose rows start and end one tap apart.
  float ZeroPadded[MostTaps + 2];
  // Every sum of the row pass is exact in a double: rounding it once to a
  // float is the model's step (RowSumsAreExact). Where not, a double sum that
  // lands on a float midpoint is redone by RedoStep, which recovers the lost
  // rest.
  bool RowSumsAreExact;
  // Within this ratio of a window the column pass's fused sums are exact
  // (FusedColumnRatio); elsewhere its float sums lie within
  // ColumnSumMargin * f of the model's.
  double FusedColumnRatio;
  float ColumnSumMargin;
  // Where SplitSumsAreExact: each weight's halves, and for each run of
  // SplitRun taps its largest high half (split_step.h says what for).
  bool SplitSumsAreExact;
  TSplitWeight Split[MostTaps];
  float RunHigh[(MostTaps + SplitRun - 1) / SplitRun];
};

// The four kinds of kernel, one for each entry of a path's table (TLaneKernels).
//
// Out[j] = sum over t < Plan.Taps of Src[j + Stride * t] * Plan.FloatWeights[t]
// for j < Lanes, in floats, where Plan.RowSumsAreExact holds; the caller makes
// sure of that. Scratch has room for the kernel's own use: Lanes + Stride *
// (Taps - 1) floats, as many as Src.
using TFusedRowKernel = void(const float* Src, std::size_t Stride, const TKernelPlan& Plan,
                             std::size_t Lanes, float* Scratch, float* Out);
// Out[j] = the model's sum over t < Plan.Taps of Rows[t][j] * Plan.Weights[t], j < Lanes.
using TDoubleRowKernel = void(const double* const* Rows, const TKernelPlan& Plan, std::size_t Lanes,
                              float* Out);
// The model's sums of the column pass, each rounded to a whole number (halves
// to even) and its low eight bits stored, from rows of finite values that are
// not negative, with weights that are not negative either. A float sum f of a
// lane lies within Plan.ColumnSumMargin * f of the model's, so where no half
// lies that near to f, both round to the same whole number; the other lanes
// are summed again by ModelColumnByte. A block of LaneBlock lanes may have its
// Fused entry set (Fused may be null: none is) only where every sum of its
// lanes is exact with a 64-bit significand (FusedColumnRatio); a kernel may
// then take its fused sums as they are, since each fused step rounds that
// exact sum once, as the model does.
using TColumnKernel = void(const float* const* Rows, const TKernelPlan& Plan, std::size_t Lanes,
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
// The fused row pass of several rows at once (the path's PixelRows), from
// their bytes: Out[r][j], j < 3 Pixels, is TFusedRowKernel's sum for lane j of
// row Rows[r] (Pixels pixels of three bytes) padded with (Taps - 1) / 2 copies
// of its border pixels on either side. Each Out row has room for
// RoundUp(3 Pixels, 8) floats, what lies beyond 3 Pixels left as it comes;
// Scratch holds PixelRowsScratch(Rows, Pixels, Taps) floats from a 64-byte
// boundary.
using TPixelRowsKernel = void(const std::uint8_t* const* Rows, int Pixels, const TKernelPlan& Plan,
                              float* Scratch, float* const* Out);
// TColumnKernel for two output rows at once, from rows whose values are all
// finite and not negative: Out[0] from Rows[0] to Rows[Taps - 1], Out[1] from
// Rows[1] to Rows[Taps], with Fused[0] and Fused[1].
using TColumnPairKernel = void(const float* const* Rows, const TKernelPlan& Plan, std::size_t Lanes,
                               const std::uint8_t* const* Fused, std::uint8_t* const* Out);

// The most rows a TPixelRowsKernel takes at once.
constexpr int MostPixelRows = 16;

namespace {

// Lanes that TPixelRowsKernel sums between two transposes back into rows.
constexpr std::size_t PixelRowsChunk = 96;

// The padded lanes of a row as TPixelRowsKernel transposes them: a few pixels
// beyond them are read and dropped.
constexpr std::size_t PixelRowsLanes(int Pixels, int Taps) {
  return 3 * ((std::size_t(Pixels) + 3) / 4 * 4 + std::size_t(Taps));
}

// A vector of Rows floats for each padded lane, and for each of the chunk's sums.
constexpr std::size_t PixelRowsScratch(int Rows, int Pixels, int Taps) {
  return std::size_t(Rows) * (PixelRowsLanes(Pixels, Taps) + PixelRowsChunk);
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
// Eight rows transposed so that a vector holds one lane of every row: each
// load starts on a vector of its own, and on x86-64 serves several pixels'
// sums.
constexpr int Avx2PixelRows = 8;
TPixelRowsKernel FusedPixelRowsAvx2;
#if defined(__x86_64__)
// Each vector loaded serves the taps of both rows; 32-bit x86 has registers
// for too few sums of two rows.
TColumnPairKernel FloatPairsToBytesAvx2;
#endif

// AVX-512: the AVX2 column kernel, sixteen lanes a step. Its row pass is the
// AVX2 one of transposed rows: sixteen lanes of a row would split a cache line
// at nearly every load, and ran slower than eight transposed rows.
TColumnKernel FloatLanesToBytesAvx512;

}  // namespace tent_blur_lanes
