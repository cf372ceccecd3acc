// TBitmap: a picture with Width, Height and a pixel format, rows top-down,
// each row padded to 4 bytes, as a Windows DIB section lays them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/pixel_store.h"

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int Width, int Height, TPixelFormat Format = TPixelFormat::pf24bit);
  TBitmap(const TBitmap& Other);
  TBitmap& operator=(const TBitmap& Other);
  // Takes Other's pixels over; Other is left empty (0 x 0, no pixels).
  TBitmap(TBitmap&& Other) noexcept;
  TBitmap& operator=(TBitmap&& Other) noexcept;
  ~TBitmap() = default;

  int Width() const { return Width_; }
  int Height() const { return Height_; }
  TPixelFormat PixelFormat() const { return Format_; }
  std::size_t Stride() const { return Stride_; }

  // A new size drops the picture: the new pixels are all white.
  void SetWidth(int Width);
  void SetHeight(int Height);
  void SetSize(int Width, int Height);

  // Converts the pixels the bitmap holds; the picture stays the same.
  void SetPixelFormat(TPixelFormat Format);

  // The next pixels the bitmap makes come with Bytes of memory in all, where
  // that is more than they take and can be had: once the bitmap lets go of
  // them (a new size, a conversion, its end), the next TFreshBlock takes that
  // memory over with their pages in (platform/fresh_block.h). Only a matter of
  // speed.
  void SetRoom(std::size_t Bytes) { Room_ = Bytes; }

  std::uint8_t* ScanLine(int Row);
  const std::uint8_t* ScanLine(int Row) const;

  // The platform's store, for the platform's own drawing code.
  TPixelStore* Store() { return Store_.get(); }

  // Bytes per row for a picture of this width and format; raises EOutOfMemory
  // where the size of the whole picture would not fit in memory's address range.
  static std::size_t StrideFor(int Width, int Height, TPixelFormat Format);

 private:
  // The new pixels are white, or where White is false, whatever the store
  // holds: for a caller that writes every byte itself.
  void Allocate(int Width, int Height, TPixelFormat Format, bool White = true);

  int Width_ = 0;
  int Height_ = 0;
  TPixelFormat Format_ = TPixelFormat::pf24bit;
  std::size_t Stride_ = 0;
  std::size_t Room_ = 0;  // for the next store only
  std::unique_ptr<TPixelStore> Store_;
};
