#include "platform/bitmap.h"

#include <cstring>
#include <limits>

#include "platform/exceptions.h"

std::size_t TBitmap::StrideFor(int Width, int Height, TPixelFormat Format) {
  if (Width < 0 || Height < 0) throw Exception("Invalid bitmap size");
  // Computed in 64 bits so that a 32-bit build sees an overflow instead of a
  // wrapped, far too small allocation.
  const std::uint64_t bits = std::uint64_t(Width) * std::uint64_t(BitsPerPixel(Format));
  const std::uint64_t stride = (bits + 31) / 32 * 4;
  if (Height > 0 && stride > std::numeric_limits<std::size_t>::max() / std::uint64_t(Height))
    throw EOutOfMemory("Out of memory: a bitmap of " + std::to_string(Width) + " x " +
                       std::to_string(Height) + " pixels does not fit in memory");
  return std::size_t(stride);
}

TBitmap::TBitmap(int Width, int Height, TPixelFormat Format) { Allocate(Width, Height, Format); }

TBitmap::TBitmap(const TBitmap& Other) {
  Allocate(Other.Width_, Other.Height_, Other.Format_);
  if (Store_)
    for (int y = 0; y < Height_; ++y) std::memcpy(ScanLine(y), Other.ScanLine(y), Stride_);
}

TBitmap& TBitmap::operator=(const TBitmap& Other) {
  if (this != &Other) {
    TBitmap copy(Other);
    *this = std::move(copy);
  }
  return *this;
}

void TBitmap::Allocate(int Width, int Height, TPixelFormat Format) {
  const std::size_t stride = StrideFor(Width, Height, Format);
  std::unique_ptr<TPixelStore> store;
  if (Width > 0 && Height > 0) {
    store = MakePixelStore(Width, Height, Format, stride);
    std::memset(store->Bits(), 0xFF, stride * std::size_t(Height));
  }
  Width_ = Width;
  Height_ = Height;
  Format_ = Format;
  Stride_ = stride;
  Store_ = std::move(store);
}

void TBitmap::SetWidth(int Width) {
  if (Width != Width_) Allocate(Width, Height_, Format_);
}

void TBitmap::SetHeight(int Height) {
  if (Height != Height_) Allocate(Width_, Height, Format_);
}

void TBitmap::SetSize(int Width, int Height) {
  if (Width != Width_ || Height != Height_) Allocate(Width, Height, Format_);
}

// A picture without pixels (a width or height of 0) has no rows to point at.
std::uint8_t* TBitmap::ScanLine(int Row) {
  return Store_ ? Store_->Bits() + std::size_t(Row) * Stride_ : nullptr;
}

const std::uint8_t* TBitmap::ScanLine(int Row) const {
  return Store_ ? Store_->Bits() + std::size_t(Row) * Stride_ : nullptr;
}

namespace {

struct TBgr {
  std::uint8_t b, g, r;
};

// 5 and 6 bit channels widen by repeating their top bits, so that full
// intensity stays full (31 -> 255) and narrowing back gives the same value.
TBgr Read(const std::uint8_t* p, TPixelFormat Format) {
  switch (Format) {
    case TPixelFormat::pf16bit: {
      const unsigned v = unsigned(p[0]) | unsigned(p[1]) << 8;
      const unsigned r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
      return {std::uint8_t(b << 3 | b >> 2), std::uint8_t(g << 2 | g >> 4),
              std::uint8_t(r << 3 | r >> 2)};
    }
    case TPixelFormat::pf24bit:
    case TPixelFormat::pf32bit: return {p[0], p[1], p[2]};
  }
  return {};
}

void Write(std::uint8_t* p, TPixelFormat Format, TBgr c) {
  switch (Format) {
    case TPixelFormat::pf16bit: {
      const unsigned v = unsigned(c.r >> 3) << 11 | unsigned(c.g >> 2) << 5 | unsigned(c.b >> 3);
      p[0] = std::uint8_t(v);
      p[1] = std::uint8_t(v >> 8);
      return;
    }
    case TPixelFormat::pf32bit: p[3] = 0; [[fallthrough]];
    case TPixelFormat::pf24bit:
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
      return;
  }
}

}  // namespace

void TBitmap::SetPixelFormat(TPixelFormat Format) {
  if (Format == Format_) return;
  TBitmap converted(Width_, Height_, Format);
  if (!Store_) {
    *this = std::move(converted);
    return;
  }
  const int from = BitsPerPixel(Format_) / 8, to = BitsPerPixel(Format) / 8;
  for (int y = 0; y < Height_; ++y) {
    const std::uint8_t* src = ScanLine(y);
    std::uint8_t* dst = converted.ScanLine(y);
    for (int x = 0; x < Width_; ++x) Write(dst + x * to, Format, Read(src + x * from, Format_));
  }
  *this = std::move(converted);
}
