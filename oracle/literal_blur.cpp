#include "oracle/literal_blur.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

static_assert(LDBL_MANT_DIG == 64, "the oracle needs the x87 80-bit long double");

namespace literal_blur {

using tent_blur_detail::TKernel;

namespace {

int Clamp(int i, int Size) { return i < 0 ? 0 : (i >= Size ? Size - 1 : i); }

}  // namespace

TKernel MakeKernel(float Radius) {
  TKernel k;
  Radius = float((long double)Radius + 1.0L);
  k.KernelSize = std::uint8_t(std::trunc(Radius));
  if (Radius - std::trunc(Radius) == 0) --k.KernelSize;
  const int K = k.KernelSize;
  float Sum = 0;
  for (int i = -K; i <= K; ++i) {
    k[i] = float((long double)Radius - std::abs(i));
    Sum = Step(Sum, k[i], 1);
  }
  for (int i = -K; i <= K; ++i) k[i] = float((long double)k[i] / (long double)Sum);
  return k;
}

void RowPass(const TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work) {
  const int W = Picture.Width(), H = Picture.Height(), K = Kernel.KernelSize;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      float acc[3] = {0, 0, 0};
      for (int i = -K; i <= K; ++i)
        for (int c = 0; c < 3; ++c)
          acc[c] = Step(acc[c], Picture.ScanLine(y)[3 * Clamp(x + i, W) + c], Kernel[i]);
      Work[std::size_t(y)][std::size_t(x)] = {acc[0], acc[1], acc[2]};
    }
}

void ColumnPass(const TFloatImage& Work, const TKernel& Kernel, TBitmap& Picture) {
  const int W = Picture.Width(), H = Picture.Height(), K = Kernel.KernelSize;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      float acc[3] = {0, 0, 0};
      for (int i = -K; i <= K; ++i) {
        const TFloatPixel& p = Work[std::size_t(Clamp(y + i, H))][std::size_t(x)];
        const float channel[3] = {p.Blue, p.Green, p.Red};
        for (int c = 0; c < 3; ++c) acc[c] = Step(acc[c], channel[c], Kernel[i]);
      }
      for (int c = 0; c < 3; ++c) Picture.ScanLine(y)[3 * x + c] = std::uint8_t(std::lrint(acc[c]));
    }
}

void BlurBitmap(TBitmap& Bitmap, float Radius) {
  Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  const TKernel Kernel = MakeKernel(tent_blur_detail::ClampRadius(Radius));
  TFloatImage Work(std::size_t(Bitmap.Width()), std::size_t(Bitmap.Height()));
  literal_blur::RowPass(Bitmap, Kernel, Work);
  literal_blur::ColumnPass(Work, Kernel, Bitmap);
}

}  // namespace literal_blur
