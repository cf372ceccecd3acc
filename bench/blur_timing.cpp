// Times the blur at the saver's radius on random pictures, for the literal
// model and each path this processor has, and prints milliseconds, megapixels
// per second, the speed-up over the literal model and where the time of each
// path goes, after what a fresh page of memory costs. A plain program, so that
// the Windows build can be timed under Wine.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "bench/blur_cases.h"
#include "imaging/blur/model.h"

namespace {

using namespace blur_bench;

std::string Usage() {
  std::string names;
  for (TMethod m : AllMethods()) names += std::string(names.empty() ? "" : ", ") + MethodName(m);
  return "Usage: blur_timing [--runs N] [--bits 16|24|32] [--dark] [--methods NAME,...]\n"
         "                   [WIDTHxHEIGHT ...]\n"
         "Blurs random pictures (default 1920x1080 and 3840x2160) at the saver's radius\n"
         "with the literal model and each blur path, and prints the best time of N runs\n"
         "(default 3), megapixels per second, the speed-up over the literal model, and\n"
         "the parts of that best run: conversion to 24 bits, allocation (kernel and\n"
         "working image, made and released), row pass and column pass.\n"
         "First it prints what fresh memory costs: the best of a few tries at making\n"
         "the working image of a 1920x1080 picture as the blur does and writing one\n"
         "byte in each 4 KiB page of it.\n"
         "--bits gives the pictures' bits per pixel (default 24); the saver hands the\n"
         "blur 32, so that the conversion takes its share of the time.\n"
         "--dark makes the left half and the top third of each picture black, as the\n"
         "background and panels of a dark desktop are.\n"
         "--methods takes some of: " +
         names + " (default: all\nthere are).\n";
}

struct TRun {
  double Seconds = 1e300;
  tent_blur_detail::TBlurTimes Parts;
};

TRun Run(TMethod Method, const TBitmap& Original) {
  TBitmap picture = Original;
  TRun run;
  const auto start = std::chrono::steady_clock::now();
  Blur(Method, picture, &run.Parts);
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

std::string Parts(TMethod Method, const tent_blur_detail::TBlurTimes& Parts) {
  if (Method == Literal) return "";
  char text[128];
  std::snprintf(text, sizeof text, "  conversion %.1f, allocation %.1f, rows %.1f, columns %.1f ms",
                Parts.Conversion * 1e3, Parts.Allocation * 1e3, Parts.RowPass * 1e3,
                Parts.ColumnPass * 1e3);
  return text;
}

bool SameName(const std::string& A, const std::string& B) {
  return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

// The methods named in a list such as "SSE2,AVX2", in their own order.
bool ParseMethods(const std::string& List, std::vector<TMethod>& Methods) {
  Methods.clear();
  for (TMethod m : AllMethods()) {
    const std::string name = MethodName(m);
    for (std::size_t at = 0; at <= List.size();) {
      const std::size_t end = std::min(List.find(',', at), List.size());
      if (SameName(List.substr(at, end - at), name)) Methods.push_back(m);
      at = end + 1;
    }
  }
  std::size_t names = 1;
  for (char c : List) names += c == ',';
  return !Methods.empty() && Methods.size() == names;
}

bool ParseBits(const char* Text, TPixelFormat& Format) {
  for (TPixelFormat f : {TPixelFormat::pf16bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit})
    if (std::to_string(BitsPerPixel(f)) == Text) {
      Format = f;
      return true;
    }
  return false;
}

// Where fresh pages are dear (a hypervisor, small pages), the working image
// costs more than its passes suggest; this shows what each page costs here.
// Each try's block goes back to the system before the next (see main), so
// that every try starts on pages the process has not touched.
void PrintFreshMemory() {
  constexpr int Width = 1920, Height = 1080, Tries = 5;
  constexpr std::size_t Page = 4096;
  double best = 1e300;
  std::size_t bytes = 0;
  for (int i = 0; i < Tries; ++i) {
    const auto start = std::chrono::steady_clock::now();
    TFloatImage work = tent_blur_detail::AllocateFloatImage(Width, Height);
    auto* first = reinterpret_cast<volatile unsigned char*>(work[0].data());
    auto* end = reinterpret_cast<volatile unsigned char*>(work[Height - 1].data() + Width);
    for (volatile unsigned char* p = first; p < end; p += Page) *p = 0;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, seconds);
    bytes = std::size_t(end - first);
  }
  const double pages = double((bytes + Page - 1) / Page);
  std::printf("fresh memory: %.1f MiB in %.2f ms, %.2f us per 4 KiB page\n",
              double(bytes) / (1 << 20), best * 1e3, best * 1e6 / pages);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // The saver blurs once, on memory fresh from the system, and so does every
  // run under Windows, whose heap gives large blocks back when they are freed.
  // glibc keeps them for the next run once one has been freed (its threshold
  // for mapping a block of its own rises), which would spare the native runs
  // their first touches of the working image. A fixed threshold keeps every
  // run's working image fresh.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  int runs = 3;
  TPixelFormat format = TPixelFormat::pf24bit;
  bool dark = false;
  std::vector<TSize> sizes;
  std::vector<TMethod> methods = AvailableMethods();
  for (int i = 1; i < argc; ++i) {
    TSize size{};
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(Usage().c_str(), stdout);
      return 0;
    } else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      runs = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--bits") && i + 1 < argc) {
      if (!ParseBits(argv[++i], format)) {
        std::fprintf(stderr, "blur_timing: --bits takes 16, 24 or 32, not \"%s\"\n%s", argv[i],
                     Usage().c_str());
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--dark")) {
      dark = true;
    } else if (!std::strcmp(argv[i], "--methods") && i + 1 < argc) {
      if (!ParseMethods(argv[++i], methods)) {
        std::fprintf(stderr, "blur_timing: unknown method in \"%s\"\n%s", argv[i], Usage().c_str());
        return 2;
      }
      for (TMethod m : methods)
        if (!MethodAvailable(m)) {
          std::fprintf(stderr, "blur_timing: %s is not available here\n", MethodName(m));
          return 2;
        }
    } else if (ParseSize(argv[i], size)) {
      sizes.push_back(size);
    } else {
      std::fprintf(stderr, "blur_timing: unknown argument \"%s\"\n%s", argv[i], Usage().c_str());
      return 2;
    }
  }
  if (sizes.empty()) sizes = {{1920, 1080}, {3840, 2160}};

  std::printf("%s, one thread, radius %g, %d-bit pictures%s\n", ProcessorName().c_str(),
              double(SaverRadius), BitsPerPixel(format), dark ? ", two thirds black" : "");
  PrintFreshMemory();
  for (const TSize& size : sizes) {
    TBitmap original = RandomPicture(size, format);
    if (dark) Darken(original);
    // Round after round, every path in turn, so that a busy moment of the
    // machine does not fall on one path alone; the best run counts, for the
    // literal model too, or one slow run of it would flatter every speed-up.
    std::vector<TRun> best(methods.size());
    for (int round = 0; round < runs; ++round)
      for (std::size_t m = 0; m < methods.size(); ++m) {
        const TRun run = Run(methods[m], original);
        if (run.Seconds < best[m].Seconds) best[m] = run;
      }
    const double literal = methods[0] == Literal ? best[0].Seconds : 0;
    for (std::size_t m = 0; m < methods.size(); ++m)
      std::printf("%4dx%-4d %-8s %s%s\n", size.Width, size.Height, MethodName(methods[m]),
                  Figures(size, best[m].Seconds, literal).c_str(),
                  Parts(methods[m], best[m].Parts).c_str());
    std::fflush(stdout);
  }
  return 0;
}
