#include "bench/fma_peak.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "bench/fma_peak_chains.h"

namespace fma_peak {

namespace {

struct TRun {
  double Seconds;
  double MultiplyAdds;
};

// Keeps the kernels' results alive without printing them.
volatile double Sink;

struct TUnitFacts {
  int Lanes;
  const char* Name;
};

TUnitFacts FactsOf(TUnit Unit) {
  switch (Unit) {
    case TUnit::Avx512Fma: return {16, "AVX-512 FMA, 16 floats"};
    case TUnit::Avx2Fma: return {8, "AVX2 FMA, 8 floats"};
    case TUnit::AvxFloat: return {8, "AVX mul+add, 8 floats"};
    case TUnit::Sse2Float: return {4, "SSE2 mul+add, 4 floats"};
    default: return {1, "scalar mul+add, 1 double"};
  }
}

TRun RunOnce(TUnit Unit, long Iterations) {
  const auto start = std::chrono::steady_clock::now();
  switch (Unit) {
    case TUnit::Avx512Fma: Sink = kernels::Avx512(Iterations); break;
    case TUnit::Avx2Fma: Sink = kernels::Avx2(Iterations); break;
    case TUnit::AvxFloat: Sink = kernels::Avx(Iterations); break;
    case TUnit::Sse2Float: Sink = kernels::Sse2(Iterations); break;
    case TUnit::ScalarDouble: Sink = kernels::Scalar(Iterations); break;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {seconds, double(Iterations) * kernels::Chains * FactsOf(Unit).Lanes};
}

}  // namespace

TUnit UnitOf(blur_bench::TMethod Method) {
  using tent_blur_detail::TBlurPath;
  switch (Method.value_or(TBlurPath::Scalar)) {
    case TBlurPath::Avx512: return TUnit::Avx512Fma;
    case TBlurPath::Avx2: return TUnit::Avx2Fma;
    case TBlurPath::Avx: return TUnit::AvxFloat;
    case TBlurPath::Sse2: return TUnit::Sse2Float;
    case TBlurPath::Scalar: return TUnit::ScalarDouble;
  }
  return TUnit::ScalarDouble;
}

bool UnitAvailable(TUnit Unit) {
  switch (Unit) {
    // The blur's own test of the processor and the system, which must keep
    // the ymm registers across task switches.
    case TUnit::Avx2Fma: return blur_bench::MethodAvailable(tent_blur_detail::TBlurPath::Avx2);
    case TUnit::AvxFloat: return blur_bench::MethodAvailable(tent_blur_detail::TBlurPath::Avx);
    // GCC's test asks the system about the zmm and mask registers too.
    case TUnit::Avx512Fma: return __builtin_cpu_supports("avx512f");
    default: return true;
  }
}

std::string UnitName(TUnit Unit) {
  return std::string(FactsOf(Unit).Name) + ", " + std::to_string(kernels::Chains) + " chains";
}

double MultiplyAddsPerNs(TUnit Unit, int Rounds) {
  // Long enough to dwarf the clock's resolution and the ramp of the clock
  // speed, short enough to repeat; found once for each unit.
  static long counts[std::size(Units)] = {};
  long& iterations = counts[int(Unit)];
  if (!iterations) {
    iterations = 1 << 14;
    while (RunOnce(Unit, iterations).Seconds < 0.02 && iterations < (1L << 30)) iterations *= 2;
  }
  double best = 0;
  for (int r = 0; r < std::max(Rounds, 1); ++r) {
    const TRun run = RunOnce(Unit, iterations);
    best = std::max(best, run.MultiplyAdds / (run.Seconds * 1e9));
  }
  return best;
}

}  // namespace fma_peak
