// The blur's kernels with four doubles, or eight floats, per register and
// fused multiply-adds. Compiled with AVX2 and FMA and only called where the
// processor has both. Vector constants live inside the functions: a constant
// at namespace scope would be built by a static constructor with these
// instructions, on every processor.
#include "imaging/blur/kernels/callbacks.h"
#include "imaging/blur/kernels/fused_sums.h"
#include "imaging/blur/kernels/groups.h"
#include "imaging/blur/kernels/lanes.h"

#if !defined(__AVX2__) || !defined(__FMA__)
#error "The build compiles this file with -mavx2 -mfma, and only for x86."
#endif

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

// The checked steps differ from SSE2's in one way: SSE2 (sse2.cpp) keeps no
// copy of the sums through a run of TapRun taps and takes the whole run again,
// step by step, where one of them met a midpoint; here the sums are stored
// before every step and only the step that met one is redone. Both give the
// model's sums; each is the one that ran faster on its own path.
template <int G>
[[gnu::always_inline]] inline void SumGroup(const double* const* Rows, const double* Weights,
                                            int Taps, std::size_t Lane, bool Exact,
                                            __m256d (&Acc)[G]) {
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) Acc[g] = _mm256_setzero_pd();
  if (Exact) {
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
// The rows FusedPixelRowsAvx2 transposes: a vector holds one lane of each.
constexpr int PixelRows = Avx2PixelRows;
// A fused step waits four cycles on the one before it and two can start each
// cycle: eight sums in flight keep the units busy, as far as the registers
// go beside the weight; the loads go into the multiply-adds.
constexpr int FloatGroup = Minimum(8, VectorRegisters - 1);

}  // namespace

void DoubleLanesToFloatsAvx2(const double* const* Rows, const TKernelPlan& Plan, std::size_t Lanes,
                             float* Out) {
  for (std::size_t lane = 0; lane < Lanes; lane += GroupLanes) {
    __m256d acc[Group];
    SumGroup(Rows, Plan.Weights, Plan.Taps, lane, Plan.RowSumsAreExact, acc);
#pragma GCC unroll 16
    for (int g = 0; g < Group; ++g) _mm_storeu_ps(Out + lane + Width * g, _mm256_cvtpd_ps(acc[g]));
  }
  _mm256_zeroupper();
}

namespace {

// Eight results, rounded to whole numbers by the environment's rounding (to
// nearest, halves to even), their low eight bits stored.
[[gnu::always_inline]] inline void StoreBytes(__m256 Sums, std::uint8_t* Out) {
  const __m256i whole = _mm256_and_si256(_mm256_cvtps_epi32(Sums), _mm256_set1_epi32(0xFF));
  const __m128i words =
      _mm_packs_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(Out), _mm_packus_epi16(words, words));
}

// The bytes of lanes [Lane, Lane + 8 G): the fused sums as they are in the
// blocks marked Fused, elsewhere where no half lies within Margin * f of a
// sum f; the other lanes are summed by the model. The sums are the same in
// both kinds of block, so a group may straddle two.
template <int G>
[[gnu::always_inline]] inline void BytesOfSums(const __m256 (&Acc)[G], const float* const* Rows,
                                               const double* Weights, int Taps, float Margin,
                                               const std::uint8_t* Fused, std::size_t Lane,
                                               std::uint8_t* Out) {
  const __m256 margin = _mm256_set1_ps(Margin), half = _mm256_set1_ps(0.5f);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  std::uint64_t near = 0;
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    const std::size_t first = Lane + FloatWidth * std::size_t(g);
    StoreBytes(Acc[g], Out + first);
    if (Fused && Fused[first / LaneBlock]) continue;
    const __m256 whole = _mm256_round_ps(Acc[g], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 off = _mm256_and_ps(_mm256_sub_ps(Acc[g], whole), magnitude);
    const __m256 sure = _mm256_cmp_ps(_mm256_fmadd_ps(Acc[g], margin, off), half, _CMP_LT_OQ);
    near |= std::uint64_t(~_mm256_movemask_ps(sure) & 0xFF) << (FloatWidth * g);
  }
  ModelBytesFor(near, Rows, Weights, Taps, Lane, Out);
}

template <int G>
[[gnu::always_inline]] inline void SumsToBytes(const float* const* Rows, const float* FloatWeights,
                                               const double* Weights, int Taps, float Margin,
                                               const std::uint8_t* Fused, std::size_t Lane,
                                               std::uint8_t* Out) {
  __m256 acc[G];
  FusedSums<FloatWidth, G>([Rows](int t) { return Rows[t]; }, FloatWeights, Taps, Lane, acc);
  BytesOfSums(acc, Rows, Weights, Taps, Margin, Fused, Lane, Out);
}

#if defined(__x86_64__)
// Two output rows at once: each vector loaded from Rows[r] serves the first
// row's tap r and the second's tap r - 1. ZeroPadded holds the weight of tap
// t at t + 1, a zero before and after, so that the step before the second
// row's first tap and the one after the first row's last add x * 0 = 0 to a
// sum that is 0 or stays as it is (every x is finite).
template <int G>
[[gnu::always_inline]] inline void PairToBytes(const float* const* Rows, const float* ZeroPadded,
                                               const double* Weights, int Taps, float Margin,
                                               const std::uint8_t* const* Fused, std::size_t Lane,
                                               std::uint8_t* const* Out) {
  __m256 first[G], second[G];
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) first[g] = second[g] = _mm256_setzero_ps();
  for (int r = 0; r <= Taps; ++r) {
    const float* x = Rows[r] + Lane;
    KeepInRegister(x);
    const __m256 w0 = _mm256_broadcast_ss(ZeroPadded + r + 1);
    const __m256 w1 = _mm256_broadcast_ss(ZeroPadded + r);
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) {
      __m256 v = _mm256_load_ps(x + FloatWidth * g);
      // Loaded once for both rows, not folded into each multiply-add.
      asm("" : "+x"(v));
      first[g] = _mm256_fmadd_ps(v, w0, first[g]);
      second[g] = _mm256_fmadd_ps(v, w1, second[g]);
    }
  }
  BytesOfSums(first, Rows, Weights, Taps, Margin, Fused[0], Lane, Out[0]);
  BytesOfSums(second, Rows + 1, Weights, Taps, Margin, Fused[1], Lane, Out[1]);
}

// Two rows of sums, as many as the registers hold beside the two weights and
// the vector loaded. 32-bit x86 has too few for pairs to pay (two rows of two
// sums ran slower there than one row of up to seven): it has no pair kernel.
constexpr int PairGroup = (VectorRegisters - 3) / 2;
#endif

}  // namespace

void FloatLanesToBytesAvx2(const float* const* Rows, const TKernelPlan& Plan, std::size_t Lanes,
                           const std::uint8_t* Fused, std::uint8_t* Out) {
  // Copied out once: the stores of bytes may alias anything, the plan too.
  const float* const floatWeights = Plan.FloatWeights;
  const double* const weights = Plan.Weights;
  const int taps = Plan.Taps;
  const float margin = Plan.ColumnSumMargin;
  InGroups<FloatWidth, FloatGroup>(Lanes, [&]<int G>(std::size_t Lane) {
    SumsToBytes<G>(Rows, floatWeights, weights, taps, margin, Fused, Lane, Out);
  });
  _mm256_zeroupper();
}

#if defined(__x86_64__)
void FloatPairsToBytesAvx2(const float* const* Rows, const TKernelPlan& Plan, std::size_t Lanes,
                           const std::uint8_t* const* Fused, std::uint8_t* const* Out) {
  // Copied out once: the stores of bytes may alias anything, the plan too.
  const float* const zeroPadded = Plan.ZeroPadded;
  const double* const weights = Plan.Weights;
  const int taps = Plan.Taps;
  const float margin = Plan.ColumnSumMargin;
  InGroups<FloatWidth, PairGroup>(Lanes, [&]<int G>(std::size_t Lane) {
    PairToBytes<G>(Rows, zeroPadded, weights, taps, margin, Fused, Lane, Out);
  });
  _mm256_zeroupper();
}
#endif

void BlockExtremesAvx2(const float* Row, std::size_t Lanes, std::uint32_t* Largest,
                       std::uint32_t* SmallestLessOne) {
  const __m256i one = _mm256_set1_epi32(1);
  for (std::size_t first = 0; first < Lanes; first += LaneBlock) {
    const std::size_t count = Minimum(LaneBlock, Lanes - first);
    __m256i largest = _mm256_setzero_si256(), smallest = _mm256_set1_epi32(-1);
    std::size_t j = 0;
    for (; j + FloatWidth <= count; j += FloatWidth) {
      const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Row + first + j));
      largest = _mm256_max_epu32(largest, bits);
      // Zero less one wraps round to the largest number and drops out.
      smallest = _mm256_min_epu32(smallest, _mm256_sub_epi32(bits, one));
    }
    alignas(32) std::uint32_t l[FloatWidth], s[FloatWidth];
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), largest);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s), smallest);
    for (; j < count; ++j) {
      std::uint32_t bits;
      std::memcpy(&bits, Row + first + j, sizeof bits);
      l[0] = Maximum(l[0], bits);
      s[0] = Minimum(s[0], bits - 1);
    }
    for (int k = 1; k < FloatWidth; ++k) {
      l[0] = Maximum(l[0], l[k]);
      s[0] = Minimum(s[0], s[k]);
    }
    *Largest = l[0];
    *SmallestLessOne = s[0];
    ++Largest;
    ++SmallestLessOne;
  }
  _mm256_zeroupper();
}

namespace {

// Transposes eight vectors of eight floats. Not forced
// inline here, which would give an unoptimised build's callers an unwinding
// table (the kernel objects take none); its callers are flattened instead.
void Transpose(__m256 (&V)[8]) {
  __m256 t[8], u[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_ps(V[i], V[i + 1]);
    t[i + 1] = _mm256_unpackhi_ps(V[i], V[i + 1]);
  }
#pragma GCC unroll 8
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
    u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
    u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
    u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
#pragma GCC unroll 8
  for (int i = 0; i < 4; ++i) {
    V[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
    V[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
  }
}

// Lane i of the padded rows as the vector at Transposed + 8 i: the border copies,
// the bytes eight lanes of every row at a time, and zeros up to Count lanes.
[[gnu::flatten]] void TransposeRows(const std::uint8_t* const* Rows, int Pixels, int K,
                                    float* Transposed, std::size_t Count) {
  const std::size_t lanes = 3 * std::size_t(Pixels), left = 3 * std::size_t(K);
  float* const inside = Transposed + PixelRows * left;
  std::size_t j = 0;
  for (; j + 8 <= lanes; j += 8) {
    __m256 v[8];
#pragma GCC unroll 8
    for (int r = 0; r < PixelRows; ++r)
      v[r] = _mm256_cvtepi32_ps(
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Rows[r] + j))));
    Transpose(v);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) _mm256_store_ps(inside + PixelRows * (j + std::size_t(i)), v[i]);
  }
  for (; j < lanes; ++j)
    for (int r = 0; r < PixelRows; ++r) inside[PixelRows * j + std::size_t(r)] = Rows[r][j];
  for (std::size_t m = 0; m < left; ++m)
    for (int r = 0; r < PixelRows; ++r) {
      Transposed[PixelRows * m + std::size_t(r)] = Rows[r][m % 3];
      inside[PixelRows * (lanes + m) + std::size_t(r)] = Rows[r][lanes - 3 + m % 3];
    }
  for (j = 2 * left + lanes; j < Count; ++j)
    _mm256_store_ps(Transposed + PixelRows * j, _mm256_setzero_ps());
}

// Pixels summed at once: every vector loaded serves the three channels of
// that many pixels, each at its own tap: three sums a pixel beside the three
// vectors loaded and the weight. 32-bit x86 has registers for too few such
// sums to cover the latency of a step; there each load serves one sum of a
// group, as in FusedSums, but starts on a vector of its own.
constexpr int SharedPixels = (VectorRegisters - 4) / 3;

// Step s of SharedSums: lane 3 s + c to pixel k at its tap s - k. Ramp: the
// steps where some pixels have no tap, before the last one's first or after
// the first one's last.
template <bool Ramp>
[[gnu::always_inline]] inline void SharedStep(__m256 (&Acc)[3 * SharedPixels],
                                              const float* Transposed, const float* Weights,
                                              int Taps, int s) {
  const float* x = Transposed + 3 * PixelRows * std::size_t(s);
  KeepInRegister(x);
  const __m256 x0 = _mm256_load_ps(x), x1 = _mm256_load_ps(x + 8), x2 = _mm256_load_ps(x + 16);
#pragma GCC unroll 16
  for (int k = 0; k < SharedPixels; ++k) {
    if (Ramp && (s - k < 0 || s - k >= Taps)) continue;
    const __m256 w = _mm256_broadcast_ss(Weights + s - k);
    Acc[3 * k] = _mm256_fmadd_ps(x0, w, Acc[3 * k]);
    Acc[3 * k + 1] = _mm256_fmadd_ps(x1, w, Acc[3 * k + 1]);
    Acc[3 * k + 2] = _mm256_fmadd_ps(x2, w, Acc[3 * k + 2]);
  }
}

// Sums[3 k + c] = the sum of lane 3 k + c of the transposed lanes from Transposed, k <
// SharedPixels, each tap in order.
[[gnu::always_inline]] inline void SharedSums(const float* Transposed, const float* Weights,
                                              int Taps, float* Sums) {
  constexpr int P = SharedPixels;
  __m256 acc[3 * P];
#pragma GCC unroll 16
  for (int i = 0; i < 3 * P; ++i) acc[i] = _mm256_setzero_ps();
  int s = 0;
  for (; s < P - 1; ++s) SharedStep<true>(acc, Transposed, Weights, Taps, s);
  for (; s < Taps; ++s) SharedStep<false>(acc, Transposed, Weights, Taps, s);
  for (; s < Taps + P - 1; ++s) SharedStep<true>(acc, Transposed, Weights, Taps, s);
#pragma GCC unroll 16
  for (int i = 0; i < 3 * P; ++i) _mm256_store_ps(Sums + PixelRows * i, acc[i]);
}

}  // namespace

[[gnu::flatten]] void FusedPixelRowsAvx2(const std::uint8_t* const* Rows, int Pixels,
                                         const TKernelPlan& Plan, float* Scratch,
                                         float* const* Out) {
  constexpr int P = SharedPixels;
  static_assert(PixelRowsChunk % (3 * P) == 0 && PixelRowsChunk % 8 == 0);
  const int Taps = Plan.Taps, K = (Taps - 1) / 2;
  const float* const Weights = Plan.FloatWeights;
  const std::size_t lanes = 3 * std::size_t(Pixels);
  const std::size_t transposedLanes = PixelRowsLanes(Pixels, Taps);
  float* const transposed = Scratch;
  float* const sums = Scratch + PixelRows * transposedLanes;
  TransposeRows(Rows, Pixels, K, transposed, transposedLanes);
  for (std::size_t first = 0; first < lanes; first += PixelRowsChunk) {
    const std::size_t count = Minimum(lanes - first, PixelRowsChunk);
    if constexpr (P > 1)
      for (std::size_t j = 0; j < count; j += 3 * P)
        SharedSums(transposed + PixelRows * (first + j), Weights, Taps, sums + PixelRows * j);
    else
      InGroups<1, FloatGroup>(count, [&]<int G>(std::size_t j) {
        __m256 acc[G];
        FusedSums<FloatWidth, G>(
            [&](int t) { return transposed + PixelRows * (first + 3 * std::size_t(t)); }, Weights,
            Taps, PixelRows * j, acc);
#pragma GCC unroll 16
        for (int g = 0; g < G; ++g)
          _mm256_store_ps(sums + PixelRows * (j + std::size_t(g)), acc[g]);
      });
    // Back into rows, eight lanes at a time.
    for (std::size_t j = 0; j < count; j += 8) {
      __m256 v[8];
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) v[i] = _mm256_load_ps(sums + PixelRows * (j + std::size_t(i)));
      Transpose(v);
#pragma GCC unroll 8
      for (int r = 0; r < PixelRows; ++r) _mm256_storeu_ps(Out[r] + first + j, v[r]);
    }
  }
  _mm256_zeroupper();
}

}  // namespace tent_blur_lanes
