// The checks both reader targets make on every input: whatever a reader
// accepts must survive being written and read back unchanged; whatever it
// refuses, it must refuse with an Exception, never a crash, a leak or
// undefined behaviour (the sanitizers watch for those); and read as from a
// pipe, whose size is not known, the same input gets the same verdict.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "tools/image_file.h"

using TDecoder = TBitmap (*)(std::span<const std::uint8_t>, const std::string&);
using TSourceDecoder = TBitmap (*)(TByteSource&);

// The bytes of a file whose size is not known, as a pipe gives them.
class TPipeSource : public TMemorySource {
 public:
  using TMemorySource::TMemorySource;

 protected:
  std::optional<std::uint64_t> Size() const override { return std::nullopt; }
};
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

inline std::optional<TBitmap> DecodeOrNothing(TByteSource& Source, TSourceDecoder Decode) {
  try {
    return Decode(Source);
  } catch (const Exception&) {
    return std::nullopt;
  }
}

// Limit: the most a file beginning as Data may hold, as the reader tells it
// (MaxBmpFileBytes, MaxPngFileBytes). A pipe's verdict on a file refused
// for what its header claims comes only after the picture is allocated,
// which for large claims would take most of a run's time: a file whose
// limit is above Most is read as from a pipe only where it was accepted.
inline void CheckPipeVerdict(std::span<const std::uint8_t> Data, TSourceDecoder Decode,
                             TReadLimit (*Limit)(std::span<const std::uint8_t>, const std::string&),
                             std::uint64_t Most) {
  TMemorySource file(Data, "input");
  const std::optional<TBitmap> fromFile = DecodeOrNothing(file, Decode);
  if (!fromFile) {
    try {
      if (Limit(Data.first(std::min(Data.size(), ImageHeadBytes)), "input").Bytes > Most) return;
    } catch (const Exception&) {
      return;  // refused by its first bytes, as from a pipe
    }
  }
  TPipeSource pipe(Data, "input");
  const std::optional<TBitmap> fromPipe = DecodeOrNothing(pipe, Decode);
  if (fromFile.has_value() != fromPipe.has_value()) std::abort();
  if (fromFile && !SamePixels(*fromFile, *fromPipe)) std::abort();
}
