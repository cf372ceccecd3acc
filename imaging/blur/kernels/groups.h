// How the lane kernels of every instruction set split a run of lanes into
// groups of vectors. All of it lies in an unnamed namespace: each kernel file
// compiles a copy of its own, with its own instruction set, that no other
// file can link to, so that none runs where its instructions may be missing.
#pragma once

#include <cstddef>

namespace tent_blur_lanes {
namespace {

// Ours, not the library's: its templates have no place in a kernel file (lanes.h).
template <class T>
constexpr T Minimum(T A, T B) {
  return B < A ? B : A;
}
template <class T>
constexpr T Maximum(T A, T B) {
  return A < B ? B : A;
}

// The vector registers a kernel has: 32-bit x86 has eight, x86-64 sixteen,
// and thirty-two with AVX-512. Each kernel's group of sums in flight is as large
// as covers its step's latency, at most what the registers hold beside what a
// step needs.
#if defined(__x86_64__) && defined(__AVX512F__)
constexpr int VectorRegisters = 32;
#elif defined(__x86_64__)
constexpr int VectorRegisters = 16;
#else
constexpr int VectorRegisters = 8;
#endif

// Hides X from the compiler, so that it stays one register with the vectors
// loaded at fixed distances from it. Otherwise the compiler sees through it
// and keeps each vector's offset in a register of its own; 32-bit x86 has
// too few, so it reloaded those offsets from the stack at every tap, twice
// the loads of the sums.
template <class T>
[[gnu::always_inline]] inline void KeepInRegister(const T*& X) {
  asm("" : "+r"(X));
}

// Sums<Size>(Lane) where Size <= G.
template <int G, class TSums>
[[gnu::always_inline]] inline void GroupOf(int Size, std::size_t Lane, TSums& Sums) {
  if constexpr (G > 1)
    if (Size < G) return GroupOf<G - 1>(Size, Lane, Sums);
  Sums.template operator()<G>(Lane);
}

// Runs Sums<G>(Lane) over Lanes (a multiple of Width) in as few groups of at
// most Most vectors of Width lanes as will do, their sizes as even as can be:
// a small group waits on the latency of its steps, so that a strip of 16
// vectors goes faster as 6 + 5 + 5 than as 7 + 7 + 2.
template <int Width, int Most, class TSums>
[[gnu::always_inline]] inline void InGroups(std::size_t Lanes, TSums Sums) {
  const std::size_t vectors = Lanes / Width;
  const std::size_t groups = (vectors + Most - 1) / Most;
  std::size_t lane = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    const int size = int(vectors / groups + (g < vectors % groups));
    GroupOf<Most>(size, lane, Sums);
    lane += std::size_t(size) * Width;
  }
}

}  // namespace
}  // namespace tent_blur_lanes
