#include "tests/fuzz/round_trip.h"
#include "tools/png_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  CheckRoundTrip({Data, Size}, DecodePng, EncodePng);
  return 0;
}
