// PNG files of any colour type and depth; alpha is dropped on reading.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/bitmap.h"

bool LooksLikePng(std::span<const std::uint8_t> Data);

TBitmap DecodePng(std::span<const std::uint8_t> Data, const std::string& Name);

// An 8-bit RGB file.
std::vector<std::uint8_t> EncodePng(const TBitmap& Bitmap);
