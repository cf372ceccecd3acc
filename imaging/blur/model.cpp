// The model's steps as it states them, and the two that the lane kernels hand
// back for their rare lanes.
#include "imaging/blur/model.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <numeric>
#include <string>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "imaging/blur/kernels/callbacks.h"
#include "imaging/tent_blur.h"
#include "platform/exceptions.h"

namespace {

constexpr std::size_t RowAlignment = 64;  // a cache line

// Entries from a row to the next.
std::size_t StrideFor(std::size_t Width) {
  constexpr std::size_t perLine = RowAlignment / std::gcd(RowAlignment, sizeof(TFloatPixel));
  return (Width + perLine - 1) / perLine * perLine;
}

}  // namespace

std::size_t TFloatImage::BlockBytes(std::size_t Width, std::size_t Height) {
  const std::size_t stride = StrideFor(Width);
  if (Height && stride > std::size_t(PTRDIFF_MAX) / sizeof(TFloatPixel) / Height) return 0;
  return stride * Height * sizeof(TFloatPixel);
}

TFloatImage::TFloatImage(std::size_t Width, std::size_t Height)
    : Width_(Width), Height_(Height), Stride_(StrideFor(Width)) {
  const std::size_t bytes = BlockBytes(Width, Height);
  if (!bytes && Width && Height) throw std::bad_alloc();
  Block_ = TFreshBlock(bytes, RowAlignment);
}

TFloatImage::TFloatImage(const TFloatImage& Other) : TFloatImage(Other.Width_, Other.Height_) {
  std::memcpy(Pixels(), Other.Pixels(), Stride_ * Height_ * sizeof(TFloatPixel));
}

TFloatImage& TFloatImage::operator=(const TFloatImage& Other) {
  if (this != &Other) *this = TFloatImage(Other);
  return *this;
}

std::size_t BlurWorkingBytes(int Width, int Height) {
  return Width > 0 && Height > 0 ? TFloatImage::BlockBytes(std::size_t(Width), std::size_t(Height))
                                 : 0;
}

namespace tent_blur_detail {

// A double holds every product of the model exactly, so the sum rounded once
// to a double, then to a float, is the model's result, except when that double
// lies exactly halfway between two floats: only then can the lost rest of the
// sum push the 64-bit rounding off the midpoint. TwoSum recovers that rest.
float ModelAdd(float Acc, double Product) {
  const double sum = double(Acc) + Product;
  const auto bits = std::bit_cast<std::uint64_t>(sum);
  constexpr std::uint64_t belowFloat = (std::uint64_t(1) << 29) - 1;  // mantissa bits a float lacks
  constexpr std::uint64_t halfway = std::uint64_t(1) << 28;
  if ((bits & belowFloat) != halfway) return float(sum);

  const double back = sum - double(Acc);
  const double rest = (double(Acc) - (sum - back)) + (Product - back);
  const double binade = std::fabs(std::bit_cast<double>(bits & 0xFFF0000000000000u));
  // A rest of up to half a 64-bit unit rounds back onto the midpoint, where
  // the float rounding goes to even; anything more leaves it on its own side.
  if (std::fabs(rest) <= std::ldexp(binade, -64)) return float(sum);
  return float(sum + std::copysign(std::ldexp(binade, -52), rest));
}

std::uint8_t ByteOfSum(float Sum) {
#if defined(__SSE__)
  // The conversion rounds as the environment does (to nearest, halves to
  // even), as nearbyint does, in one instruction: MinGW's nearbyintf sets
  // and restores the x87 control word and clears its exceptions, too slow
  // for every lane that the column kernels hand back.
  return std::uint8_t(_mm_cvtss_si32(_mm_set_ss(Sum)));
#else
  return std::uint8_t(int(std::nearbyint(Sum)));
#endif
}

float ClampRadius(float Radius) {
  // The comparison below is where an FPU with invalid-operation traps stops.
  if (std::isnan(Radius)) throw EInvalidOp();
  if (!(Radius > 0)) return 1;
  if (Radius > 99) return 99;
  return Radius;
}

TKernel MakeKernel(float Radius) {
  TKernel k;
  Radius = ModelAdd(Radius, 1.0);
  k.KernelSize = std::uint8_t(std::trunc(Radius));
  if (Radius == std::trunc(Radius)) --k.KernelSize;
  const int K = k.KernelSize;
  // Radius - |i| and each quotient below are exact or singly rounded in a
  // double (both operands are floats of nearby size), so one cast suffices.
  float Sum = 0;
  for (int i = -K; i <= K; ++i) {
    k[i] = float(double(Radius) - std::abs(i));
    Sum = ModelAdd(Sum, k[i]);
  }
  for (int i = -K; i <= K; ++i) k[i] = float(double(k[i]) / double(Sum));
  return k;
}

TFloatImage AllocateFloatImage(int Width, int Height) {
  const auto fail = [&] {
    return EOutOfMemory("Out of memory: no room for the blur's working image of " +
                        std::to_string(Width) + " x " + std::to_string(Height) + " pixels");
  };
  const std::uint64_t bytes = std::uint64_t(Width) * std::uint64_t(Height) * sizeof(TFloatPixel);
  if (bytes > std::uint64_t(PTRDIFF_MAX)) throw fail();
  try {
    return TFloatImage(std::size_t(Width), std::size_t(Height));
  } catch (const std::bad_alloc&) {
    throw fail();
  }
}

namespace {

int ClampIndex(int i, int Size) { return i < 0 ? 0 : (i >= Size ? Size - 1 : i); }

}  // namespace

void ScalarRowPass(const TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work) {
  const int W = Picture.Width(), H = Picture.Height(), K = Kernel.KernelSize;
  for (int y = 0; y < H; ++y) {
    const std::uint8_t* row = Picture.ScanLine(y);
    for (int x = 0; x < W; ++x) {
      float b = 0, g = 0, r = 0;
      for (int i = -K; i <= K; ++i) {
        const std::uint8_t* p = row + 3 * ClampIndex(x + i, W);
        const double w = Kernel[i];
        b = ModelAdd(b, p[0] * w);
        g = ModelAdd(g, p[1] * w);
        r = ModelAdd(r, p[2] * w);
      }
      Work[std::size_t(y)][std::size_t(x)] = {b, g, r};
    }
  }
}

void ScalarColumnPass(const TFloatImage& Work, const TKernel& Kernel, TBitmap& Picture) {
  const int W = Picture.Width(), H = Picture.Height(), K = Kernel.KernelSize;
  for (int y = 0; y < H; ++y) {
    std::uint8_t* row = Picture.ScanLine(y);
    for (int x = 0; x < W; ++x) {
      float b = 0, g = 0, r = 0;
      for (int i = -K; i <= K; ++i) {
        const TFloatPixel& p = Work[std::size_t(ClampIndex(y + i, H))][std::size_t(x)];
        const double w = Kernel[i];
        b = ModelAdd(b, p.Blue * w);
        g = ModelAdd(g, p.Green * w);
        r = ModelAdd(r, p.Red * w);
      }
      // Sums of weights near one keep results in 0..255; only the low byte is kept.
      row[3 * x + 0] = ByteOfSum(b);
      row[3 * x + 1] = ByteOfSum(g);
      row[3 * x + 2] = ByteOfSum(r);
    }
  }
}

}  // namespace tent_blur_detail

// What the lane kernels hand back to the model: the rare lanes they cannot
// finish on their own.
namespace tent_blur_lanes {

void RedoStep(double* Acc, const double* X, double Weight, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i)
    Acc[i] = tent_blur_detail::ModelAdd(float(Acc[i]), X[i] * Weight);
}

std::uint8_t ModelColumnByte(const float* const* Rows, const double* Weights, int Taps,
                             std::size_t Lane) {
  float acc = 0;
  for (int t = 0; t < Taps; ++t)
    acc = tent_blur_detail::ModelAdd(acc, double(Rows[t][Lane]) * Weights[t]);
  return tent_blur_detail::ByteOfSum(acc);
}

}  // namespace tent_blur_lanes
