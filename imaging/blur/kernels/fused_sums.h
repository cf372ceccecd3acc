// The sums of the AVX2 and the AVX-512 kernels, one fused multiply-add per
// tap: the same steps on eight lanes or on sixteen. In an unnamed namespace,
// as groups.h says why.
#pragma once

#include <cstddef>

#include "imaging/blur/kernels/groups.h"
#include "imaging/blur/kernels/vectors.h"

namespace tent_blur_lanes {
namespace {

// Acc[g] = the sum over t < Taps of RowOf(t)[Lane + Width g ...] * Weights[t],
// one fused single-precision multiply-add per tap.
template <int Width, int G, class TRowOf>
[[gnu::always_inline]] inline void FusedSums(TRowOf RowOf, const float* Weights, int Taps,
                                             std::size_t Lane,
                                             typename TFloats<Width>::TVector (&Acc)[G]) {
  using TF = TFloats<Width>;
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) Acc[g] = TF::Zero();
  for (int t = 0; t < Taps; ++t) {
    const float* x = RowOf(t) + Lane;
    KeepInRegister(x);
    const typename TF::TVector w = TF::Broadcast(Weights + t);
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g)
      Acc[g] = FusedMultiplyAdd(TF::LoadUnaligned(x + Width * g), w, Acc[g]);
  }
}

}  // namespace
}  // namespace tent_blur_lanes
