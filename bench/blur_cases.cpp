#include "bench/blur_cases.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <ranges>

#include "oracle/literal_blur.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace blur_bench {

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
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
#endif
  return "unknown processor";
}

std::vector<TMethod> AllMethods() {
  std::vector<TMethod> methods{Literal};
  for (tent_blur_detail::TBlurPath path : std::views::reverse(tent_blur_detail::BlurPaths()))
    methods.push_back(path);
  return methods;
}

const char* MethodName(TMethod Method) {
  return Method ? tent_blur_detail::BlurPathName(*Method) : "literal";
}

bool MethodAvailable(TMethod Method) {
  return !Method || tent_blur_detail::BlurPathAvailable(*Method);
}

bool ParseSize(const char* Text, TSize& Size) {
  char tail = 0;
  return std::sscanf(Text, "%dx%d%c", &Size.Width, &Size.Height, &tail) == 2 && Size.Width > 0 &&
         Size.Height > 0;
}

std::vector<TMethod> AvailableMethods() {
  std::vector<TMethod> methods;
  for (TMethod m : AllMethods())
    if (MethodAvailable(m)) methods.push_back(m);
  return methods;
}

TBitmap RandomPicture(TSize Size, TPixelFormat Format, unsigned Seed) {
  TBitmap picture(Size.Width, Size.Height, Format);
  const int bytes = Size.Width * (BitsPerPixel(Format) / 8);
  std::mt19937 rng(Seed);
  for (int y = 0; y < Size.Height; ++y)
    for (int x = 0; x < bytes; ++x) picture.ScanLine(y)[x] = std::uint8_t(rng());
  return picture;
}

void Darken(TBitmap& Picture) {
  const int bytes = Picture.Width() * (BitsPerPixel(Picture.PixelFormat()) / 8);
  for (int y = 0; y < Picture.Height(); ++y) {
    std::uint8_t* row = Picture.ScanLine(y);
    std::fill(row, row + (y < Picture.Height() / 3 ? bytes : bytes / 2), std::uint8_t(0));
  }
}

void Blur(TMethod Method, TBitmap& Picture, tent_blur_detail::TBlurTimes* Times) {
  if (Method)
    tent_blur_detail::BlurBitmap(Picture, SaverRadius, *Method, Times);
  else
    literal_blur::BlurBitmap(Picture, SaverRadius);
}

std::string Figures(TSize Size, double Seconds, double LiteralSeconds) {
  const double megapixels = double(Size.Width) * double(Size.Height) / 1e6;
  char text[96];
  std::snprintf(text, sizeof text, "%9.1f ms %8.1f MP/s", Seconds * 1e3, megapixels / Seconds);
  std::string figures = text;
  if (LiteralSeconds > 0) {
    std::snprintf(text, sizeof text, " %7.1fx", LiteralSeconds / Seconds);
    figures += text;
  }
  return figures;
}

}  // namespace blur_bench
