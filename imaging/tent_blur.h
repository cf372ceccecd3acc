// The saver's blur: a tent (triangular) kernel, applied along the rows into a
// float working image and then along the columns back into the picture.
#pragma once

#include <vector>

#include "platform/bitmap.h"

// Converts Bitmap to 24 bits per pixel and blurs it in place. Radius is
// clamped to (0, 99]; a NaN radius raises EInvalidOp with the pixels untouched.
void BlurBitmap(TBitmap& Bitmap, float Radius);

// One working-image entry: the three channels in the picture's byte order.
struct TFloatPixel {
  float Blue, Green, Red;
};

// Height rows of Width entries, each row a block of its own.
using TFloatImage = std::vector<std::vector<TFloatPixel>>;
