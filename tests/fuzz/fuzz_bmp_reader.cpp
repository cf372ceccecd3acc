#include <algorithm>
#include <cstdlib>

#include "platform/exceptions.h"
#include "tests/fuzz/round_trip.h"
#include "tools/bmp_codec.h"

namespace {

// Every file the decoder takes is one the file reader reads in full: the
// limit that its first bytes set holds it (the inputs are far shorter than
// the 1 MiB a BMP may hold after its pixels).
void CheckReadLimit(std::span<const std::uint8_t> Data) {
  if (Data.size() < ImageHeadBytes) return;  // read in full before any limit
  try {
    DecodeBmp(Data, "input");
  } catch (const Exception&) {
    return;
  }
  if (MaxBmpFileBytes(Data.first(ImageHeadBytes), "input").Bytes < Data.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  CheckRoundTrip({Data, Size}, DecodeBmp, EncodeBmp);
  // Up to 3 MiB of pixels, with the 1 MiB a BMP may hold after them.
  CheckPipeVerdict({Data, Size}, DecodeBmp, MaxBmpFileBytes, 4 << 20);
  CheckReadLimit({Data, Size});
  return 0;
}
