#include "platform/bitmap.h"
#include "platform/bitmap_win.h"
#include "platform/exceptions.h"

TDibPixelStore::TDibPixelStore(int Width, int Height, TPixelFormat Format) {
  const TDibHeader dib = DibHeader(Width, Height, Format);
  void* bits = nullptr;
  Bitmap_ =
      gdi::unique_hbitmap(CreateDIBSection(nullptr, dib.Info(), DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!Bitmap_ || !bits)
    throw EOutOfResources("Out of system resources: no bitmap of " + std::to_string(Width) + " x " +
                          std::to_string(Height) + " pixels could be made");
  Bits_ = static_cast<std::uint8_t*>(bits);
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
                                            std::size_t /*Stride*/) {
  return std::make_unique<TDibPixelStore>(Width, Height, Format);
}
