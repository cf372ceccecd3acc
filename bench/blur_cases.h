// What the blur benchmarks run: a random picture and the blur on one path, at
// the saver's radius (SaverRadius).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "imaging/blur/paths.h"
#include "imaging/blur/times.h"
#include "imaging/tent_blur.h"
#include "platform/bitmap.h"

namespace blur_bench {

struct TSize {
  int Width, Height;
};

// A way to blur: the literal model, or one of the blur's paths.
using TMethod = std::optional<tent_blur_detail::TBlurPath>;
constexpr TMethod Literal = std::nullopt;

// The literal model first, since the others are measured against it, then
// every path of BlurPaths from the slowest to the fastest.
std::vector<TMethod> AllMethods();

// The processor's own name, as CPUID gives it.
std::string ProcessorName();

const char* MethodName(TMethod Method);
bool MethodAvailable(TMethod Method);
std::vector<TMethod> AvailableMethods();

// "1920x1080" -> {1920, 1080}; false for anything else.
bool ParseSize(const char* Text, TSize& Size);

// Every pixel byte random, the fourth of a 32-bit pixel too.
TBitmap RandomPicture(TSize Size, TPixelFormat Format = TPixelFormat::pf24bit, unsigned Seed = 1);
// The left half and the top third black: two thirds of the picture, as on a
// dark desktop.
void Darken(TBitmap& Picture);
// The time of each part goes to Times where given, except for the literal
// model, which has no parts to time.
void Blur(TMethod Method, TBitmap& Picture, tent_blur_detail::TBlurTimes* Times = nullptr);

// "12.3 ms, 168.6 MP/s, 27.6x"
std::string Figures(TSize Size, double Seconds, double LiteralSeconds);

}  // namespace blur_bench
