// Reading and writing the picture files of nebulo-blur: BMP and PNG.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "tools/file_io.h"
#include "tools/png_codec.h"

enum class TImageFormat { Bmp, Png };

// Neither reader accepts a picture wider or higher than this. A lying header
// thus cannot make a reader ask for gigabytes, and no display is this large.
constexpr int MaxImageSide = 16384;

// The first bytes of a file, which tell its format and how much more of it
// may be read: room for the largest BMP headers with their colour masks, and
// for a PNG's signature and header.
constexpr std::size_t ImageHeadBytes = 14 + 124 + 12;

// The format that an output file's extension (.bmp or .png, any case) asks for;
// raises Exception for any other extension.
TImageFormat FormatForPath(const std::string& Path);

// A picture as read from a file, with what of it a PNG output keeps.
struct TImage {
  TBitmap Bitmap;  // 24 bits per pixel; alpha is dropped
  TPngColourSpace ColourSpace;
};

// A BMP or PNG file, told apart by its first bytes, read as it is decoded.
TImage ReadImage(const std::string& Path);

// In the format the file's name asks for, a part at a time. The colour space
// goes only from a PNG to a PNG: a BMP writes none. Nothing is in place
// before File.Commit().
void WriteImage(TOutputFile& File, const TImage& Image);
