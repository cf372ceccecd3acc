// The blur's kernels with eight floats per register, for processors with AVX
// but without fused multiply-adds: the SSE2 kernels' arithmetic, twice as wide.
// Compiled with AVX and only called where the processor has it; vector
// constants live inside the functions, as in the AVX2 kernels' file.
#include "imaging/blur/kernels/callbacks.h"
#include "imaging/blur/kernels/groups.h"
#include "imaging/blur/kernels/lanes.h"

#if !defined(__AVX__)
#error "The build compiles this file with -mavx, and only for x86."
#endif

#include <immintrin.h>

namespace tent_blur_lanes {

namespace {

constexpr int Width = 8;
constexpr int MostTaps = 199;  // 2K + 1 for the largest half-width

// The halves of each weight, broadcast; read from memory by the steps.
struct TSplitWeight {
  alignas(32) float High[Width];
  alignas(32) float Low[Width];
};

// Sums in flight: as on SSE2, five where 32-bit x86 has eight registers.
#if defined(__x86_64__)
constexpr int SplitGroup = 8;
#else
constexpr int SplitGroup = 5;
#endif

// The SSE2 kernel's step (ByteLanesToFloatsSse2 states why it is exact), on
// eight lanes. Ordered: every sum is known to be at least the high product.
template <bool Ordered, int G>
[[gnu::always_inline]] inline void SplitStep(__m256 (&Acc)[G], const float* X,
                                             const TSplitWeight& W) {
  const __m256 high = _mm256_load_ps(W.High), low = _mm256_load_ps(W.Low);
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    const __m256 x = _mm256_loadu_ps(X + Width * g);
    const __m256 p = _mm256_mul_ps(x, high), q = _mm256_mul_ps(x, low);
    const __m256 larger = Ordered ? Acc[g] : _mm256_max_ps(Acc[g], p);
    const __m256 smaller = Ordered ? p : _mm256_min_ps(Acc[g], p);
    const __m256 s = _mm256_add_ps(larger, smaller);
    const __m256 e = _mm256_sub_ps(smaller, _mm256_sub_ps(s, larger));
    Acc[g] = _mm256_add_ps(s, _mm256_add_ps(e, q));
  }
}

// As on SSE2: sums only grow, so a run of taps whose largest high product
// (255 times its largest high half) none of the group's sums is below when
// it starts can skip the comparison.

template <int G>
[[gnu::always_inline]] inline bool AllAtLeast(const __m256 (&Acc)[G], const float* Bound) {
  const __m256 bound = _mm256_load_ps(Bound);
  __m256 all = _mm256_cmp_ps(Acc[0], bound, _CMP_GE_OQ);
#pragma GCC unroll 16
  for (int g = 1; g < G; ++g) all = _mm256_and_ps(all, _mm256_cmp_ps(Acc[g], bound, _CMP_GE_OQ));
  return _mm256_movemask_ps(all) == 0xFF;
}

// As on SSE2: a multiply and an add a step, six sums in flight on 32-bit x86.
#if defined(__x86_64__)
constexpr int FloatGroup = 8;
#else
constexpr int FloatGroup = 6;
#endif

// Ours, not the library's: its templates have no place here (lanes.h).
int Smaller(int A, int B) { return B < A ? B : A; }

}  // namespace

void ByteLanesToFloatsAvx(const float* Src, std::size_t Stride, const float* Weights, int Taps,
                          std::size_t Lanes, float* Out) {
  if (!SplitSumsAreExact(Weights, Taps))
    return ByteLanesToFloatsSse2(Src, Stride, Weights, Taps, Lanes, Out);
  float high[MostTaps], low[MostTaps], bounds[MostTaps / SplitRun + 1];
  SplitWeights(Weights, Taps, high, low, bounds);
  TSplitWeight split[MostTaps];
  alignas(32) float runBound[MostTaps / SplitRun + 1][Width];
  for (int t = 0; t < Taps; ++t)
    for (int k = 0; k < Width; ++k) {
      split[t].High[k] = high[t];
      split[t].Low[k] = low[t];
    }
  for (int r = 0; r * SplitRun < Taps; ++r)
    for (int k = 0; k < Width; ++k) runBound[r][k] = bounds[r];
  InGroups<Width, SplitGroup>(Lanes, [&]<int G>(std::size_t Lane) {
    __m256 acc[G];
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) acc[g] = _mm256_setzero_ps();
    for (int first = 0; first < Taps; first += SplitRun) {
      const int last = Smaller(first + SplitRun, Taps);
      const float* x = Src + Lane;
      if (AllAtLeast(acc, runBound[first / SplitRun]))
        for (int t = first; t < last; ++t)
          SplitStep<true>(acc, x + Stride * std::size_t(t), split[t]);
      else
        for (int t = first; t < last; ++t)
          SplitStep<false>(acc, x + Stride * std::size_t(t), split[t]);
    }
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) _mm256_storeu_ps(Out + Lane + Width * g, acc[g]);
  });
  _mm256_zeroupper();
}

namespace {

// The bytes of lanes [Lane, Lane + 8 G), as FloatLanesToBytesSse2 makes them.
template <int G>
[[gnu::always_inline]] inline void SumsToBytes(const float* const* Rows, const float* FloatWeights,
                                               const double* Weights, int Taps, float Margin,
                                               std::size_t Lane, std::uint8_t* Out) {
  __m256 acc[G];
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) acc[g] = _mm256_setzero_ps();
  for (int t = 0; t < Taps; ++t) {
    const float* x = Rows[t] + Lane;
    // One base register for the loads (see the SSE2 kernel).
    asm("" : "+r"(x));
    const __m256 w = _mm256_broadcast_ss(FloatWeights + t);
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g)
      acc[g] = _mm256_add_ps(acc[g], _mm256_mul_ps(_mm256_loadu_ps(x + Width * g), w));
  }
  // Halves to even, as the environment rounds; a NaN fails the comparison.
  const __m256 margin = _mm256_set1_ps(Margin), half = _mm256_set1_ps(0.5f);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m128i lowByte = _mm_set1_epi32(0xFF);
  std::uint64_t unsure = 0;
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    const __m256 whole = _mm256_round_ps(acc[g], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 off = _mm256_and_ps(_mm256_sub_ps(acc[g], whole), magnitude);
    const __m256 sure =
        _mm256_cmp_ps(_mm256_add_ps(off, _mm256_mul_ps(acc[g], margin)), half, _CMP_LT_OQ);
    unsure |= std::uint64_t(~_mm256_movemask_ps(sure) & 0xFF) << (Width * g);
    // A sum beyond the integers gives the "indefinite" integer; it is unsure.
    const __m256i integers = _mm256_cvtps_epi32(acc[g]);
    const __m128i words =
        _mm_packs_epi32(_mm_and_si128(_mm256_castsi256_si128(integers), lowByte),
                        _mm_and_si128(_mm256_extractf128_si256(integers, 1), lowByte));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + Lane + Width * g),
                     _mm_packus_epi16(words, words));
  }
  for (; unsure; unsure &= unsure - 1) {
    const std::size_t j = Lane + std::size_t(__builtin_ctzll(unsure));
    Out[j] = ModelColumnByte(Rows, Weights, Taps, j);
  }
}

}  // namespace

// As FloatLanesToBytesSse2: plain float sums, each lane checked against the
// margin, the unsure ones summed by the model.
void FloatLanesToBytesAvx(const float* const* Rows, const float* FloatWeights,
                          const double* Weights, int Taps, std::size_t Lanes, float Margin,
                          const std::uint8_t* /*Fused*/, std::uint8_t* Out) {
  InGroups<Width, FloatGroup>(Lanes, [&]<int G>(std::size_t Lane) {
    SumsToBytes<G>(Rows, FloatWeights, Weights, Taps, Margin, Lane, Out);
  });
  _mm256_zeroupper();
}

}  // namespace tent_blur_lanes
