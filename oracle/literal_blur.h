// The blur written straight from its numeric model with x87 long doubles:
// every sum rounded to a 64-bit significand, then stored as a float. Holds only
// where long double is the 80-bit type with 64-bit precision control, as on
// x86-64 Linux, which is why it serves as the tests' oracle and not the product.
#pragma once

#include "imaging/blur/model.h"

namespace literal_blur {

// Acc + X * W as the model takes it: the product exact and the sum rounded to
// a 64-bit significand in an x87 register, then stored as a float.
inline float Step(float Acc, long double X, long double W) {
  return float((long double)Acc + X * W);
}

tent_blur_detail::TKernel MakeKernel(float Radius);  // Radius already clamped
void RowPass(const TBitmap& Picture, const tent_blur_detail::TKernel& Kernel, TFloatImage& Work);
void ColumnPass(const TFloatImage& Work, const tent_blur_detail::TKernel& Kernel, TBitmap& Picture);
void BlurBitmap(TBitmap& Bitmap, float Radius);

}  // namespace literal_blur
