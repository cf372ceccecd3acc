// Times the blur at the saver's radius on random pictures, for the literal
// model and each path this processor has, and prints milliseconds, megapixels
// per second and the speed-up over the literal model. A plain program, so
// that the Windows build can be timed under Wine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/blur_cases.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

using namespace blur_bench;

const char* const Usage =
    "Usage: blur_timing [--runs N] [WIDTHxHEIGHT ...]\n"
    "Blurs random pictures (default 1920x1080 and 3840x2160) at radius 30 with the\n"
    "literal model and each blur path, and prints the best time of N runs (default 3),\n"
    "megapixels per second and the speed-up over the literal model.\n";

std::string ProcessorName() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned regs[12];
  if (__get_cpuid_max(0x80000000, nullptr) >= 0x80000004) {
    for (unsigned i = 0; i < 3; ++i)
      __get_cpuid(0x80000002 + i, &regs[4 * i], &regs[4 * i + 1], &regs[4 * i + 2],
                  &regs[4 * i + 3]);
    char name[49] = {};
    std::memcpy(name, regs, 48);
    std::string s = name;
    s.erase(0, s.find_first_not_of(' '));
    return s;
  }
#endif
  return "unknown processor";
}

double SecondsOf(TMethod Method, const TBitmap& Original) {
  TBitmap picture = Original;
  const auto start = std::chrono::steady_clock::now();
  Blur(Method, picture);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool ParseSize(const char* Text, TSize& Size) {
  char tail = 0;
  return std::sscanf(Text, "%dx%d%c", &Size.Width, &Size.Height, &tail) == 2 && Size.Width > 0 &&
         Size.Height > 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::vector<TSize> sizes;
  for (int i = 1; i < argc; ++i) {
    TSize size{};
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(Usage, stdout);
      return 0;
    } else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      runs = std::atoi(argv[++i]);
    } else if (ParseSize(argv[i], size)) {
      sizes.push_back(size);
    } else {
      std::fprintf(stderr, "blur_timing: unknown argument \"%s\"\n%s", argv[i], Usage);
      return 2;
    }
  }
  if (sizes.empty()) sizes = {{1920, 1080}, {3840, 2160}};

  std::printf("%s, one thread, radius %g\n", ProcessorName().c_str(), double(SaverRadius));
  for (const TSize& size : sizes) {
    const TBitmap original = RandomPicture(size);
    // Round after round, every path in turn, so that a busy moment of the
    // machine does not fall on one path alone; the best run counts, for the
    // literal model too, or one slow run of it would flatter every speed-up.
    const std::vector<TMethod> methods = AvailableMethods();
    std::vector<double> best(methods.size(), 1e300);
    for (int round = 0; round < runs; ++round)
      for (std::size_t m = 0; m < methods.size(); ++m)
        best[m] = std::min(best[m], SecondsOf(methods[m], original));
    for (std::size_t m = 0; m < methods.size(); ++m)
      std::printf("%4dx%-4d %-8s %s\n", size.Width, size.Height, MethodName(methods[m]),
                  Figures(size, best[m], best[0]).c_str());
    std::fflush(stdout);
  }
  return 0;
}
