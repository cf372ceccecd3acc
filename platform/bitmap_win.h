// Windows-only access to a bitmap: its pixels live in a DIB section, and its
// canvas is a memory DC compatible with the screen with that section selected.
#pragma once

#include <windows.h>

#include "platform/bitmap.h"

// The format a bitmap compatible with the screen has: the display's own depth.
TPixelFormat DevicePixelFormat();

// The bitmap's canvas DC, made on first use and owned by the bitmap: it goes
// when the bitmap is freed or gets new pixels. A bitmap without pixels has none
// (nullptr), and drawing into that changes nothing.
HDC CanvasHandle(TBitmap& Bitmap);

// The DIB section behind the bitmap, or nullptr when it has no pixels.
HBITMAP BitmapHandle(TBitmap& Bitmap);
