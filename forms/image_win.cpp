#include "forms/image_win.h"

#include <algorithm>

#include "forms/form_win.h"

namespace {

// A BITMAPINFO for the bitmap's own rows: top-down, with the 5-6-5 masks a
// 16-bit bitmap needs.
struct TDibInfo {
  BITMAPINFOHEADER Header;
  DWORD Masks[3];
};

TDibInfo DibInfo(const TBitmap& Bitmap) {
  TDibInfo info{};
  info.Header.biSize = sizeof info.Header;
  info.Header.biWidth = Bitmap.Width();
  info.Header.biHeight = -Bitmap.Height();
  info.Header.biPlanes = 1;
  info.Header.biBitCount = WORD(BitsPerPixel(Bitmap.PixelFormat()));
  info.Header.biCompression = BI_RGB;
  if (Bitmap.PixelFormat() == TPixelFormat::pf16bit) {
    info.Header.biCompression = BI_BITFIELDS;
    info.Masks[0] = 0xF800;
    info.Masks[1] = 0x07E0;
    info.Masks[2] = 0x001F;
  }
  return info;
}

}  // namespace

void TPicture::Assign(const TBitmap* Source) {
  Bitmap_ = Source ? std::make_unique<TBitmap>(*Source) : nullptr;
  if (OnChange) OnChange();
}

TImage::TImage(TForm& Parent, const TControlDesign& Design)
    : Parent_(Parent),
      Name_(Design.Name),
      Bounds_{Design.Left, Design.Top, Design.Left + Design.Width, Design.Top + Design.Height},
      Anchors_(Design.Anchors),
      RightMargin_(Parent.ClientWidth() - Bounds_.right),
      BottomMargin_(Parent.ClientHeight() - Bounds_.bottom) {
  Picture_.OnChange = [this] { Invalidate(); };
}

void TImage::ParentResized(int ClientWidth, int ClientHeight) {
  const int width = Bounds_.right - Bounds_.left;
  const int height = Bounds_.bottom - Bounds_.top;
  if (Anchors_ & akRight) {
    Bounds_.right = ClientWidth - RightMargin_;
    if (!(Anchors_ & akLeft)) Bounds_.left = Bounds_.right - width;
    Bounds_.right = std::max(Bounds_.right, Bounds_.left);
  }
  if (Anchors_ & akBottom) {
    Bounds_.bottom = ClientHeight - BottomMargin_;
    if (!(Anchors_ & akTop)) Bounds_.top = Bounds_.bottom - height;
    Bounds_.bottom = std::max(Bounds_.bottom, Bounds_.top);
  }
}

RECT TImage::Paint(HDC Dc) const {
  const TBitmap* bitmap = Picture_.Bitmap();
  if (!bitmap || !bitmap->ScanLine(0)) return RECT{};
  RECT covered{Bounds_.left, Bounds_.top, Bounds_.left + bitmap->Width(),
               Bounds_.top + bitmap->Height()};
  IntersectRect(&covered, &covered, &Bounds_);
  if (IsRectEmpty(&covered)) return RECT{};
  const TDibInfo info = DibInfo(*bitmap);
  const int saved = SaveDC(Dc);
  IntersectClipRect(Dc, covered.left, covered.top, covered.right, covered.bottom);
  SetDIBitsToDevice(Dc, Bounds_.left, Bounds_.top, DWORD(bitmap->Width()), DWORD(bitmap->Height()),
                    0, 0, 0, UINT(bitmap->Height()), bitmap->ScanLine(0),
                    reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS);
  RestoreDC(Dc, saved);
  return covered;
}

void TImage::Invalidate() const {
  if (Parent_.HandleAllocated()) InvalidateRect(Parent_.TWindow::Handle(), &Bounds_, FALSE);
}
