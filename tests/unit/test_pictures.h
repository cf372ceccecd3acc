// Small pictures for the blur's tests, filled channel by channel.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/bitmap.h"

inline TBitmap Picture(int W, int H, const std::function<std::uint8_t(int, int, int)>& Value) {
  TBitmap b(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) b.ScanLine(y)[3 * x + c] = Value(x, y, c);
  return b;
}
