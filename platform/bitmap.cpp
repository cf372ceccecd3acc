#include "platform/bitmap.h"

#include <cstring>
#include <limits>
#include <utility>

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

TBitmap::TBitmap(TBitmap&& Other) noexcept
    : Width_(std::exchange(Other.Width_, 0)),
      Height_(std::exchange(Other.Height_, 0)),
      Format_(Other.Format_),
      Stride_(std::exchange(Other.Stride_, 0)),
      Store_(std::move(Other.Store_)) {}

TBitmap& TBitmap::operator=(TBitmap&& Other) noexcept {
  if (this != &Other) {
    Width_ = std::exchange(Other.Width_, 0);
    Height_ = std::exchange(Other.Height_, 0);
    Format_ = Other.Format_;
    Stride_ = std::exchange(Other.Stride_, 0);
    Store_ = std::move(Other.Store_);
  }
  return *this;
}

void TBitmap::Allocate(int Width, int Height, TPixelFormat Format, bool White) {
  const std::size_t stride = StrideFor(Width, Height, Format);
  std::unique_ptr<TPixelStore> store;
  if (Width > 0 && Height > 0) {
    store = MakePixelStore(Width, Height, Format, stride, std::exchange(Room_, 0));
    if (White) std::memset(store->Bits(), 0xFF, stride * std::size_t(Height));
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

template <TPixelFormat Format>
constexpr std::size_t BytesPerPixel = std::size_t(BitsPerPixel(Format)) / 8;

// 5 and 6 bit channels widen by repeating their top bits, so that full
// intensity stays full (31 -> 255) and narrowing back gives the same value.
template <TPixelFormat Format>
TBgr Read(const std::uint8_t* p) {
  if constexpr (Format == TPixelFormat::pf16bit) {
    const unsigned v = unsigned(p[0]) | unsigned(p[1]) << 8;
    const unsigned r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
    return {std::uint8_t(b << 3 | b >> 2), std::uint8_t(g << 2 | g >> 4),
            std::uint8_t(r << 3 | r >> 2)};
  } else {
    return {p[0], p[1], p[2]};
  }
}

template <TPixelFormat Format>
void Write(std::uint8_t* p, TBgr c) {
  if constexpr (Format == TPixelFormat::pf16bit) {
    const unsigned v = unsigned(c.r >> 3) << 11 | unsigned(c.g >> 2) << 5 | unsigned(c.b >> 3);
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
  } else {
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    if constexpr (Format == TPixelFormat::pf32bit) p[3] = 0;
  }
}

// One loop per pair of formats, so that the format of each pixel is not
// looked up again and the compiler sees a plain run of bytes.
template <TPixelFormat From, TPixelFormat To>
void ConvertRow(const std::uint8_t* Source, std::uint8_t* Target, int Width) {
  for (int x = 0; x < Width; ++x)
    Write<To>(Target + std::size_t(x) * BytesPerPixel<To>,
              Read<From>(Source + std::size_t(x) * BytesPerPixel<From>));
}

using TConvertRow = void (*)(const std::uint8_t*, std::uint8_t*, int);

template <TPixelFormat From>
TConvertRow RowConverterTo(TPixelFormat To) {
  switch (To) {
    case TPixelFormat::pf16bit: return ConvertRow<From, TPixelFormat::pf16bit>;
    case TPixelFormat::pf24bit: return ConvertRow<From, TPixelFormat::pf24bit>;
    case TPixelFormat::pf32bit: return ConvertRow<From, TPixelFormat::pf32bit>;
  }
  return nullptr;
}

TConvertRow RowConverter(TPixelFormat From, TPixelFormat To) {
  switch (From) {
    case TPixelFormat::pf16bit: return RowConverterTo<TPixelFormat::pf16bit>(To);
    case TPixelFormat::pf24bit: return RowConverterTo<TPixelFormat::pf24bit>(To);
    case TPixelFormat::pf32bit: return RowConverterTo<TPixelFormat::pf32bit>(To);
  }
  return nullptr;
}

}  // namespace

void TBitmap::SetPixelFormat(TPixelFormat Format) {
  if (Format == Format_) return;
  TBitmap converted;
  // Every byte of the new rows is written below, so they are not made white
  // first: under Wine each fresh page of a DIB section costs a fault, and a
  // second pass over the picture costs as much again in memory traffic.
  converted.Allocate(Width_, Height_, Format, false);
  if (Store_) {
    const TConvertRow convert = RowConverter(Format_, Format);
    const std::size_t used = std::size_t(Width_) * std::size_t(BitsPerPixel(Format) / 8);
    const std::uint8_t* source = Store_->Bits();
    std::uint8_t* target = converted.Store_->Bits();
    for (int y = 0; y < Height_; ++y, source += Stride_, target += converted.Stride_) {
      convert(source, target, Width_);
      // A row's padding stays white, as in a bitmap made at this format.
      std::memset(target + used, 0xFF, converted.Stride_ - used);
    }
  }
  *this = std::move(converted);
}
