// Plain SSE2, as the SSE2 and the scalar blur paths use it: a multiply and a
// separate add, never fused.
#include <emmintrin.h>

#include "bench/fma_peak.h"
#include "bench/fma_peak_chains.h"

namespace fma_peak::kernels {

float Sse2(long Iterations) {
  const __m128 sum = RunChains<__m128>(
      Iterations, [](double x) { return _mm_set1_ps(float(x)); },
      [](__m128 acc, __m128 m) { return _mm_add_ps(_mm_mul_ps(acc, m), m); },
      [](__m128 a, __m128 b) { return _mm_add_ps(a, b); });
  return _mm_cvtss_f32(sum);
}

double Scalar(long Iterations) {
  const __m128d sum = RunChains<__m128d>(
      Iterations, [](double x) { return _mm_set_sd(x); },
      [](__m128d acc, __m128d m) { return _mm_add_sd(_mm_mul_sd(acc, m), m); },
      [](__m128d a, __m128d b) { return _mm_add_sd(a, b); });
  return _mm_cvtsd_f64(sum);
}

}  // namespace fma_peak::kernels
