// Takes a picture of the primary display.
#pragma once

#include "platform/bitmap.h"

// Stores a new bitmap of the primary display's size and depth in Bitmap (the
// variable's old value is neither read nor freed) and copies the display into
// it; the caller owns and frees it. If the display cannot be read, the bitmap
// stays white. Raises EOutOfResources when the system has no bitmap or device
// context to give; Bitmap then already holds the new, white bitmap.
void CaptureScreen(TBitmap*& Bitmap);
