// The saver's blur: a tent (triangular) kernel, applied along the rows into a
// float working image and then along the columns back into the picture.
#pragma once

#include <cstddef>

#include "platform/bitmap.h"

// The radius the saver blurs the screen with.
constexpr float SaverRadius = 30;

// Converts Bitmap to 24 bits per pixel and blurs it in place. Radius is
// clamped to (0, 99]; a NaN radius raises EInvalidOp with the pixels untouched.
void BlurBitmap(TBitmap& Bitmap, float Radius);

// The bytes of the working image BlurBitmap makes for a picture of this size
// (0 where it has none or it cannot be had): the room a picture can be made
// with, whose memory the working image then takes over (TBitmap::SetRoom).
std::size_t BlurWorkingBytes(int Width, int Height);
