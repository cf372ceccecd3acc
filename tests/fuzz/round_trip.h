// The check both reader targets make on every input: whatever a reader
// accepts must survive being written and read back unchanged; whatever it
// refuses, it must refuse with an Exception, never a crash, a leak or
// undefined behaviour (the sanitizers watch for those).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "tools/image_file.h"

using TDecoder = TBitmap (*)(std::span<const std::uint8_t>, const std::string&);
using TEncoder = std::vector<std::uint8_t> (*)(const TBitmap&);

inline bool SamePixels(const TBitmap& A, const TBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
  for (int y = 0; y < A.Height(); ++y)
    if (std::memcmp(A.ScanLine(y), B.ScanLine(y), std::size_t(A.Width()) * 3) != 0) return false;
  return true;
}

inline void CheckRoundTrip(std::span<const std::uint8_t> Data, TDecoder Decode, TEncoder Encode) {
  TBitmap picture;
  try {
    picture = Decode(Data, "input");
  } catch (const Exception&) {
    return;
  }
  if (picture.Width() < 1 || picture.Height() < 1 || picture.Width() > MaxImageSide ||
      picture.Height() > MaxImageSide || picture.PixelFormat() != TPixelFormat::pf24bit)
    std::abort();
  if (!SamePixels(Decode(Encode(picture), "written"), picture)) std::abort();
}
