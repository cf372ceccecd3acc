// The blur's kernels with four doubles, or eight floats, per register and
// fused multiply-adds. Compiled with AVX2 and FMA and only called where the
// processor has both. Vector constants live inside the functions: a constant
// at namespace scope would be built by a static constructor with these
// instructions, on every processor.
#include "imaging/tent_blur_lanes.h"

#if defined(__AVX2__) && defined(__FMA__)

#include <immintrin.h>

#include <cstring>

namespace tent_blur_lanes {

namespace {

constexpr int Width = 4;
// Four sums in flight cover a step's latency; more only spill registers.
constexpr int Group = 4;
constexpr std::size_t GroupLanes = Group * Width;
static_assert(LaneBlock % GroupLanes == 0);

// The product is exact in a double, so the fused multiply-add rounds the same
// sum once, as a multiply and an add would. Then, as on the SSE2 path: adding
// half a float unit to the bits and cutting the rest rounds to the nearest
// float, except that a sum exactly halfway goes up; those sums are the ones the
// cut leaves no bit of, and they are flagged for RedoStep.
template <int G>
[[gnu::always_inline]] inline bool CheckedStep(__m256d (&Acc)[G], const double* X, __m256d W,
                                               double* Before) {
  const __m256i below = _mm256_set1_epi64x((std::int64_t(1) << 29) - 1);
  const __m256i half = _mm256_set1_epi64x(std::int64_t(1) << 28);
  __m256i flag = _mm256_setzero_si256();
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    _mm256_storeu_pd(Before + Width * g, Acc[g]);
    const __m256d s = _mm256_fmadd_pd(_mm256_loadu_pd(X + Width * g), W, Acc[g]);
    const __m256i up = _mm256_add_epi64(_mm256_castpd_si256(s), half);
    const __m256i cut = _mm256_andnot_si256(below, up);
    flag = _mm256_or_si256(flag, _mm256_cmpeq_epi64(up, cut));
    Acc[g] = _mm256_castsi256_pd(cut);
  }
  return _mm256_movemask_pd(_mm256_castsi256_pd(flag)) != 0;
}

template <int G>
[[gnu::always_inline]] inline void ExactStep(__m256d (&Acc)[G], const double* X, __m256d W) {
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    const __m256d s = _mm256_fmadd_pd(_mm256_loadu_pd(X + Width * g), W, Acc[g]);
    Acc[g] = _mm256_cvtps_pd(_mm256_cvtpd_ps(s));
  }
}

template <int G>
[[gnu::always_inline]] inline void SumGroup(const double* const* Rows, const double* Weights,
                                            int Taps, std::size_t Lane, TRounding Rounding,
                                            __m256d (&Acc)[G]) {
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) Acc[g] = _mm256_setzero_pd();
  if (Rounding == TRounding::ExactSums) {
    for (int t = 0; t < Taps; ++t) ExactStep(Acc, Rows[t] + Lane, _mm256_set1_pd(Weights[t]));
    return;
  }
  double before[G * Width];
  for (int t = 0; t < Taps; ++t) {
    const double* x = Rows[t] + Lane;
    if (CheckedStep(Acc, x, _mm256_set1_pd(Weights[t]), before)) [[unlikely]] {
      RedoStep(before, x, Weights[t], G * Width);
#pragma GCC unroll 16
      for (int g = 0; g < G; ++g) Acc[g] = _mm256_loadu_pd(before + Width * g);
    }
  }
}

constexpr int FloatWidth = 8;
#if defined(__x86_64__)
constexpr int FloatGroup = 8;
#else
constexpr int FloatGroup = 4;
#endif
constexpr std::size_t FloatGroupLanes = FloatGroup * FloatWidth;
static_assert(LaneBlock % FloatGroupLanes == 0);

}  // namespace

void DoubleLanesToFloatsAvx2(const double* const* Rows, const double* Weights, int Taps,
                             std::size_t Lanes, TRounding Rounding, float* Out) {
  for (std::size_t lane = 0; lane < Lanes; lane += GroupLanes) {
    __m256d acc[Group];
    SumGroup(Rows, Weights, Taps, lane, Rounding, acc);
#pragma GCC unroll 16
    for (int g = 0; g < Group; ++g) _mm_storeu_ps(Out + lane + Width * g, _mm256_cvtpd_ps(acc[g]));
  }
  _mm256_zeroupper();
}

void DoubleLanesToBytesAvx2(const double* const* Rows, const double* Weights, int Taps,
                            std::size_t Lanes, TRounding Rounding, std::uint8_t* Out) {
  const __m128i lowByte = _mm_set1_epi32(0xFF);
  for (std::size_t lane = 0; lane < Lanes; lane += GroupLanes) {
    __m256d acc[Group];
    SumGroup(Rows, Weights, Taps, lane, Rounding, acc);
// The environment's rounding: to nearest, halves to even.
#pragma GCC unroll 16
    for (int g = 0; g < Group; ++g) {
      __m128i whole = _mm_and_si128(_mm256_cvtpd_epi32(acc[g]), lowByte);
      whole = _mm_packus_epi16(_mm_packs_epi32(whole, whole), whole);
      const std::int32_t bytes = _mm_cvtsi128_si32(whole);
      std::memcpy(Out + lane + Width * g, &bytes, Width);
    }
  }
  _mm256_zeroupper();
}

void FusedFloatLanesAvx2(const float* Src, std::size_t Stride, const float* Weights, int Taps,
                         std::size_t Lanes, float* Out) {
  for (std::size_t lane = 0; lane < Lanes; lane += FloatGroupLanes) {
    __m256 acc[FloatGroup];
#pragma GCC unroll 16
    for (int g = 0; g < FloatGroup; ++g) acc[g] = _mm256_setzero_ps();
    for (int t = 0; t < Taps; ++t) {
      const float* x = Src + lane + Stride * std::size_t(t);
      const __m256 w = _mm256_broadcast_ss(Weights + t);
#pragma GCC unroll 16
      for (int g = 0; g < FloatGroup; ++g)
        acc[g] = _mm256_fmadd_ps(_mm256_loadu_ps(x + FloatWidth * g), w, acc[g]);
    }
#pragma GCC unroll 16
    for (int g = 0; g < FloatGroup; ++g) _mm256_storeu_ps(Out + lane + FloatWidth * g, acc[g]);
  }
  _mm256_zeroupper();
}

}  // namespace tent_blur_lanes

#endif
