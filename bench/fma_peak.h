// What this core can do at most: its multiply-add throughput, measured with
// loops of independent accumulators on the instruction set each blur path
// uses, and the time the blur's arithmetic alone would take at that rate.
#pragma once

#include <string>

#include "bench/blur_cases.h"

namespace fma_peak {

// The blur's multiply-adds per pixel: the row and the column pass each add
// 2K + 1 taps for three channels.
constexpr double MultiplyAddsPerPixel(int KernelSize) { return 2.0 * (2 * KernelSize + 1) * 3; }

// The arithmetic each path is built on.
enum class TUnit {
  ScalarDouble,  // mulsd + addsd
  Sse2Float,     // mulps + addps, 4 lanes
  AvxFloat,      // vmulps + vaddps on ymm, 8 lanes, never fused
  Avx2Fma,       // vfmadd on ymm, 8 lanes
  Avx512Fma,     // vfmadd on zmm, 16 lanes
};

constexpr TUnit Units[] = {TUnit::ScalarDouble, TUnit::Sse2Float, TUnit::AvxFloat, TUnit::Avx2Fma,
                           TUnit::Avx512Fma};

TUnit UnitOf(blur_bench::TMethod Method);
bool UnitAvailable(TUnit Unit);
// "AVX2 FMA, 8 floats, 12 chains"
std::string UnitName(TUnit Unit);

// Lane multiply-adds per nanosecond, the best of Rounds runs of about 20 ms.
// A busy machine lowers it: call it again between other measurements and
// keep the best.
double MultiplyAddsPerNs(TUnit Unit, int Rounds = 5);

// Kernels for one instruction set each, in files compiled for it: they run
// Iterations steps of kernels::Chains independent chains and return a value
// that depends on all of them.
namespace kernels {
float Avx512(long Iterations);
float Avx(long Iterations);
float Avx2(long Iterations);
float Sse2(long Iterations);
double Scalar(long Iterations);
}  // namespace kernels

}  // namespace fma_peak
