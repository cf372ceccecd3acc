// The bytes behind a bitmap, in one of its pixel formats: what TBitmap
// builds on, with one implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

enum class TPixelFormat { pf16bit, pf24bit, pf32bit };

constexpr int BitsPerPixel(TPixelFormat Format) {
  switch (Format) {
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit: return 32;
  }
  return 24;
}

// The bytes behind a bitmap. The portable build keeps them on the heap; the
// Windows build keeps them in a DIB section so that GDI can draw into them.
class TPixelStore {
 public:
  virtual ~TPixelStore() = default;
  virtual std::uint8_t* Bits() = 0;
};

// Makes a store of Height rows of Stride bytes. Where Room is larger than
// that, the store's memory has Room bytes where it can be had, the rest left
// untouched, and when the store goes it leaves them to the next TFreshBlock
// (KeepSpareBlock) with the pages of its rows in. Implemented once per platform.
std::unique_ptr<TPixelStore> MakePixelStore(int Width, int Height, TPixelFormat Format,
                                            std::size_t Stride, std::size_t Room = 0);
