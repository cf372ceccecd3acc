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
  tent_blur_detail::TBlurArithmetic Arithmetic;  // the blur paths' words for it
  const char* Name;
};

TUnitFacts FactsOf(TUnit Unit) {
  switch (Unit) {
    case TUnit::Avx512Fma: return {{16, true}, "AVX-512 FMA, 16 floats"};
    case TUnit::Avx2Fma: return {{8, true}, "AVX2 FMA, 8 floats"};
    case TUnit::AvxFloat: return {{8, false}, "AVX mul+add, 8 floats"};
    case TUnit::Sse2Float: return {{4, false}, "SSE2 mul+add, 4 floats"};
    default: return {{1, false}, "scalar mul+add, 1 double"};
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
  return {seconds, double(Iterations) * kernels::Chains * FactsOf(Unit).Arithmetic.Lanes};
}

}  // namespace

// The unit of the arithmetic that the path's row of the blur's table names;
// the literal model's is the scalar one.
TUnit UnitOf(blur_bench::TMethod Method) {
  using tent_blur_detail::TBlurArithmetic;
  const TBlurArithmetic arithmetic =
      Method ? tent_blur_detail::BlurPathArithmetic(*Method) : TBlurArithmetic{1, false};
  for (TUnit unit : Units) {
    const TBlurArithmetic a = FactsOf(unit).Arithmetic;
    if (a.Lanes == arithmetic.Lanes && a.Fused == arithmetic.Fused) return unit;
  }
  return TUnit::ScalarDouble;
}

// The blur's own test of the processor and the system (which must keep the
// wide registers across task switches) for a path on the unit.
bool UnitAvailable(TUnit Unit) {
  for (tent_blur_detail::TBlurPath path : tent_blur_detail::BlurPaths())
    if (UnitOf(path) == Unit && tent_blur_detail::BlurPathAvailable(path)) return true;
  return Unit == TUnit::ScalarDouble;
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
