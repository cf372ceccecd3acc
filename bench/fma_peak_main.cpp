// Prints this core's multiply-add throughput on each instruction set the blur
// paths use. A plain program, so that the 32-bit Windows build (8 vector
// registers) can be measured under Wine too.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/fma_peak.h"

namespace {

const char* const Usage =
    "Usage: fma_peak [--runs N]\n"
    "Measures the peak multiply-adds per nanosecond of one core for the arithmetic\n"
    "of each blur path: scalar, SSE2, AVX, AVX2 FMA and AVX-512 FMA (best of N\n"
    "runs, default 5), and the time the blur's arithmetic alone needs at that rate\n"
    "at radius 30.\n";

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(Usage, stdout);
      return 0;
    } else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      runs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "fma_peak: unknown argument \"%s\"\n%s", argv[i], Usage);
      return 2;
    }
  }
  const double perPixel = fma_peak::MultiplyAddsPerPixel(30);
  std::printf("%s, one thread, %s build\n", blur_bench::ProcessorName().c_str(),
              sizeof(void*) == 8 ? "64-bit" : "32-bit");
  std::printf("%-36s %14s %14s %14s\n", "arithmetic", "lane-MA/ns", "limit 1080p", "limit 2160p");
  for (fma_peak::TUnit unit : fma_peak::Units) {
    if (!fma_peak::UnitAvailable(unit)) continue;
    const double peak = fma_peak::MultiplyAddsPerNs(unit, runs);
    const double ms1080 = 1920.0 * 1080 * perPixel / peak / 1e6;
    const double ms2160 = 3840.0 * 2160 * perPixel / peak / 1e6;
    std::printf("%-36s %14.1f %11.1f ms %11.1f ms\n", fma_peak::UnitName(unit).c_str(), peak,
                ms1080, ms2160);
    std::fflush(stdout);
  }
  return 0;
}
