// What the blur benchmarks run: a random picture and the blur on one path, at
// the saver's radius (SaverRadius).
#pragma once

#include <string>
#include <vector>

#include "imaging/blur/times.h"
#include "imaging/tent_blur.h"
#include "platform/bitmap.h"

namespace blur_bench {

struct TSize {
  int Width, Height;
};

// The literal model first: the others are measured against it.
enum class TMethod { Literal, Scalar, Sse2, Avx, Avx2, Avx512 };
constexpr TMethod AllMethods[] = {TMethod::Literal, TMethod::Scalar, TMethod::Sse2,
                                  TMethod::Avx,     TMethod::Avx2,   TMethod::Avx512};

// The processor's own name, as CPUID gives it.
std::string ProcessorName();

const char* MethodName(TMethod Method);
bool MethodAvailable(TMethod Method);
std::vector<TMethod> AvailableMethods();

// "1920x1080" -> {1920, 1080}; false for anything else.
bool ParseSize(const char* Text, TSize& Size);

// Every pixel byte random, the fourth of a 32-bit pixel too.
TBitmap RandomPicture(TSize Size, TPixelFormat Format = TPixelFormat::pf24bit, unsigned Seed = 1);
// The time of each part goes to Times where given, except for the literal
// model, which has no parts to time.
void Blur(TMethod Method, TBitmap& Picture, tent_blur_detail::TBlurTimes* Times = nullptr);

// "12.3 ms, 168.6 MP/s, 27.6x"
std::string Figures(TSize Size, double Seconds, double LiteralSeconds);

}  // namespace blur_bench
