// Google Benchmark of the blur at the saver's radius on random pictures: the
// literal model and each path, with megapixels per second and the speed-up
// over the literal model as counters, and a summary table at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <utility>

#include "bench/blur_cases.h"

namespace {

using namespace blur_bench;

// Seconds per blur, by size and method, as measured by the runs so far.
std::map<std::pair<int, int>, std::map<TMethod, double>> Measured;

void BM_Blur(benchmark::State& State, TMethod Method, TSize Size) {
  const TBitmap original = RandomPicture(Size);
  double seconds = 0;
  TBitmap picture;
  for (auto _ : State) {
    // The copy, and the release of the last run's picture, are the
    // benchmark's own work, not the blur's.
    State.PauseTiming();
    picture = original;
    State.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    Blur(Method, picture);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(picture.ScanLine(0));
  }
  seconds /= double(State.iterations());
  auto& bySize = Measured[{Size.Width, Size.Height}];
  bySize[Method] = seconds;
  State.counters["ms"] = seconds * 1e3;
  State.counters["MP/s"] = double(Size.Width) * double(Size.Height) / 1e6 / seconds;
  if (bySize.count(Literal)) State.counters["speedup"] = bySize[Literal] / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  for (TSize size : {TSize{1920, 1080}, TSize{3840, 2160}})
    for (TMethod method : AvailableMethods()) {
      const std::string name = std::string("Blur/") + MethodName(method) + "/" +
                               std::to_string(size.Width) + "x" + std::to_string(size.Height);
      auto* b = benchmark::RegisterBenchmark(name.c_str(), BM_Blur, method, size);
      b->Unit(benchmark::kMillisecond)->UseRealTime();
      if (method == Literal) b->Iterations(1);
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nRadius %g, one thread:\n", double(SaverRadius));
  for (const auto& [size, methods] : Measured) {
    const auto literal = methods.find(Literal);
    for (const auto& [method, seconds] : methods)
      std::printf("%4dx%-4d %-8s %s\n", size.first, size.second, MethodName(method),
                  Figures({size.first, size.second}, seconds,
                          literal != methods.end() ? literal->second : 0)
                      .c_str());
  }
  return 0;
}
