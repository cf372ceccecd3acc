// Compiled with -mavx2 -mfma; called only where the processor has both.
#include <immintrin.h>

#include "bench/fma_peak.h"
#include "bench/fma_peak_chains.h"

namespace fma_peak::kernels {

float Avx2(long Iterations) {
  const __m256 sum = RunChains<__m256>(
      Iterations, [](double x) { return _mm256_set1_ps(float(x)); },
      [](__m256 acc, __m256 m) { return _mm256_fmadd_ps(acc, m, m); },
      [](__m256 a, __m256 b) { return _mm256_add_ps(a, b); });
  return _mm_cvtss_f32(_mm256_castps256_ps128(sum));
}

}  // namespace fma_peak::kernels
