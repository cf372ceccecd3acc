// What the blur benchmarks run: a random picture and the blur on one path, at
// the saver's radius (SaverRadius).
#pragma once

#include <string>
#include <vector>

#include "imaging/tent_blur.h"
#include "platform/bitmap.h"

namespace blur_bench {

struct TSize {
  int Width, Height;
};

// The literal model first: the others are measured against it.
enum class TMethod { Literal, Scalar, Sse2, Avx, Avx2 };

const char* MethodName(TMethod Method);
bool MethodAvailable(TMethod Method);
std::vector<TMethod> AvailableMethods();

TBitmap RandomPicture(TSize Size, unsigned Seed = 1);
void Blur(TMethod Method, TBitmap& Picture);

// "12.3 ms, 168.6 MP/s, 27.6x"
std::string Figures(TSize Size, double Seconds, double LiteralSeconds);

}  // namespace blur_bench
