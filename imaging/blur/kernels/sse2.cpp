// The blur's kernels with two doubles, or four floats, per register: the
// instruction set that every processor the program runs on has.
#include "imaging/blur/kernels/callbacks.h"
#include "imaging/blur/kernels/groups.h"
#include "imaging/blur/kernels/lanes.h"
#include "imaging/blur/kernels/split_step.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace tent_blur_lanes {

namespace {

constexpr int Width = 2;
// Enough independent sums to cover the latency of a step of the row pass,
// which, with its two conversions, is so long that eight pay even on 32-bit
// x86, where some of them have to wait in memory.
constexpr int Group = 8;
static_assert(LaneBlock % (Group * Width) == 0);

// One step of every lane with a possibly inexact double sum. Adding half a
// float unit to the bits and cutting the rest rounds to the nearest float
// (with a carry into the exponent where needed); only a sum exactly halfway
// between two floats is rounded upward instead of to even, and exactly those
// sums, where the cut leaves no bit behind, are flagged in Flag (the low half
// of each double's entry), to be done again by RedoStep.
template <int G>
[[gnu::always_inline]] inline void RoundedStep(__m128d (&Acc)[G], const double* X, __m128d W,
                                               __m128i& Flag) {
  // The bits a double has beyond a float's 24, and half of their weight.
  const __m128i below = _mm_set1_epi64x((std::int64_t(1) << 29) - 1);
  const __m128i half = _mm_set1_epi64x(std::int64_t(1) << 28);
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    const __m128d s = _mm_add_pd(Acc[g], _mm_mul_pd(_mm_loadu_pd(X + Width * g), W));
    const __m128i up = _mm_add_epi64(_mm_castpd_si128(s), half);
    const __m128i cut = _mm_andnot_si128(below, up);
    // The 29 bits all lie in the low half of each double.
    Flag = _mm_or_si128(Flag, _mm_cmpeq_epi32(up, cut));
    Acc[g] = _mm_castsi128_pd(cut);
  }
}

bool AnyFlagged(__m128i Flag) { return (_mm_movemask_ps(_mm_castsi128_ps(Flag)) & 0x5) != 0; }

// One step where the double sum is exact: its float is the model's result.
template <int G>
[[gnu::always_inline]] inline void ExactStep(__m128d (&Acc)[G], const double* X, __m128d W) {
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    const __m128d s = _mm_add_pd(Acc[g], _mm_mul_pd(_mm_loadu_pd(X + Width * g), W));
    Acc[g] = _mm_cvtps_pd(_mm_cvtpd_ps(s));
  }
}

// Taps [First, Last) of a group without looking back: true when no sum
// landed on a midpoint, so that every rounding was the model's.
template <int G>
[[gnu::always_inline]] inline bool StepsWithoutMidpoints(const double* const* Rows,
                                                         const double* Weights, int First, int Last,
                                                         std::size_t Lane, __m128d (&Acc)[G]) {
  __m128i flag = _mm_setzero_si128();
  for (int t = First; t < Last; ++t)
    RoundedStep(Acc, Rows[t] + Lane, _mm_set1_pd(Weights[t]), flag);
  return !AnyFlagged(flag);
}

// Taps are taken a few at a time: a run that met a midpoint, which is rare in
// most pictures but common in flat ones, is done again step by step (the
// AVX2 step, avx2.cpp, redoes only the step; its SumGroup says the difference).
constexpr int TapRun = 8;

template <int G>
[[gnu::always_inline]] inline void SumGroup(const double* const* Rows, const double* Weights,
                                            int Taps, std::size_t Lane, bool Exact,
                                            __m128d (&Acc)[G]) {
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) Acc[g] = _mm_setzero_pd();
  if (Exact) {
    for (int t = 0; t < Taps; ++t) ExactStep(Acc, Rows[t] + Lane, _mm_set1_pd(Weights[t]));
    return;
  }
  double start[G * Width], before[G * Width];
  for (int first = 0; first < Taps; first += TapRun) {
    const int last = Minimum(first + TapRun, Taps);
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) _mm_storeu_pd(start + Width * g, Acc[g]);
    if (StepsWithoutMidpoints(Rows, Weights, first, last, Lane, Acc)) [[likely]]
      continue;
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) Acc[g] = _mm_loadu_pd(start + Width * g);
    for (int t = first; t < last; ++t) {
      const double* x = Rows[t] + Lane;
#pragma GCC unroll 16
      for (int g = 0; g < G; ++g) _mm_storeu_pd(before + Width * g, Acc[g]);
      __m128i flag = _mm_setzero_si128();
      RoundedStep(Acc, x, _mm_set1_pd(Weights[t]), flag);
      if (AnyFlagged(flag)) {
        RedoStep(before, x, Weights[t], G * Width);
#pragma GCC unroll 16
        for (int g = 0; g < G; ++g) Acc[g] = _mm_loadu_pd(before + Width * g);
      }
    }
  }
}

}  // namespace

void DoubleLanesToFloatsSse2(const double* const* Rows, const TKernelPlan& Plan, std::size_t Lanes,
                             float* Out) {
  for (std::size_t lane = 0; lane < Lanes; lane += Group * Width) {
    __m128d acc[Group];
    SumGroup(Rows, Plan.Weights, Plan.Taps, lane, Plan.RowSumsAreExact, acc);
#pragma GCC unroll 16
    for (int g = 0; g < Group; ++g)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + lane + Width * g),
                       _mm_castps_si128(_mm_cvtpd_ps(acc[g])));
  }
}

// Where the split step is not exact, the caller's promise of exact double
// sums is enough for the model's step.
void ByteLanesToFloatsSse2(const float* Src, std::size_t Stride, const TKernelPlan& Plan,
                           std::size_t Lanes, float* Scratch, float* Out) {
  if (!Plan.SplitSumsAreExact) {
    for (std::size_t j = 0; j < Lanes; ++j) {
      float acc = 0;
      for (int t = 0; t < Plan.Taps; ++t)
        acc = float(double(acc) +
                    double(Src[j + Stride * std::size_t(t)]) * double(Plan.FloatWeights[t]));
      Out[j] = acc;
    }
    return;
  }
  SplitSums<4>(Src, Stride, Plan, Lanes, Scratch, Out);
}

namespace {

constexpr int FloatWidth = 4;

// Eight sums in flight, as far as the registers go beside the weight and a
// product: a step is only a multiply and an add.
constexpr int FloatGroup = Minimum(8, VectorRegisters - 2);

// The bytes of lanes [Lane, Lane + 4 G): float sums, each rounded to a whole
// number by the environment's rounding (to nearest, halves to even), its low
// eight bits stored; where a half lies within Margin * f of a sum f, the
// model's byte instead.
template <int G>
[[gnu::always_inline]] inline void SumsToBytes(const float* const* Rows, const float* FloatWeights,
                                               const double* Weights, int Taps, float Margin,
                                               std::size_t Lane, std::uint8_t* Out) {
  __m128 acc[G];
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) acc[g] = _mm_setzero_ps();
  for (int t = 0; t < Taps; ++t) {
    const float* x = Rows[t] + Lane;
    KeepInRegister(x);
    const __m128 w = _mm_set1_ps(FloatWeights[t]);
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g)
      acc[g] = _mm_add_ps(acc[g], _mm_mul_ps(_mm_loadu_ps(x + FloatWidth * g), w));
  }
  // A sum beyond the integers gives the "indefinite" integer, far off, and a
  // NaN fails the comparison: the model sums both again.
  const __m128 margin = _mm_set1_ps(Margin), half = _mm_set1_ps(0.5f);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  std::uint32_t near = 0;
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    const __m128i whole = _mm_cvtps_epi32(acc[g]);
    const __m128 off = _mm_and_ps(_mm_sub_ps(acc[g], _mm_cvtepi32_ps(whole)), magnitude);
    const __m128 sure = _mm_cmplt_ps(_mm_add_ps(off, _mm_mul_ps(acc[g], margin)), half);
    near |= std::uint32_t(~_mm_movemask_ps(sure) & 0xF) << (FloatWidth * g);
    const __m128i low = _mm_and_si128(whole, _mm_set1_epi32(0xFF));
    const __m128i words = _mm_packs_epi32(low, low);
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(Out + Lane + FloatWidth * g, &bytes, sizeof bytes);
  }
  ModelBytesFor(near, Rows, Weights, Taps, Lane, Out);
}

}  // namespace

// Without fused steps no block is exact by its window: every one is checked.
void FloatLanesToBytesSse2(const float* const* Rows, const TKernelPlan& Plan, std::size_t Lanes,
                           const std::uint8_t* /*Fused*/, std::uint8_t* Out) {
  // Copied out once: the stores of bytes may alias anything, the plan too.
  const float* const floatWeights = Plan.FloatWeights;
  const double* const weights = Plan.Weights;
  const int taps = Plan.Taps;
  const float margin = Plan.ColumnSumMargin;
  InGroups<FloatWidth, FloatGroup>(Lanes, [&]<int G>(std::size_t Lane) {
    SumsToBytes<G>(Rows, floatWeights, weights, taps, margin, Lane, Out);
  });
}

}  // namespace tent_blur_lanes

#endif
