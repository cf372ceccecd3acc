// Plain SSE2, as the SSE2 and the scalar blur paths use it: a multiply and a
// separate add, never fused.
#include <emmintrin.h>

#include "bench/fma_peak.h"

namespace fma_peak::kernels {

namespace {

// The multiply and the add of a chain wait on each other, 6 to 8 cycles;
// cores start one or two of each a cycle. 32-bit mode has 8 registers, one
// of which holds the constant.
#if defined(__x86_64__)
constexpr int Chains = 12;
#else
constexpr int Chains = 7;
#endif

}  // namespace

int Sse2Chains() { return Chains; }
int ScalarChains() { return Chains; }

float Sse2(long Iterations) {
  const __m128 m = _mm_set1_ps(0.999f);  // as in Avx2
  __m128 acc[Chains];
  for (int c = 0; c < Chains; ++c) acc[c] = _mm_set1_ps(1.0f + 0.01f * float(c));
  for (long k = 0; k < Iterations; ++k)
    for (int c = 0; c < Chains; ++c) acc[c] = _mm_add_ps(_mm_mul_ps(acc[c], m), m);
  __m128 sum = acc[0];
  for (int c = 1; c < Chains; ++c) sum = _mm_add_ps(sum, acc[c]);
  return _mm_cvtss_f32(sum);
}

double Scalar(long Iterations) {
  const __m128d m = _mm_set_sd(0.999);
  __m128d acc[Chains];
  for (int c = 0; c < Chains; ++c) acc[c] = _mm_set_sd(1.0 + 0.01 * c);
  for (long k = 0; k < Iterations; ++k)
    for (int c = 0; c < Chains; ++c) acc[c] = _mm_add_sd(_mm_mul_sd(acc[c], m), m);
  __m128d sum = acc[0];
  for (int c = 1; c < Chains; ++c) sum = _mm_add_sd(sum, acc[c]);
  return _mm_cvtsd_f64(sum);
}

}  // namespace fma_peak::kernels
