// Windows bitmap files: 24 and 32 bits per pixel, uncompressed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "tools/file_io.h"

bool LooksLikeBmp(std::span<const std::uint8_t> Data);

// Reads from the file as it decodes. Checks every size in the headers, and
// where the file's size is known, against it, before allocating; a file that
// does not hold what its header promises raises Exception, led by the
// source's name.
TBitmap DecodeBmp(TByteSource& Source);
TBitmap DecodeBmp(std::span<const std::uint8_t> Data, const std::string& Name);

// The most that a valid BMP beginning with Head can hold: the pixels its
// headers declare, where they declare them, and 1 MiB after them. Raises the
// fault of headers that are not sound.
TReadLimit MaxBmpFileBytes(std::span<const std::uint8_t> Head, const std::string& Name);

// A 24-bit bottom-up file with the plain 40-byte info header, written to
// Sink a row at a time.
void WriteBmp(const TBitmap& Bitmap, const TByteSink& Sink);
std::vector<std::uint8_t> EncodeBmp(const TBitmap& Bitmap);
