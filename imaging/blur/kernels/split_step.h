// The row pass on a row's bytes in float steps made exact by splitting each
// weight in two halves (the argument stands beside SplitSumsAreExact, in
// bounds.cpp),
// as the SSE2 and the AVX kernels take it: the same steps on four lanes or on
// eight. In an unnamed namespace, as groups.h says why.
#pragma once

#include <cstddef>

#include "imaging/blur/kernels/groups.h"
#include "imaging/blur/kernels/lanes.h"
#include "imaging/blur/kernels/vectors.h"

namespace tent_blur_lanes {
namespace {

// Enough sums in flight to cover the latency of a step's chain of five adds,
// as far as the registers go: beside the sums a step needs two (SplitStep).
constexpr int SplitGroup = Minimum(8, VectorRegisters - 2);

// Ordered: every sum is known to be at least the high product, so that the
// maximum and the minimum need no comparison.
template <bool Ordered, int Width, int G>
[[gnu::always_inline]] inline void SplitStep(typename TFloats<Width>::TVector (&Acc)[G],
                                             const float* X, const TSplitWeight& W) {
  using TF = TFloats<Width>;
  using TVector = typename TF::TVector;
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    // Each value is loaded where it is used, and the error e is made as
    // (maximum - s) + minimum, the same exact value as minimum - (s - maximum),
    // so that a step needs only two registers beside the sums: the bytes and
    // the halves are read again rather than held.
    const TVector p = Multiply(TF::LoadUnaligned(X + Width * g), TF::Load(W.High));
    const TVector minimum = Ordered ? p : Min(Acc[g], p);
    // The other of the two, bit for bit (neither is a NaN or -0): two
    // bitwise steps ran faster here than a maximum beside the adds.
    const TVector maximum = Ordered ? Acc[g] : BitXor(BitXor(Acc[g], p), minimum);
    const TVector s = Add(maximum, minimum);
    const TVector e = Add(Subtract(maximum, s), minimum);
    const TVector q = Multiply(TF::LoadUnaligned(X + Width * g), TF::Load(W.Low));
    Acc[g] = Add(Add(e, q), s);
  }
}

// Taps are taken a few at a time. Sums only grow (each step rounds a sum that
// is not below the accumulator, and rounding keeps order), so where every sum
// of the group has reached Bound before a run of taps starts, the largest
// byte that the group's lanes meet times the run's largest high half (an
// exact product: eight bits times sixteen), none is below a high product in
// that run. In most pictures that is so after the first few runs (SplitRun
// taps a run), and from the first in a black one, where sums and products
// are all 0.
template <int Width, int G>
[[gnu::always_inline]] inline bool AllAtLeast(const typename TFloats<Width>::TVector (&Acc)[G],
                                              float Bound) {
  using TF = TFloats<Width>;
  const typename TF::TVector bound = TF::Splat(Bound);
  typename TF::TVector all = CompareAtLeast(Acc[0], bound);
#pragma GCC unroll 16
  for (int g = 1; g < G; ++g) all = BitAnd(all, CompareAtLeast(Acc[g], bound));
  return SignBits(all) == TF::AllLanes;
}

// The floats of a row are looked at in chunks of this many for the largest
// byte that a group of lanes meets.
constexpr std::size_t ReachChunk = 64;

// Maxima[c] = the largest of Src[c ReachChunk ...], Count floats in all, the
// last chunk possibly short.
template <int Width>
void ChunkMaxima(const float* Src, std::size_t Count, float* Maxima) {
  using TF = TFloats<Width>;
  static_assert(ReachChunk % Width == 0);
  alignas(typename TF::TVector) float lanes[Width];
  std::size_t c = 0;
  for (; (c + 1) * ReachChunk <= Count; ++c) {
    const float* chunk = Src + c * ReachChunk;
    typename TF::TVector most = TF::LoadUnaligned(chunk);
    for (std::size_t k = Width; k < ReachChunk; k += Width)
      most = Max(TF::LoadUnaligned(chunk + k), most);
    TF::StoreUnaligned(lanes, most);
    float m = lanes[0];
    for (int k = 1; k < Width; ++k) m = Maximum(m, lanes[k]);
    Maxima[c] = m;
  }
  if (c * ReachChunk < Count) {
    float m = 0;
    for (std::size_t k = c * ReachChunk; k < Count; ++k) m = Maximum(m, Src[k]);
    Maxima[c] = m;
  }
}

// ByteLanesToFloatsSse2's sums where Plan.SplitSumsAreExact holds, Width
// lanes a register.
template <int Width>
[[gnu::always_inline]] inline void SplitSums(const float* Src, std::size_t Stride,
                                             const TKernelPlan& Plan, std::size_t Lanes,
                                             float* Scratch, float* Out) {
  using TF = TFloats<Width>;
  using TVector = typename TF::TVector;
  const int Taps = Plan.Taps;
  const TSplitWeight* const split = Plan.Split;
  const float* const runHigh = Plan.RunHigh;
  const std::size_t reach = Stride * std::size_t(Taps - 1);
  ChunkMaxima<Width>(Src, Lanes + reach, Scratch);
  InGroups<Width, SplitGroup>(Lanes, [&]<int G>(std::size_t Lane) {
    float brightest = 0;
    for (std::size_t c = Lane / ReachChunk; c <= (Lane + Width * G + reach - 1) / ReachChunk; ++c)
      brightest = Maximum(brightest, Scratch[c]);
    TVector acc[G];
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) acc[g] = TF::Zero();
    for (int first = 0; first < Taps; first += SplitRun) {
      const int last = Minimum(first + SplitRun, Taps);
      const float* x = Src + Lane;
      if (AllAtLeast<Width>(acc, brightest * runHigh[first / SplitRun]))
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
