// PNG files of any colour type and depth; alpha is dropped on reading.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "tools/file_io.h"

bool LooksLikePng(std::span<const std::uint8_t> Data);

// Checks every chunk's CRC, and that the image data inflates to exactly what
// the header declares; raises Exception, led by Name, for any fault.
TBitmap DecodePng(std::span<const std::uint8_t> Data, const std::string& Name);

// The most that a valid PNG beginning with Head can hold: its pixels stored
// without compression, with room for framing and side chunks. Raises the
// fault of a header that is not sound.
TReadLimit MaxPngFileBytes(std::span<const std::uint8_t> Head, const std::string& Name);

// An 8-bit RGB file.
std::vector<std::uint8_t> EncodePng(const TBitmap& Bitmap);
