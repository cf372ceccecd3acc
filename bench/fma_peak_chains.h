// The loop of every multiply-add kernel, included by the files compiled for
// each instruction set: Chains independent chains of acc = acc * m + m with
// m < 1, which settles near m / (1 - m), so that no count overflows or meets
// denormals, and the constant takes one register.
#pragma once

namespace fma_peak::kernels {

// A multiply-add waits 4 cycles on current cores (a multiply and an add, 6
// to 8), which start two a cycle: 8 chains keep both units busy, a few more
// absorb the loop's overhead. 32-bit mode has 8 vector registers, one of
// which holds the constant.
constexpr int Chains = sizeof(void*) == 8 ? 12 : 7;

// Set(x) gives a vector of x, Step(acc, m) one step, Add(a, b) a sum.
template <typename TVector, typename TSet, typename TStep, typename TAdd>
TVector RunChains(long Iterations, TSet Set, TStep Step, TAdd Add) {
  const TVector m = Set(0.999);
  TVector acc[Chains];
  for (int c = 0; c < Chains; ++c) acc[c] = Set(1.0 + 0.01 * c);
  for (long k = 0; k < Iterations; ++k)
    for (int c = 0; c < Chains; ++c) acc[c] = Step(acc[c], m);
  TVector sum = acc[0];
  for (int c = 1; c < Chains; ++c) sum = Add(sum, acc[c]);
  return sum;
}

}  // namespace fma_peak::kernels
