#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "tests/fuzz/round_trip.h"
#include "tools/png_codec.h"

namespace {

// The input with every whole chunk's CRC made right: a mutation would rarely
// keep it right itself, and the decoder would rarely get past the first chunk.
std::vector<std::uint8_t> WithRightCrcs(std::span<const std::uint8_t> Data) {
  std::vector<std::uint8_t> fixed(Data.begin(), Data.end());
  for (std::size_t at = 8; at + 12 <= fixed.size();) {
    std::uint8_t* p = fixed.data() + at;
    const std::size_t length =
        std::size_t(p[0]) << 24 | std::size_t(p[1]) << 16 | std::size_t(p[2]) << 8 | p[3];
    if (length > fixed.size() - at - 12) break;
    const uLong crc = crc32(0, p + 4, uInt(4 + length));
    for (int i = 0; i < 4; ++i) p[8 + length + i] = std::uint8_t(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return fixed;
}

// What a PNG output keeps of a PNG input reads back as it was: the colour
// space libspng took from the input, written by its encoder, comes back
// from the output the same, the profile too, though compressed again.
void CheckColourRoundTrip(std::span<const std::uint8_t> Data) {
  TPngColourSpace colour;
  TBitmap picture;
  try {
    TMemorySource source(Data, "input");
    picture = DecodePng(source, &colour);
  } catch (const Exception&) {
    return;
  }
  const std::vector<std::uint8_t> written = EncodePng(picture, colour);
  TMemorySource source(written, "written");
  TPngColourSpace again;
  if (!SamePixels(DecodePng(source, &again), picture) || !(again == colour)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  CheckRoundTrip({Data, Size}, DecodePng, EncodePng);
  const std::vector<std::uint8_t> mended = WithRightCrcs({Data, Size});
  CheckRoundTrip(mended, DecodePng, EncodePng);
  CheckColourRoundTrip(mended);
  // Up to 3 MiB of pixels, with the 32 MiB of side chunks a PNG may hold.
  CheckPipeVerdict(
      mended, [](TByteSource& Source) { return DecodePng(Source); }, MaxPngFileBytes, 35 << 20);
  return 0;
}
