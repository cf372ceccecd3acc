// The blur's numeric model, step by step: the kernel, the addition of one
// product to an accumulator, the working image, and both passes taken
// literally on doubles with the border test at every tap. Every path gives
// these results: each product exact, each sum rounded to a 64-bit significand
// and then stored as a float.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/bitmap.h"
#include "platform/fresh_block.h"

// One working-image entry: the three channels in the picture's byte order.
struct TFloatPixel {
  float Blue, Green, Red;
};

// Height rows of Width entries, all in one block that is not cleared: the row
// pass writes every entry before anything reads it. Each row starts on a
// 64-byte boundary, so that the vector passes' loads of a row split no more
// cache lines than they must.
class TFloatImage {
 public:
  TFloatImage() = default;
  // Raises std::bad_alloc where the block cannot be had.
  TFloatImage(std::size_t Width, std::size_t Height);
  // The block's bytes for that size; 0 where they would not fit in memory's address range.
  static std::size_t BlockBytes(std::size_t Width, std::size_t Height);
  TFloatImage(const TFloatImage& Other);
  TFloatImage& operator=(const TFloatImage& Other);
  TFloatImage(TFloatImage&&) noexcept = default;
  TFloatImage& operator=(TFloatImage&&) noexcept = default;

  std::size_t size() const { return Height_; }  // rows
  std::span<TFloatPixel> operator[](std::size_t y) { return {Pixels() + y * Stride_, Width_}; }
  std::span<const TFloatPixel> operator[](std::size_t y) const {
    return {Pixels() + y * Stride_, Width_};
  }

 private:
  TFloatPixel* Pixels() const { return static_cast<TFloatPixel*>(Block_.Data()); }

  TFreshBlock Block_;
  std::size_t Width_ = 0, Height_ = 0, Stride_ = 0;  // Stride_: entries from a row to the next
};

namespace tent_blur_detail {

constexpr int MaxKernelSize = 100;

struct TKernel {
  std::uint8_t KernelSize = 0;                        // half-width K: taps run from -K to K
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

// A sum of the column pass as a byte: rounded to a whole number, halves to
// even, and its low eight bits kept.
std::uint8_t ByteOfSum(float Sum);

// Throws EOutOfMemory when the rows cannot be had.
TFloatImage AllocateFloatImage(int Width, int Height);

// The passes as the model states them, one lane at a time.
void ScalarRowPass(const TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work);
void ScalarColumnPass(const TFloatImage& Work, const TKernel& Kernel, TBitmap& Picture);

}  // namespace tent_blur_detail
