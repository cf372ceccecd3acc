// The steps of BlurBitmap, open to the tests and the benchmarks. Every result
// is the one of the numeric model the blur is defined by: each product exact,
// each sum rounded to a 64-bit significand and then stored as a float.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/tent_blur.h"

namespace tent_blur_detail {

constexpr int MaxKernelSize = 100;

struct TKernel {
  std::uint8_t KernelSize = 0;  // half-width K: taps run from -K to K
  std::array<float, 2 * MaxKernelSize + 1> Kernel{};  // index i + 100
  float operator[](int i) const { return Kernel[std::size_t(i + MaxKernelSize)]; }
  float& operator[](int i) { return Kernel[std::size_t(i + MaxKernelSize)]; }
};

// NaN raises EInvalidOp; not above 0 becomes 1; above 99 becomes 99.
float ClampRadius(float Radius);

// The normalised tent for a clamped radius.
TKernel MakeKernel(float Radius);

// round_float(round_64bit(Acc + Product)), where Product is exact in a double.
float ModelAdd(float Acc, double Product);

// Throws EOutOfMemory when the rows cannot be had.
TFloatImage AllocateFloatImage(int Width, int Height);

void RowPass(const TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work);
void ColumnPass(const TFloatImage& Work, const TKernel& Kernel, TBitmap& Picture);

}  // namespace tent_blur_detail
