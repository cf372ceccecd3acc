#include "platform/bitmap_win.h"

#include "platform/exceptions.h"

namespace {

TDibPixelStore* DibStore(TBitmap& Bitmap) {
  // Every store on Windows comes from MakePixelStore, which makes DIB sections.
  return static_cast<TDibPixelStore*>(Bitmap.Store());
}

}  // namespace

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

TPixelFormat DevicePixelFormat() {
  // A memory DC made for the screen reports the display's depth without
  // borrowing the DC of any window.
  gdi::unique_hdc dc(CreateCompatibleDC(nullptr));
  if (!dc) throw EOutOfResources("Out of system resources: no device context could be made");
  switch (GetDeviceCaps(dc.Get(), BITSPIXEL)) {
    case 16: return TPixelFormat::pf16bit;
    // An X server at depth 24 keeps 32-bit pixels, and other depths (8, 15)
    // are best left for GDI to convert into the widest format we have.
    default: return TPixelFormat::pf32bit;
  }
}

HDC CanvasHandle(TBitmap& Bitmap) {
  TDibPixelStore* store = DibStore(Bitmap);
  return store ? store->Canvas() : nullptr;
}

HBITMAP BitmapHandle(TBitmap& Bitmap) {
  TDibPixelStore* store = DibStore(Bitmap);
  return store ? store->Handle() : nullptr;
}
