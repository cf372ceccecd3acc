// PNG files of any colour type and depth; alpha is dropped on reading.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "tools/file_io.h"

bool LooksLikePng(std::span<const std::uint8_t> Data);

// What a PNG output takes over from a PNG input, so that it shows the same
// colours: its colour space (sRGB, gAMA, cHRM, iCCP) and its pixel size
// (pHYs), as libspng read them, each where the input had a sound one; and
// whether it was grey, for which its profile is made.
struct TPngColourSpace {
  struct TChromaticity {
    std::uint32_t WhiteX, WhiteY, RedX, RedY, GreenX, GreenY, BlueX, BlueY;
    bool operator==(const TChromaticity&) const = default;
  };
  struct TProfile {
    std::string Name;
    std::vector<std::uint8_t> Bytes;  // inflated
    bool operator==(const TProfile&) const = default;
  };
  struct TPixelSize {
    std::uint32_t X, Y;
    std::uint8_t Unit;
    bool operator==(const TPixelSize&) const = default;
  };
  std::optional<std::uint8_t> RenderingIntent;  // sRGB
  std::optional<std::uint32_t> Gamma;           // times 100000, as stored
  std::optional<TChromaticity> Chromaticity;    // times 100000, as stored
  std::optional<TProfile> Profile;
  std::optional<TPixelSize> PixelSize;
  bool Grey = false;
  bool operator==(const TPngColourSpace&) const = default;
};

// Reads from the file as it decodes, checking every chunk's CRC, the side
// chunks' sizes, and that the image data inflates, Adler-32 and all, to
// exactly what the header declares; raises Exception, led by the source's
// name, for any fault. Colour, where given, receives the colour space.
TBitmap DecodePng(TByteSource& Source, TPngColourSpace* Colour = nullptr);
TBitmap DecodePng(std::span<const std::uint8_t> Data, const std::string& Name);

// The most that a valid PNG beginning with Head can hold: its pixels stored
// without compression, with room for framing and side chunks. Raises the
// fault of a header that is not sound.
TReadLimit MaxPngFileBytes(std::span<const std::uint8_t> Head, const std::string& Name);

// An 8-bit RGB file, or grey where the colour space says so and every pixel
// is grey, with the colour space's chunks, encoded by libspng and written to
// Sink a row at a time. Faults raise Exception led by Name, the sink's own
// as they come.
void WritePng(const TBitmap& Bitmap, const TPngColourSpace& Colour, const TByteSink& Sink,
              const std::string& Name);
std::vector<std::uint8_t> EncodePng(const TBitmap& Bitmap, const TPngColourSpace& Colour);
std::vector<std::uint8_t> EncodePng(const TBitmap& Bitmap);
