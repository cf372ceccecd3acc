// The row pass on a row's bytes in float steps made exact by splitting each
// weight in two halves (the argument stands beside ByteLanesToFloatsSse2),
// as the SSE2 and the AVX kernels take it: the same steps on four lanes or on
// eight. In an unnamed namespace, as groups.h says why.
#pragma once

#include <cstddef>

#include "imaging/blur/kernels/groups.h"
#include "imaging/blur/kernels/lanes.h"
#include "imaging/blur/kernels/vectors.h"

namespace tent_blur_lanes {
namespace {

// Broadcast halves of each weight, read from memory by the steps, so that
// 32-bit x86 keeps its eight registers for the sums.
template <int Width>
struct TSplitWeight {
  alignas(typename TFloats<Width>::TVector) float High[Width];
  alignas(typename TFloats<Width>::TVector) float Low[Width];
};

// Enough sums in flight to cover the latency of a step's chain of five adds,
// as far as the registers go: beside the sums a step needs two (SplitStep),
// so 32-bit x86 keeps six.
#if defined(__x86_64__)
constexpr int SplitGroup = 8;
#else
constexpr int SplitGroup = 6;
#endif

// Ordered: every sum is known to be at least the high product, so that the
// larger and the smaller need no comparison.
template <bool Ordered, int Width, int G>
[[gnu::always_inline]] inline void SplitStep(typename TFloats<Width>::TVector (&Acc)[G],
                                             const float* X, const TSplitWeight<Width>& W) {
  using TF = TFloats<Width>;
  using TVector = typename TF::TVector;
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    // Each value is asked for where it is used, and the error e is made as
    // (larger - s) + smaller, the same exact value as smaller - (s - larger),
    // so that a step needs only two registers beside the sums: the bytes and
    // the halves are read again rather than held.
    const TVector p = Multiply(TF::LoadUnaligned(X + Width * g), TF::Load(W.High));
    const TVector larger = Ordered ? Acc[g] : Max(Acc[g], p);
    const TVector smaller = Ordered ? p : Min(Acc[g], p);
    const TVector s = Add(larger, smaller);
    const TVector e = Add(Subtract(larger, s), smaller);
    const TVector q = Multiply(TF::LoadUnaligned(X + Width * g), TF::Load(W.Low));
    Acc[g] = Add(Add(e, q), s);
  }
}

// Taps are taken a few at a time. Sums only grow (each step rounds a sum that
// is not below the accumulator, and rounding keeps order), so where every sum
// of the group has reached 255 times the largest high half of a run of taps
// before it starts, none is below a high product in that run; in most
// pictures that is so after the first few runs (SplitRun taps a run).
template <int Width, int G>
[[gnu::always_inline]] inline bool AllAtLeast(const typename TFloats<Width>::TVector (&Acc)[G],
                                              const float* Bound) {
  using TVector = typename TFloats<Width>::TVector;
  const TVector bound = TFloats<Width>::Load(Bound);
  TVector all = CompareAtLeast(Acc[0], bound);
#pragma GCC unroll 16
  for (int g = 1; g < G; ++g) all = BitAnd(all, CompareAtLeast(Acc[g], bound));
  return SignBits(all) == TFloats<Width>::AllLanes;
}

// ByteLanesToFloatsSse2's sums where SplitSumsAreExact holds, Width lanes a
// register.
template <int Width>
[[gnu::always_inline]] inline void SplitSums(const float* Src, std::size_t Stride,
                                             const float* Weights, int Taps, std::size_t Lanes,
                                             float* Out) {
  using TF = TFloats<Width>;
  using TVector = typename TF::TVector;
  float high[MostTaps], low[MostTaps], bounds[MostTaps / SplitRun + 1];
  SplitWeights(Weights, Taps, high, low, bounds);
  TSplitWeight<Width> split[MostTaps];
  alignas(TVector) float runBound[MostTaps / SplitRun + 1][Width];
  for (int t = 0; t < Taps; ++t) {
    for (int k = 0; k < Width; ++k) split[t].High[k] = high[t];
    for (int k = 0; k < Width; ++k) split[t].Low[k] = low[t];
  }
  for (int r = 0; r * SplitRun < Taps; ++r)
    for (int k = 0; k < Width; ++k) runBound[r][k] = bounds[r];
  InGroups<Width, SplitGroup>(Lanes, [&]<int G>(std::size_t Lane) {
    TVector acc[G];
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) acc[g] = TF::Zero();
    for (int first = 0; first < Taps; first += SplitRun) {
      const int last = Smaller(first + SplitRun, Taps);
      const float* x = Src + Lane;
      if (AllAtLeast<Width>(acc, runBound[first / SplitRun]))
        for (int t = first; t < last; ++t)
          SplitStep<true, Width>(acc, x + Stride * std::size_t(t), split[t]);
      else
        for (int t = first; t < last; ++t)
          SplitStep<false, Width>(acc, x + Stride * std::size_t(t), split[t]);
    }
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) TF::StoreUnaligned(Out + Lane + Width * g, acc[g]);
  });
}

}  // namespace
}  // namespace tent_blur_lanes
