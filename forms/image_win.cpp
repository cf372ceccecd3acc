#include "forms/image_win.h"

#include <algorithm>
#include <utility>

#include "platform/gdi_handles_win.h"
#include "platform/pixel_store_win.h"

void TPicture::Assign(TBitmap&& Source) {
  Bitmap_ = std::make_unique<TBitmap>(std::move(Source));
  if (OnChange) OnChange();
}

TImage::TImage(TWindow& Parent, const TControlDesign& Design, SIZE ParentClient)
    : Parent_(Parent),
      Bounds_{Design.Left, Design.Top, Design.Left + Design.Width, Design.Top + Design.Height},
      Anchors_(Design.Anchors),
      RightMargin_(ParentClient.cx - Bounds_.right),
      BottomMargin_(ParentClient.cy - Bounds_.bottom) {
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
  const TDibHeader dib = DibHeader(bitmap->Width(), bitmap->Height(), bitmap->PixelFormat());
  const gdi::unique_saved_dc saved(Dc);
  IntersectClipRect(Dc, covered.left, covered.top, covered.right, covered.bottom);
  SetDIBitsToDevice(Dc, Bounds_.left, Bounds_.top, DWORD(bitmap->Width()), DWORD(bitmap->Height()),
                    0, 0, 0, UINT(bitmap->Height()), bitmap->ScanLine(0), dib.Info(),
                    DIB_RGB_COLORS);
  return covered;
}

void TImage::Invalidate() const {
  if (Parent_.HandleAllocated()) InvalidateRect(Parent_.Handle(), &Bounds_, FALSE);
}
