#include "tests/fuzz/round_trip.h"
#include "tools/bmp_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  CheckRoundTrip({Data, Size}, DecodeBmp, EncodeBmp);
  return 0;
}
