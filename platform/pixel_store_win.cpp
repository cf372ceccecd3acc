#include "platform/pixel_store_win.h"

#include <climits>
#include <string>
#include <utility>

#include "platform/exceptions.h"
#include "platform/fresh_block.h"
#include "platform/page_faults_win.h"

TDibHeader DibHeader(int Width, int Height, TPixelFormat Format) {
  TDibHeader dib{};
  dib.Header.biSize = sizeof dib.Header;
  dib.Header.biWidth = Width;
  dib.Header.biHeight = -Height;
  dib.Header.biPlanes = 1;
  dib.Header.biBitCount = WORD(BitsPerPixel(Format));
  dib.Header.biCompression = BI_RGB;
  if (Format == TPixelFormat::pf16bit) {
    // Without bit fields a 16-bit DIB would be 5-5-5.
    dib.Header.biCompression = BI_BITFIELDS;
    dib.Masks[0] = 0xF800;
    dib.Masks[1] = 0x07E0;
    dib.Masks[2] = 0x001F;
  }
  return dib;
}

namespace {

// A DIB section of Rows rows, or none (nullptr) where the system has none to give.
gdi::unique_hbitmap MakeSection(int Width, int Rows, TPixelFormat Format, void*& Bits) {
  const TDibHeader dib = DibHeader(Width, Rows, Format);
  Bits = nullptr;
  gdi::unique_hbitmap section(
      CreateDIBSection(nullptr, dib.Info(), DIB_RGB_COLORS, &Bits, nullptr, 0));
  return section && Bits ? std::move(section) : gdi::unique_hbitmap();
}

}  // namespace

TDibPixelStore::TDibPixelStore(int Width, int Height, TPixelFormat Format, std::size_t Stride,
                               std::size_t Room)
    : Size_(Stride * std::size_t(Height)) {
  void* bits = nullptr;
  // The room is whole rows below the picture. GDI states a section's size in
  // a signed 32-bit number, so a room larger than that is not asked for; and
  // where the room cannot be had, the picture alone can still be.
  if (Room > Size_ && Stride > 0 && Room <= std::size_t(INT_MAX)) {
    const std::size_t rows = (Room + Stride - 1) / Stride;
    if (rows * Stride <= std::size_t(INT_MAX)) {
      Bitmap_ = MakeSection(Width, int(rows), Format, bits);
      if (Bitmap_) Room_ = rows * Stride;
    }
  }
  if (!Bitmap_) Bitmap_ = MakeSection(Width, Height, Format, bits);
  if (!Bitmap_)
    throw EOutOfResources("Out of system resources: no bitmap of " + std::to_string(Width) + " x " +
                          std::to_string(Height) + " pixels could be made");
  Bits_ = static_cast<std::uint8_t*>(bits);
  // A new bitmap's rows are written at once (filled, captured into or
  // converted); its fresh pages come cheaper a batch at a time. The room's
  // pages come in when it is taken over.
  FaultInPages(Bits_, Size_);
}

TDibPixelStore::~TDibPixelStore() {
  if (!Room_) return;
  // The canvas goes now, so that nothing of GDI's works on the memory once it
  // is lent; the section itself goes with the block that takes it.
  if (CanvasDc_) GdiFlush();
  Selection_ = {};
  CanvasDc_ = {};
  KeepSpareBlock({Bits_, Room_, Size_,
                  [](void* Section) { DeleteObject(static_cast<HBITMAP>(Section)); },
                  Bitmap_.Release()});
}

std::uint8_t* TDibPixelStore::Bits() {
  // GDI may still be working on a drawing into the section; the bytes are
  // only ours once it is done.
  if (CanvasDc_) GdiFlush();
  return Bits_;
}

HDC TDibPixelStore::Canvas() {
  if (CanvasDc_) return CanvasDc_.Get();
  gdi::unique_hdc dc(CreateCompatibleDC(nullptr));
  if (!dc) throw EOutOfResources("Out of system resources: no device context could be made");
  gdi::unique_select selection(dc.Get(), Bitmap_.Get());
  if (!selection)
    throw EOutOfResources("Out of system resources: the bitmap could not be selected");
  CanvasDc_ = std::move(dc);
  Selection_ = std::move(selection);
  return CanvasDc_.Get();
}

std::unique_ptr<TPixelStore> MakePixelStore(int Width, int Height, TPixelFormat Format,
                                            std::size_t Stride, std::size_t Room) {
  return std::make_unique<TDibPixelStore>(Width, Height, Format, Stride, Room);
}
