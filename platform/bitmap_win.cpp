#include "platform/bitmap_win.h"

#include "platform/exceptions.h"
#include "platform/gdi_handles_win.h"
#include "platform/pixel_store_win.h"

namespace {

TDibPixelStore* DibStore(TBitmap& Bitmap) {
  // Every store on Windows comes from MakePixelStore, which makes DIB sections.
  return static_cast<TDibPixelStore*>(Bitmap.Store());
}

}  // namespace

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
