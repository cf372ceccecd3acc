// The blur's kernels with eight floats per register, for processors with AVX
// but without fused multiply-adds: the SSE2 kernels' arithmetic, twice as wide.
// Compiled with AVX and only called where the processor has it; vector
// constants live inside the functions, as in the AVX2 kernels' file.
#include "imaging/blur/kernels/callbacks.h"
#include "imaging/blur/kernels/groups.h"
#include "imaging/blur/kernels/lanes.h"
#include "imaging/blur/kernels/split_step.h"

#if !defined(__AVX__)
#error "The build compiles this file with -mavx, and only for x86."
#endif

#include <immintrin.h>

namespace tent_blur_lanes {

namespace {

constexpr int Width = 8;
// As on SSE2: a multiply and an add a step.
constexpr int FloatGroup = Minimum(8, VectorRegisters - 2);

}  // namespace

void ByteLanesToFloatsAvx(const float* Src, std::size_t Stride, const TKernelPlan& Plan,
                          std::size_t Lanes, float* Scratch, float* Out) {
  if (!Plan.SplitSumsAreExact) return ByteLanesToFloatsSse2(Src, Stride, Plan, Lanes, Scratch, Out);
  SplitSums<8>(Src, Stride, Plan, Lanes, Scratch, Out);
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
    KeepInRegister(x);
    const __m256 w = _mm256_broadcast_ss(FloatWeights + t);
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g)
      acc[g] = _mm256_add_ps(acc[g], _mm256_mul_ps(_mm256_loadu_ps(x + Width * g), w));
  }
  // Halves to even, as the environment rounds; a NaN fails the comparison.
  const __m256 margin = _mm256_set1_ps(Margin), half = _mm256_set1_ps(0.5f);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m128i lowByte = _mm_set1_epi32(0xFF);
  std::uint64_t near = 0;
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    const __m256 whole = _mm256_round_ps(acc[g], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 off = _mm256_and_ps(_mm256_sub_ps(acc[g], whole), magnitude);
    const __m256 sure =
        _mm256_cmp_ps(_mm256_add_ps(off, _mm256_mul_ps(acc[g], margin)), half, _CMP_LT_OQ);
    near |= std::uint64_t(~_mm256_movemask_ps(sure) & 0xFF) << (Width * g);
    // A sum beyond the integers gives the "indefinite" integer; it fails the
    // comparison above and the model sums it again.
    const __m256i integers = _mm256_cvtps_epi32(acc[g]);
    const __m128i words =
        _mm_packs_epi32(_mm_and_si128(_mm256_castsi256_si128(integers), lowByte),
                        _mm_and_si128(_mm256_extractf128_si256(integers, 1), lowByte));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + Lane + Width * g),
                     _mm_packus_epi16(words, words));
  }
  ModelBytesFor(near, Rows, Weights, Taps, Lane, Out);
}

}  // namespace

// As FloatLanesToBytesSse2: plain float sums, each lane checked against the
// margin, those near a half summed by the model.
void FloatLanesToBytesAvx(const float* const* Rows, const TKernelPlan& Plan, std::size_t Lanes,
                          const std::uint8_t* /*Fused*/, std::uint8_t* Out) {
  // Copied out once: the stores of bytes may alias anything, the plan too.
  const float* const floatWeights = Plan.FloatWeights;
  const double* const weights = Plan.Weights;
  const int taps = Plan.Taps;
  const float margin = Plan.ColumnSumMargin;
  InGroups<Width, FloatGroup>(Lanes, [&]<int G>(std::size_t Lane) {
    SumsToBytes<G>(Rows, floatWeights, weights, taps, margin, Lane, Out);
  });
  _mm256_zeroupper();
}

}  // namespace tent_blur_lanes
