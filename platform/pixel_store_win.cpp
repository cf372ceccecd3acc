#include "platform/pixel_store_win.h"

#include <string>

#include "platform/exceptions.h"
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

TDibPixelStore::TDibPixelStore(int Width, int Height, TPixelFormat Format, std::size_t Stride) {
  const TDibHeader dib = DibHeader(Width, Height, Format);
  void* bits = nullptr;
  Bitmap_ =
      gdi::unique_hbitmap(CreateDIBSection(nullptr, dib.Info(), DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!Bitmap_ || !bits)
    throw EOutOfResources("Out of system resources: no bitmap of " + std::to_string(Width) + " x " +
                          std::to_string(Height) + " pixels could be made");
  Bits_ = static_cast<std::uint8_t*>(bits);
  // A new bitmap's rows are written at once (filled, captured into or
  // converted); its fresh pages come cheaper a batch at a time.
  FaultInPages(Bits_, Stride * std::size_t(Height));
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
                                            std::size_t Stride) {
  return std::make_unique<TDibPixelStore>(Width, Height, Format, Stride);
}
