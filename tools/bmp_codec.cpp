#include "tools/bmp_codec.h"

#include <cstring>
#include <limits>
#include <optional>

#include "platform/exceptions.h"
#include "tools/image_file.h"

namespace {

constexpr std::size_t FileHeaderSize = 14;
constexpr std::size_t InfoHeaderSize = 40;
constexpr std::size_t MaskBytes = 12;
constexpr std::uint32_t BiRgb = 0, BiBitfields = 3;
// Room between the headers and the pixels, and after the pixels, for what
// some writers put there (a colour profile, padding); a blur reads neither.
constexpr std::uint64_t SpareBytes = std::uint64_t(1) << 20;

std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

std::uint32_t U32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

std::int32_t I32(const std::uint8_t* p) { return std::int32_t(U32(p)); }

void PutU16(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}

void PutU32(std::uint8_t* p, std::uint32_t v) {
  PutU16(p, v);
  PutU16(p + 2, v >> 16);
}

std::string Hex(std::uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s += digits[v >> shift & 15];
  return s;
}

// Where the pixels are and how they are laid out, every field checked.
struct TBmpLayout {
  int Width = 0, Height = 0;
  bool TopDown = false;
  int BytesPerPixel = 0;
  std::size_t Offset = 0;
  std::size_t Stride = 0;
};

class TBmpParser {
 public:
  TBmpParser(std::span<const std::uint8_t> Data, const std::string& Name)
      : Data_(Data), Name_(Name) {}

  // All that the headers tell, checked: what a file's first bytes can show.
  TBmpLayout ParseHeaders() const {
    if (Data_.size() < FileHeaderSize + 4)
      Fail("truncated: the file ends inside the BMP file header (" + Bytes(Data_.size()) + ")");
    const std::size_t infoSize = CheckInfoHeaderSize();
    TBmpLayout layout;
    const std::uint8_t* info = Data_.data() + FileHeaderSize;
    const int bits = CheckBitsPerPixel(U16(info + 12), U16(info + 14));
    const std::size_t headersEnd = CheckCompression(U32(info + 16), bits, infoSize);
    layout.BytesPerPixel = bits / 8;
    CheckSize(I32(info + 4), I32(info + 8), layout);
    layout.Offset = CheckOffset(U32(Data_.data() + 10), headersEnd);
    // In 64 bits, so that no size of a 32-bit build can wrap around.
    layout.Stride = std::size_t(
        (std::uint64_t(layout.Width) * std::uint64_t(layout.BytesPerPixel) + 3) / 4 * 4);
    return layout;
  }

  // Where the file holds Size bytes in all.
  void CheckFileSize(const TBmpLayout& Layout, std::uint64_t Size) const {
    if (Layout.Offset > Size)
      Fail("truncated: the pixel data offset " + std::to_string(Layout.Offset) +
           " lies beyond the end of the file (" + Bytes(Size) + ")");
    CheckPixelData(Layout, Size - Layout.Offset);
  }

  void CheckPixelData(const TBmpLayout& Layout, std::uint64_t Held) const {
    const std::uint64_t needed = PixelBytes(Layout);
    if (Held < needed)
      Fail("truncated: the header promises " + std::to_string(Layout.Width) + " x " +
           std::to_string(Layout.Height) + " pixels (" + Bytes(needed) + ") but the file holds " +
           Bytes(Held) + " of pixel data");
  }

  static std::uint64_t PixelBytes(const TBmpLayout& Layout) {
    return std::uint64_t(Layout.Stride) * std::uint64_t(Layout.Height);
  }

 private:
  [[noreturn]] void Fail(const std::string& What) const { throw Exception(Name_ + ": " + What); }

  static std::string Bytes(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
  }

  std::size_t CheckInfoHeaderSize() const {
    const std::uint32_t size = U32(Data_.data() + FileHeaderSize);
    // 40 is the classic header; 52 and 56 add the colour masks; 108 (V4) and
    // 124 (V5) add colour spaces, which a blur has no use for.
    if (size == 12) Fail("unsupported BMP: the old 12-byte OS/2 header");
    if (size != 40 && size != 52 && size != 56 && size != 108 && size != 124)
      Fail("not a valid BMP: unknown info header size " + std::to_string(size));
    if (Data_.size() < FileHeaderSize + size)
      Fail("truncated: the file ends inside the " + std::to_string(size) +
           "-byte BMP info header (" + Bytes(Data_.size()) + ")");
    return size;
  }

  int CheckBitsPerPixel(std::uint16_t Planes, std::uint16_t Bits) const {
    if (Planes != 1)
      Fail("not a valid BMP: " + std::to_string(Planes) + " colour planes (must be 1)");
    if (Bits != 24 && Bits != 32)
      Fail("unsupported BMP: " + std::to_string(Bits) +
           " bits per pixel (only 24 and 32 are read)");
    return Bits;
  }

  // Returns where the headers, with any colour masks after them, end.
  std::size_t CheckCompression(std::uint32_t Compression, int Bits, std::size_t InfoSize) const {
    std::size_t end = FileHeaderSize + InfoSize;
    if (Compression == BiRgb) return end;
    if (Compression != BiBitfields) {
      static const char* const names[] = {"", "RLE8", "RLE4", "", "JPEG", "PNG"};
      const std::string name = Compression < 6 ? names[Compression] : "";
      Fail("unsupported BMP: compression " + (name.empty() ? std::to_string(Compression) : name) +
           " (only uncompressed pictures are read)");
    }
    if (Bits != 32)
      Fail("unsupported BMP: colour masks on " + std::to_string(Bits) + " bits per pixel");
    // The classic header keeps its masks just after it; the larger ones inside.
    const std::size_t masks = InfoSize == InfoHeaderSize ? end : FileHeaderSize + InfoHeaderSize;
    if (InfoSize == InfoHeaderSize) end += MaskBytes;
    if (Data_.size() < masks + MaskBytes)
      Fail("truncated: the file ends inside the BMP colour masks (" + Bytes(Data_.size()) + ")");
    const std::uint8_t* m = Data_.data() + masks;
    if (U32(m) != 0x00FF0000 || U32(m + 4) != 0x0000FF00 || U32(m + 8) != 0x000000FF)
      Fail("unsupported BMP: colour masks red " + Hex(U32(m)) + ", green " + Hex(U32(m + 4)) +
           ", blue " + Hex(U32(m + 8)) + " (only 8 bits each in blue-green-red order are read)");
    return end;
  }

  void CheckSize(std::int32_t Width, std::int32_t Height, TBmpLayout& Layout) const {
    if (Width <= 0)
      Fail("not a valid BMP: width " + std::to_string(Width) + " (must be at least 1)");
    if (Height == 0) Fail("not a valid BMP: height 0 (must not be 0)");
    // A negative height means rows stored top-down; 64 bits so that the most
    // negative height has a size too.
    const std::int64_t rows = Height < 0 ? -std::int64_t(Height) : Height;
    if (Width > MaxImageSide || rows > MaxImageSide)
      Fail("too large: " + std::to_string(Width) + " x " + std::to_string(rows) +
           " pixels (at most " + std::to_string(MaxImageSide) + " x " +
           std::to_string(MaxImageSide) + " are read)");
    Layout.Width = Width;
    Layout.Height = int(rows);
    Layout.TopDown = Height < 0;
  }

  std::size_t CheckOffset(std::uint32_t Offset, std::size_t HeadersEnd) const {
    if (Offset < HeadersEnd)
      Fail("not a valid BMP: the pixel data offset " + std::to_string(Offset) +
           " lies inside the headers, which end at " + std::to_string(HeadersEnd));
    if (Offset - HeadersEnd > SpareBytes)
      Fail("unsupported BMP: the pixel data begins " + Bytes(Offset - HeadersEnd) +
           " after the headers (at most " + std::to_string(SpareBytes) + " are passed over)");
    return Offset;
  }

  std::span<const std::uint8_t> Data_;
  const std::string& Name_;
};

}  // namespace

bool LooksLikeBmp(std::span<const std::uint8_t> Data) {
  return Data.size() >= 2 && Data[0] == 'B' && Data[1] == 'M';
}

TReadLimit MaxBmpFileBytes(std::span<const std::uint8_t> Head, const std::string& Name) {
  if (!LooksLikeBmp(Head)) throw Exception(Name + ": not a BMP file");
  const TBmpLayout layout = TBmpParser(Head, Name).ParseHeaders();
  return {layout.Offset + TBmpParser::PixelBytes(layout) + SpareBytes,
          "a BMP of " + std::to_string(layout.Width) + " x " + std::to_string(layout.Height) +
              " pixels at " + std::to_string(layout.BytesPerPixel * 8) +
              " bits takes with its headers and 1 MiB to spare"};
}

TBitmap DecodeBmp(TByteSource& Source) {
  const std::string& name = Source.Name();
  const std::span<const std::uint8_t> head = Source.Head(ImageHeadBytes);
  const TReadLimit limit = MaxBmpFileBytes(head, name);
  const TBmpParser parser(head, name);
  const TBmpLayout layout = parser.ParseHeaders();
  Source.SetLimit(limit);
  if (const std::optional<std::uint64_t> size = Source.Left()) parser.CheckFileSize(layout, *size);
  // Past the headers and whatever lies between them and the pixels.
  if (Source.Skip(layout.Offset) < layout.Offset) parser.CheckFileSize(layout, Source.Position());
  TBitmap bitmap(layout.Width, layout.Height, TPixelFormat::pf24bit);
  std::vector<std::uint8_t> line(layout.Stride);
  for (int row = 0; row < layout.Height; ++row) {
    const std::size_t n = Source.Read(line.data(), line.size());
    if (n < line.size()) parser.CheckPixelData(layout, std::uint64_t(row) * layout.Stride + n);
    const std::uint8_t* src = line.data();
    std::uint8_t* dst = bitmap.ScanLine(layout.TopDown ? row : layout.Height - 1 - row);
    if (layout.BytesPerPixel == 3) {
      std::memcpy(dst, src, std::size_t(layout.Width) * 3);
      continue;
    }
    for (int x = 0; x < layout.Width; ++x, src += 4, dst += 3) std::memcpy(dst, src, 3);
  }
  Source.CheckEnd();
  return bitmap;
}

TBitmap DecodeBmp(std::span<const std::uint8_t> Data, const std::string& Name) {
  TMemorySource source(Data, Name);
  return DecodeBmp(source);
}

void WriteBmp(const TBitmap& Bitmap, const TByteSink& Sink) {
  const std::uint64_t rowBytes = std::uint64_t(Bitmap.Width()) * 3;
  const std::uint64_t stride = (rowBytes + 3) / 4 * 4;
  const std::uint64_t pixelBytes = stride * std::uint64_t(Bitmap.Height());
  const std::uint64_t fileSize = FileHeaderSize + InfoHeaderSize + pixelBytes;
  if (fileSize > std::numeric_limits<std::uint32_t>::max())
    throw Exception("a picture of " + std::to_string(Bitmap.Width()) + " x " +
                    std::to_string(Bitmap.Height()) + " pixels is too large for a BMP file");
  std::uint8_t headers[FileHeaderSize + InfoHeaderSize] = {};
  std::uint8_t* p = headers;
  p[0] = 'B';
  p[1] = 'M';
  PutU32(p + 2, std::uint32_t(fileSize));
  PutU32(p + 10, FileHeaderSize + InfoHeaderSize);
  p += FileHeaderSize;
  PutU32(p, InfoHeaderSize);
  PutU32(p + 4, std::uint32_t(Bitmap.Width()));
  PutU32(p + 8, std::uint32_t(Bitmap.Height()));
  PutU16(p + 12, 1);
  PutU16(p + 14, 24);
  PutU32(p + 20, std::uint32_t(pixelBytes));
  Sink(headers);
  std::vector<std::uint8_t> line(std::size_t(stride), 0);  // the padding stays zero
  for (int row = Bitmap.Height() - 1; row >= 0; --row) {
    std::memcpy(line.data(), Bitmap.ScanLine(row), std::size_t(rowBytes));
    Sink(line);
  }
}

std::vector<std::uint8_t> EncodeBmp(const TBitmap& Bitmap) {
  std::vector<std::uint8_t> file;
  WriteBmp(Bitmap, [&file](std::span<const std::uint8_t> Data) {
    file.insert(file.end(), Data.begin(), Data.end());
  });
  return file;
}
