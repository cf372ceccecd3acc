// The pixel store of every bitmap on Windows: a DIB section, and a memory DC
// compatible with the screen with that section selected as its canvas.
#pragma once

#include <windows.h>

#include "platform/gdi_handles_win.h"
#include "platform/pixel_store.h"

// The pixel store of every bitmap on Windows. The DIB section is top-down and
// of the bitmap's own format, so ScanLine and the portable conversion read
// the very bytes GDI draws into.
class TDibPixelStore final : public TPixelStore {
 public:
  // Stride: the bytes of a row, as TBitmap computes them (GDI pads DIB rows
  // to four bytes in the same way). Room: see MakePixelStore; the section
  // then has rows beyond Height that the bitmap never shows.
  TDibPixelStore(int Width, int Height, TPixelFormat Format, std::size_t Stride,
                 std::size_t Room = 0);
  TDibPixelStore(const TDibPixelStore&) = delete;
  TDibPixelStore& operator=(const TDibPixelStore&) = delete;
  ~TDibPixelStore() override;
  std::uint8_t* Bits() override;

  HBITMAP Handle() const { return Bitmap_.Get(); }
  // Made on first use; raises EOutOfResources when the system has no DC left.
  HDC Canvas();

 private:
  std::uint8_t* Bits_ = nullptr;
  std::size_t Size_ = 0, Room_ = 0;  // the rows' bytes; all of the section's, where it has room
  gdi::unique_hbitmap Bitmap_;
  // Declared after the bitmap so that they go first: the DIB section is put
  // back out of the DC, the DC deleted, and only then the section itself.
  gdi::unique_hdc CanvasDc_;
  gdi::unique_select Selection_;
};

// The header GDI needs for a bitmap's own rows: top-down, so that row 0 is the
// top row as ScanLine counts, and 5-6-5 at 16 bits per pixel, for which
// BITMAPINFO has no room: it holds one colour entry, bit fields need three.
struct TDibHeader {
  BITMAPINFOHEADER Header;
  DWORD Masks[3];

  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

TDibHeader DibHeader(int Width, int Height, TPixelFormat Format);
