// TImage: a picture drawn on its form at natural size from its top-left
// corner, and a click event. It is an area of the form, not a window of its
// own; the form hands it its painting and its mouse presses.
#pragma once

#include <windows.h>

#include <memory>

#include "forms/events.h"
#include "forms/form_design.h"
#include "forms/window_win.h"
#include "platform/bitmap.h"

// What an image shows: a bitmap of its own.
class TPicture {
 public:
  // Takes Source's pixels over instead of copying them: a copy of a
  // screen-sized picture costs its fresh pages and a pass over it before the
  // window can show. Source is left empty, for its owner to free.
  void Assign(TBitmap&& Source);
  const TBitmap* Bitmap() const { return Bitmap_.get(); }

  std::function<void()> OnChange;

 private:
  std::unique_ptr<TBitmap> Bitmap_;
};

class TImage final : public TObject {
 public:
  // Parent is the form's window, whose client area is then of the designed
  // size: the anchored distances to its edges are taken from it.
  TImage(TWindow& Parent, const TControlDesign& Design, SIZE ParentClient);

  TPicture& Picture() { return Picture_; }
  RECT BoundsRect() const { return Bounds_; }

  // Left, top, right and bottom follow the form's client area where anchored.
  void ParentResized(int ClientWidth, int ClientHeight);

  // Draws the picture, cut off at the image's bounds; returns the part of the
  // client area that it covered.
  RECT Paint(HDC Dc) const;

  TNotifyEvent OnClick;
  void Click() {
    if (OnClick) OnClick(this);
  }

 private:
  void Invalidate() const;

  TWindow& Parent_;
  RECT Bounds_;
  TAnchors Anchors_;
  // Distances to the form's right and bottom edges, kept where anchored.
  int RightMargin_, BottomMargin_;
  TPicture Picture_;
};
