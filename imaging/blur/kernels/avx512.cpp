// The blur's column kernel with sixteen floats per register and fused
// multiply-adds. Compiled with AVX-512F and only called where the processor
// has it. The row kernels and the scan of extremes are the AVX2 ones (lanes.h
// says why). Vector constants live inside the functions, as in the AVX2
// kernels.
#include "imaging/blur/kernels/callbacks.h"
#include "imaging/blur/kernels/fused_sums.h"
#include "imaging/blur/kernels/groups.h"
#include "imaging/blur/kernels/lanes.h"

#if !defined(__AVX512F__) || !defined(__FMA__)
#error "The build compiles this file with -mavx512f -mfma, and only for x86."
#endif

#include <immintrin.h>

// GCC 12 takes the undefined vector that the intrinsics start their results
// from for a value used before it is set.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace tent_blur_lanes {

namespace {

constexpr int Width = 16;
// Eight sums in flight cover a fused step's latency, as far as the registers
// go beside the weight.
constexpr int Group = Minimum(8, VectorRegisters - 1);
static_assert(LaneBlock % Width == 0);

// The bytes of lanes [Lane, Lane + 16 G), as the AVX2 kernel gives them: the
// environment's rounding to whole numbers, their low eight bits; fused sums
// as they are in the blocks marked Fused, elsewhere where no half lies within
// Margin * f of a sum f, and the other lanes summed by the model.
template <int G>
[[gnu::always_inline]] inline void SumsToBytes(const float* const* Rows, const float* FloatWeights,
                                               const double* Weights, int Taps, float Margin,
                                               const std::uint8_t* Fused, std::size_t Lane,
                                               std::uint8_t* Out) {
  __m512 acc[G];
  FusedSums<Width, G>([Rows](int t) { return Rows[t]; }, FloatWeights, Taps, Lane, acc);
  const __m512 margin = _mm512_set1_ps(Margin), half = _mm512_set1_ps(0.5f);
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    const std::size_t first = Lane + Width * std::size_t(g);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + first),
                     _mm512_cvtepi32_epi8(_mm512_cvtps_epi32(acc[g])));
    if (Fused && Fused[first / LaneBlock]) continue;
    const __m512 whole =
        _mm512_roundscale_ps(acc[g], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512 off = _mm512_abs_ps(_mm512_sub_ps(acc[g], whole));
    const __mmask16 sure =
        _mm512_cmp_ps_mask(_mm512_fmadd_ps(acc[g], margin, off), half, _CMP_LT_OQ);
    ModelBytesFor(~unsigned(sure) & 0xFFFFu, Rows, Weights, Taps, first, Out);
  }
}

}  // namespace

void FloatLanesToBytesAvx512(const float* const* Rows, const TKernelPlan& Plan, std::size_t Lanes,
                             const std::uint8_t* Fused, std::uint8_t* Out) {
  // Copied out once: the stores of bytes may alias anything, the plan too.
  const float* const floatWeights = Plan.FloatWeights;
  const double* const weights = Plan.Weights;
  const int taps = Plan.Taps;
  const float margin = Plan.ColumnSumMargin;
  InGroups<Width, Group>(Lanes, [&]<int G>(std::size_t Lane) {
    SumsToBytes<G>(Rows, floatWeights, weights, taps, margin, Fused, Lane, Out);
  });
  _mm256_zeroupper();
}

}  // namespace tent_blur_lanes
