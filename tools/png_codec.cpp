#include "tools/png_codec.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "platform/exceptions.h"
#include "tools/stb_config.h"

namespace {

constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The decoder refuses more than this many bytes of 8-bit samples by itself;
// at 16 bits per sample its int sizes would overflow first, so the bound is
// checked here, for every depth, before it allocates anything.
constexpr std::uint64_t MaxDecodedBytes = std::uint64_t(1) << 30;

std::uint32_t U32Be(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
         std::uint32_t(p[3]);
}

struct TPngHeader {
  std::uint32_t Width = 0, Height = 0;
  int Depth = 0;
};

// Walks the chunks before the decoder sees them, so that a short or lying file
// is named as such and an oversized picture is refused before any allocation.
class TPngScanner {
 public:
  TPngScanner(std::span<const std::uint8_t> Data, const std::string& Name)
      : Data_(Data), Name_(Name) {}

  void Scan() {
    std::size_t at = sizeof Signature;
    bool first = true;
    for (;;) {
      const std::size_t left = Data_.size() - at;
      if (left < 12) Fail("truncated: the file ends before the PNG's end marker (IEND)");
      const std::uint32_t length = U32Be(Data_.data() + at);
      const std::string type(reinterpret_cast<const char*>(Data_.data() + at + 4), 4);
      if (length > left - 12)
        Fail("truncated: the PNG chunk '" + Printable(type) + "' promises " +
             std::to_string(length) + " bytes but the file holds " + std::to_string(left - 12));
      if (first) CheckHeader(type, length, Data_.data() + at + 8);
      first = false;
      if (type == "IEND") return;
      at += 12 + std::size_t(length);
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& What) const { throw Exception(Name_ + ": " + What); }

  static std::string Printable(const std::string& Type) {
    std::string s;
    for (char c : Type) s += (c >= 0x20 && c < 0x7F) ? c : '?';
    return s;
  }

  void CheckHeader(const std::string& Type, std::uint32_t Length, const std::uint8_t* p) const {
    if (Type != "IHDR" || Length != 13) Fail("not a valid PNG: it does not begin with a header");
    const TPngHeader h{U32Be(p), U32Be(p + 4), p[8]};
    if (h.Width == 0 || h.Height == 0)
      Fail("not a valid PNG: " + std::to_string(h.Width) + " x " + std::to_string(h.Height) +
           " pixels (width and height must be at least 1)");
    if (h.Width > std::uint32_t(MaxImageSide) || h.Height > std::uint32_t(MaxImageSide))
      Fail("too large: " + std::to_string(h.Width) + " x " + std::to_string(h.Height) +
           " pixels (at most " + std::to_string(MaxImageSide) + " x " +
           std::to_string(MaxImageSide) + " are read)");
    // Up to four samples per pixel once a palette is expanded, of two bytes at depth 16.
    const std::uint64_t bytesPerPixel = h.Depth == 16 ? 8 : 4;
    if (std::uint64_t(h.Width) * h.Height * bytesPerPixel > MaxDecodedBytes)
      Fail("too large: " + std::to_string(h.Width) + " x " + std::to_string(h.Height) +
           " pixels at " + std::to_string(h.Depth) + " bits per sample need more than " +
           std::to_string(MaxDecodedBytes >> 20) + " MiB to decode");
  }

  std::span<const std::uint8_t> Data_;
  const std::string& Name_;
};

struct TStbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

// The encoder is C: no exception may pass through it.
struct TPngSink {
  std::vector<std::uint8_t> File;
  bool Failed = false;
};

void AppendBytes(void* Context, void* Data, int Size) {
  auto* sink = static_cast<TPngSink*>(Context);
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
  try {
    sink->File.insert(sink->File.end(), bytes, bytes + Size);
  } catch (const std::bad_alloc&) {
    sink->Failed = true;
  }
}

}  // namespace

bool LooksLikePng(std::span<const std::uint8_t> Data) {
  return Data.size() >= sizeof Signature &&
         std::memcmp(Data.data(), Signature, sizeof Signature) == 0;
}

TBitmap DecodePng(std::span<const std::uint8_t> Data, const std::string& Name) {
  if (!LooksLikePng(Data)) throw Exception(Name + ": not a PNG file");
  if (Data.size() > std::size_t(MaxDecodedBytes))
    throw Exception(Name + ": too large: the file holds more than " +
                    std::to_string(MaxDecodedBytes >> 20) + " MiB");
  TPngScanner(Data, Name).Scan();
  int width = 0, height = 0, channels = 0;
  const std::unique_ptr<stbi_uc, TStbFree> rgb(
      stbi_load_from_memory(Data.data(), int(Data.size()), &width, &height, &channels, 3));
  if (!rgb) {
    const std::string reason = stbi_failure_reason();
    if (reason == "Out of memory") throw EOutOfMemory(Name + ": out of memory while decoding");
    throw Exception(Name + ": cannot decode the PNG: " + reason);
  }
  TBitmap bitmap(width, height, TPixelFormat::pf24bit);
  const stbi_uc* src = rgb.get();
  for (int y = 0; y < height; ++y) {
    std::uint8_t* dst = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x, src += 3, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  return bitmap;
}

std::vector<std::uint8_t> EncodePng(const TBitmap& Bitmap) {
  const int width = Bitmap.Width(), height = Bitmap.Height();
  std::vector<std::uint8_t> rgb(std::size_t(width) * 3 * std::size_t(height));
  std::uint8_t* dst = rgb.data();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = Bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x, src += 3, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  TPngSink sink;
  if (!stbi_write_png_to_func(AppendBytes, &sink, width, height, 3, rgb.data(), width * 3) ||
      sink.Failed)
    throw EOutOfMemory("Out of memory while encoding the PNG");
  return std::move(sink.File);
}
