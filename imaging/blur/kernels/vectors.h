// The operations on registers of floats that kernels of more than one
// instruction set share, one overload for each register type, each named for
// what it does: Multiply and then Add round twice, as the kernels without
// fused steps need, and only FusedMultiplyAdd, which exists only where the
// file is compiled for it, rounds once (the build keeps the compiler from
// fusing on its own, -ffp-contract=off). Each kernel file compiles its own
// copy with its own instructions, in an unnamed namespace, as groups.h says
// why; the wider registers exist only where the file is compiled for them.
#pragma once

#if defined(__AVX__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tent_blur_lanes {
namespace {

// What depends on the register type alone: the type itself, its lanes and
// the loads and stores, whose arguments do not name it. Chosen by the lanes,
// as the register types' attributes do not survive as template arguments.
template <int Width>
struct TFloats;

#if defined(__SSE2__)

template <>
struct TFloats<4> {
  using TVector = __m128;
  static constexpr int AllLanes = 0xF;
  [[gnu::always_inline]] static __m128 Zero() { return _mm_setzero_ps(); }
  // From a 16-byte boundary.
  [[gnu::always_inline]] static __m128 Load(const float* P) { return _mm_load_ps(P); }
  [[gnu::always_inline]] static __m128 LoadUnaligned(const float* P) { return _mm_loadu_ps(P); }
  [[gnu::always_inline]] static void StoreUnaligned(float* P, __m128 V) { _mm_storeu_ps(P, V); }
  [[gnu::always_inline]] static __m128 Splat(float V) { return _mm_set1_ps(V); }
};

[[gnu::always_inline]] inline __m128 Multiply(__m128 A, __m128 B) { return _mm_mul_ps(A, B); }
[[gnu::always_inline]] inline __m128 Add(__m128 A, __m128 B) { return _mm_add_ps(A, B); }
[[gnu::always_inline]] inline __m128 Subtract(__m128 A, __m128 B) { return _mm_sub_ps(A, B); }
// The instructions' own order: B where either is a NaN.
[[gnu::always_inline]] inline __m128 Max(__m128 A, __m128 B) { return _mm_max_ps(A, B); }
[[gnu::always_inline]] inline __m128 Min(__m128 A, __m128 B) { return _mm_min_ps(A, B); }
// All bits of a lane set where A >= B, none where not or where either is a NaN.
[[gnu::always_inline]] inline __m128 CompareAtLeast(__m128 A, __m128 B) {
  return _mm_cmpge_ps(A, B);
}
[[gnu::always_inline]] inline __m128 BitAnd(__m128 A, __m128 B) { return _mm_and_ps(A, B); }
[[gnu::always_inline]] inline __m128 BitXor(__m128 A, __m128 B) { return _mm_xor_ps(A, B); }
// One bit for each lane, its sign bit.
[[gnu::always_inline]] inline int SignBits(__m128 V) { return _mm_movemask_ps(V); }

#endif

#if defined(__AVX__)

template <>
struct TFloats<8> {
  using TVector = __m256;
  static constexpr int AllLanes = 0xFF;
  [[gnu::always_inline]] static __m256 Zero() { return _mm256_setzero_ps(); }
  // From a 32-byte boundary.
  [[gnu::always_inline]] static __m256 Load(const float* P) { return _mm256_load_ps(P); }
  [[gnu::always_inline]] static __m256 LoadUnaligned(const float* P) { return _mm256_loadu_ps(P); }
  [[gnu::always_inline]] static void StoreUnaligned(float* P, __m256 V) { _mm256_storeu_ps(P, V); }
  [[gnu::always_inline]] static __m256 Splat(float V) { return _mm256_set1_ps(V); }
  // *P in every lane.
  [[gnu::always_inline]] static __m256 Broadcast(const float* P) { return _mm256_broadcast_ss(P); }
};

[[gnu::always_inline]] inline __m256 Multiply(__m256 A, __m256 B) { return _mm256_mul_ps(A, B); }
[[gnu::always_inline]] inline __m256 Add(__m256 A, __m256 B) { return _mm256_add_ps(A, B); }
[[gnu::always_inline]] inline __m256 Subtract(__m256 A, __m256 B) { return _mm256_sub_ps(A, B); }
[[gnu::always_inline]] inline __m256 Max(__m256 A, __m256 B) { return _mm256_max_ps(A, B); }
[[gnu::always_inline]] inline __m256 Min(__m256 A, __m256 B) { return _mm256_min_ps(A, B); }
[[gnu::always_inline]] inline __m256 CompareAtLeast(__m256 A, __m256 B) {
  return _mm256_cmp_ps(A, B, _CMP_GE_OQ);
}
[[gnu::always_inline]] inline __m256 BitAnd(__m256 A, __m256 B) { return _mm256_and_ps(A, B); }
[[gnu::always_inline]] inline __m256 BitXor(__m256 A, __m256 B) { return _mm256_xor_ps(A, B); }
[[gnu::always_inline]] inline int SignBits(__m256 V) { return _mm256_movemask_ps(V); }

#endif

#if defined(__AVX__) && defined(__FMA__)

// A * B + C rounded once, where Multiply and Add round twice.
[[gnu::always_inline]] inline __m256 FusedMultiplyAdd(__m256 A, __m256 B, __m256 C) {
  return _mm256_fmadd_ps(A, B, C);
}

#endif

#if defined(__AVX512F__)

template <>
struct TFloats<16> {
  using TVector = __m512;
  [[gnu::always_inline]] static __m512 Zero() { return _mm512_setzero_ps(); }
  [[gnu::always_inline]] static void StoreUnaligned(float* P, __m512 V) { _mm512_storeu_ps(P, V); }
  [[gnu::always_inline]] static __m512 LoadUnaligned(const float* P) { return _mm512_loadu_ps(P); }
  [[gnu::always_inline]] static __m512 Broadcast(const float* P) { return _mm512_set1_ps(*P); }
};

[[gnu::always_inline]] inline __m512 FusedMultiplyAdd(__m512 A, __m512 B, __m512 C) {
  return _mm512_fmadd_ps(A, B, C);
}

#endif

}  // namespace
}  // namespace tent_blur_lanes
