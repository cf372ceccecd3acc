// Compiled with -mavx; called only where the processor and the system have it.
// A multiply and a separate add on eight floats, as the AVX blur path (for
// processors without FMA) uses them.
#include <immintrin.h>

#include "bench/fma_peak.h"
#include "bench/fma_peak_chains.h"

namespace fma_peak::kernels {

float Avx(long Iterations) {
  const __m256 sum = RunChains<__m256>(
      Iterations, [](double x) { return _mm256_set1_ps(float(x)); },
      [](__m256 acc, __m256 m) { return _mm256_add_ps(_mm256_mul_ps(acc, m), m); },
      [](__m256 a, __m256 b) { return _mm256_add_ps(a, b); });
  return _mm256_cvtss_f32(sum);
}

}  // namespace fma_peak::kernels
