// Compiled with -mavx512f; called only where the processor and the system
// have it, as the AVX-512 blur path is.
#include <immintrin.h>

#include "bench/fma_peak.h"
#include "bench/fma_peak_chains.h"

namespace fma_peak::kernels {

float Avx512(long Iterations) {
  const __m512 sum = RunChains<__m512>(
      Iterations, [](double x) { return _mm512_set1_ps(float(x)); },
      [](__m512 acc, __m512 m) { return _mm512_fmadd_ps(acc, m, m); },
      [](__m512 a, __m512 b) { return _mm512_add_ps(a, b); });
  return _mm512_cvtss_f32(sum);
}

}  // namespace fma_peak::kernels
