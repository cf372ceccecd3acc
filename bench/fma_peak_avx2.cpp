// Compiled with -mavx2 -mfma; called only where the processor has both.
#include <immintrin.h>

#include "bench/fma_peak.h"

namespace fma_peak::kernels {

namespace {

// An FMA takes 4 cycles on current cores, which start two a cycle: 8 chains
// keep both units busy, a few more absorb the loop's overhead. 32-bit mode
// has 8 vector registers, one of which holds the constant.
#if defined(__x86_64__)
constexpr int Chains = 12;
#else
constexpr int Chains = 7;
#endif

}  // namespace

int Avx2Chains() { return Chains; }

float Avx2(long Iterations) {
  // acc * m + m with m < 1 settles near m / (1 - m): no overflow and no
  // denormals, whatever the count, and one register for the constant.
  const __m256 m = _mm256_set1_ps(0.999f);
  __m256 acc[Chains];
  for (int c = 0; c < Chains; ++c) acc[c] = _mm256_set1_ps(1.0f + 0.01f * float(c));
  for (long k = 0; k < Iterations; ++k)
    for (int c = 0; c < Chains; ++c) acc[c] = _mm256_fmadd_ps(acc[c], m, m);
  __m256 sum = acc[0];
  for (int c = 1; c < Chains; ++c) sum = _mm256_add_ps(sum, acc[c]);
  return _mm_cvtss_f32(_mm256_castps256_ps128(sum));
}

}  // namespace fma_peak::kernels
