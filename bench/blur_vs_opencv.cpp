// Our blur paths beside OpenCV's sepFilter2D with the same 61-tap tent, border
// replication and one thread, in one process, round after round in turn, and
// each beside the time its arithmetic alone would take at the core's measured
// multiply-add peak. OpenCV's results are not the model's bytes: it is the
// figure to beat, not a reference.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "bench/blur_cases.h"
#include "bench/fma_peak.h"
#include "imaging/blur/model.h"
#include "imaging/tent_blur.h"

namespace {

using namespace blur_bench;

const char* const Usage =
    "Usage: blur_vs_opencv [--runs N] [--all] [WIDTHxHEIGHT ...]\n"
    "Blurs random pictures (default 1920x1080 and 3840x2160) at radius 30 on each\n"
    "vector path of ours and with OpenCV's sepFilter2D (the same kernel, border\n"
    "replication, one thread; 8U->8U and 8U->32F->8U), all in turn, and prints the\n"
    "best of N rounds (default 5), our time over OpenCV's, and each time over the\n"
    "time of its multiply-adds at this core's measured peak.\n"
    "  --all   also the scalar path and the literal model (minutes at 3840x2160)\n";

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

tent_blur_detail::TKernel SaverKernel() {
  return tent_blur_detail::MakeKernel(tent_blur_detail::ClampRadius(SaverRadius));
}

// Our kernel as OpenCV takes it: the same floats, from -K to K.
cv::Mat OpenCvKernel() {
  const tent_blur_detail::TKernel kernel = SaverKernel();
  const int K = kernel.KernelSize;
  cv::Mat taps(1, 2 * K + 1, CV_32F);
  for (int i = -K; i <= K; ++i) taps.at<float>(0, i + K) = kernel[i];
  return taps;
}

cv::Mat MatOf(TBitmap& Picture) {
  return cv::Mat(Picture.Height(), Picture.Width(), CV_8UC3, Picture.ScanLine(0), Picture.Stride());
}

struct TEntry {
  std::string Name;
  std::function<void()> Run;              // timed
  std::function<void()> Prepare = [] {};  // not timed
  bool OpenCv = false;
  fma_peak::TUnit Unit = fma_peak::TUnit::Avx2Fma;
  double Best = 1e300;
};

// The best of each unit's runs so far; measured in every round, beside the
// blurs, so that a busy moment does not lower the limit.
struct TPeaks {
  std::vector<std::pair<fma_peak::TUnit, double>> PerNs;
  void Measure(int Rounds) {
    if (PerNs.empty())
      for (auto unit : fma_peak::Units)
        if (fma_peak::UnitAvailable(unit)) PerNs.push_back({unit, 0});
    for (auto& [unit, peak] : PerNs)
      peak = std::max(peak, fma_peak::MultiplyAddsPerNs(unit, Rounds));
  }
  double Of(fma_peak::TUnit Unit) const {
    for (const auto& [unit, peak] : PerNs)
      if (unit == Unit) return peak;
    return 0;
  }
};

struct TOpenCvClock {
  double Cpu = 0, Wall = 0;
};

struct TSizeResult {
  TSize Size;
  std::vector<TEntry> Entries;
  double Differing = 0;  // bytes of OpenCV 8U->8U that are not the model's
  int Largest = 0;       // and by how much at most
};

TSizeResult MeasureSize(TSize Size, int Runs, bool All, TPeaks& Peaks, TOpenCvClock& Clock) {
  const TBitmap original = RandomPicture(Size);
  TBitmap ours = original, source = original;
  const cv::Mat src = MatOf(source), taps = OpenCvKernel();
  cv::Mat dst8(src.size(), CV_8UC3), dst32(src.size(), CV_32FC3);
  // Both write into images made beforehand: OpenCV's figures leave out an
  // allocation that ours keep (the working image).
  const auto filter8 = [&] {
    cv::sepFilter2D(src, dst8, -1, taps, taps, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  };
  const auto filter32 = [&] {
    cv::sepFilter2D(src, dst32, CV_32F, taps, taps, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    dst32.convertTo(dst8, CV_8U);
  };

  TSizeResult result{Size, {}};
  std::vector<TEntry>& entries = result.Entries;
  entries.push_back({"OpenCV 8U->8U", filter8, [] {}, true});
  entries.push_back({"OpenCV 8U->32F->8U", filter32, [] {}, true});
  for (TMethod method : AvailableMethods()) {
    if (!All && (method == Literal || method == tent_blur_detail::TBlurPath::Scalar)) continue;
    entries.push_back({MethodName(method), [&ours, method] { Blur(method, ours); },
                       [&ours, &original] { ours = original; }, false, fma_peak::UnitOf(method)});
  }

  for (int round = 0; round < Runs; ++round) {
    for (TEntry& entry : entries) {
      entry.Prepare();
      const double cpu = CpuSeconds(), start = WallSeconds();
      entry.Run();
      const double seconds = WallSeconds() - start;
      entry.Best = std::min(entry.Best, seconds);
      if (entry.OpenCv) Clock.Cpu += CpuSeconds() - cpu, Clock.Wall += seconds;
    }
    Peaks.Measure(1);
  }

  // How far OpenCV's bytes are from the model's (ours holds the last path's).
  filter8();
  for (int y = 0; y < Size.Height; ++y) {
    const std::uint8_t* a = ours.ScanLine(y);
    const std::uint8_t* b = dst8.ptr<std::uint8_t>(y);
    for (int x = 0; x < 3 * Size.Width; ++x) {
      const int d = std::abs(int(a[x]) - int(b[x]));
      result.Largest = std::max(result.Largest, d);
      result.Differing += d != 0;
    }
  }
  return result;
}

void PrintSize(const TSizeResult& Result, const TPeaks& Peaks) {
  const TSize size = Result.Size;
  const std::vector<TEntry>& entries = Result.Entries;
  const double pixels = double(size.Width) * size.Height;
  const double perPixel = fma_peak::MultiplyAddsPerPixel(SaverKernel().KernelSize);
  std::printf(
      "\n%dx%d; OpenCV 8U->8U differs from the model in %.0f of %.0f bytes, by at most %d\n",
      size.Width, size.Height, Result.Differing, 3 * pixels, Result.Largest);
  std::printf("  %-20s %10s %9s %9s %10s %8s\n", "", "best", "/ cv 8U", "/ cv 32F", "limit",
              "x limit");
  for (const TEntry& entry : entries) {
    std::printf("  %-20s %7.1f ms", entry.Name.c_str(), entry.Best * 1e3);
    if (entry.OpenCv)
      std::printf(" %9s %9s", "", "");
    else
      std::printf(" %9.2f %9.2f", entry.Best / entries[0].Best, entry.Best / entries[1].Best);
    const double peak = Peaks.Of(entry.Unit);
    if (peak > 0) {
      const double limit = pixels * perPixel / peak / 1e9;
      std::printf(" %7.1f ms %7.1fx", limit * 1e3, entry.Best / limit);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  bool all = false;
  std::vector<TSize> sizes;
  for (int i = 1; i < argc; ++i) {
    TSize size{};
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(Usage, stdout);
      return 0;
    } else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      runs = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--all")) {
      all = true;
    } else if (ParseSize(argv[i], size)) {
      sizes.push_back(size);
    } else {
      std::fprintf(stderr, "blur_vs_opencv: unknown argument \"%s\"\n%s", argv[i], Usage);
      return 2;
    }
  }
  if (sizes.empty()) sizes = {{1920, 1080}, {3840, 2160}};

  // 0 runs every OpenCV function on the calling thread (sepFilter2D of
  // OpenCV 4.6 keeps to it with any setting); the CPU time printed at the end
  // checks it. Neither IPP nor OpenCL may take the work elsewhere.
  cv::setNumThreads(0);
  cv::ipp::setUseIPP(false);
  cv::ocl::setUseOpenCL(false);

  std::printf("%s, one thread, radius %g, best of %d rounds, every method in turn\n",
              blur_bench::ProcessorName().c_str(), double(SaverRadius), runs);
  std::printf("OpenCV %s sepFilter2D, BORDER_REPLICATE, setNumThreads(0), IPP %s, OpenCL %s\n",
              CV_VERSION, cv::ipp::useIPP() ? "on" : "off", cv::ocl::useOpenCL() ? "on" : "off");
  std::fflush(stdout);

  TPeaks peaks;
  peaks.Measure(5);
  TOpenCvClock clock;
  std::vector<TSizeResult> results;
  for (const TSize& size : sizes) {
    std::fprintf(stderr, "blur_vs_opencv: %dx%d, %d rounds\n", size.Width, size.Height, runs);
    results.push_back(MeasureSize(size, runs, all, peaks, clock));
  }

  std::printf("peak lane multiply-adds per ns of this core, the best of all rounds:\n");
  for (const auto& [unit, peak] : peaks.PerNs)
    std::printf("  %-36s %5.1f\n", fma_peak::UnitName(unit).c_str(), peak);
  std::printf(
      "limit: %.0f multiply-adds a pixel at the peak of the path's arithmetic"
      " (OpenCV's: AVX2 FMA)\n",
      fma_peak::MultiplyAddsPerPixel(SaverKernel().KernelSize));
  for (const TSizeResult& result : results) PrintSize(result, peaks);
  std::printf(
      "\nOpenCV's CPU time over its wall time: %.2f (above 1 would mean threads of its own)\n",
      clock.Cpu / clock.Wall);
  return 0;
}
