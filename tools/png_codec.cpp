#include "tools/png_codec.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "platform/exceptions.h"
#include "tools/image_file.h"
#include "tools/stb_config.h"

// libspng decodes; what it leaves unchecked is checked here first: every
// chunk's CRC, and that the image data inflates, Adler-32 and all, to exactly
// what the header declares. It stops reading the data once it has every row,
// so neither a wrong Adler-32 nor gigabytes of surplus data would reach it.

namespace {

constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// What the side chunks (text, colour profiles) may take once inflated: each,
// and all together; also the room they have in a file. The pixels are bounded
// by the header alone.
constexpr std::size_t MaxSideChunkBytes = std::size_t(8) << 20;
constexpr std::size_t MaxSideChunksBytes = std::size_t(32) << 20;

constexpr int Indexed = 3;

// Adam7: where each pass starts and how far apart its pixels lie.
constexpr int PassX0[7] = {0, 4, 0, 2, 0, 1, 0}, PassDx[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr int PassY0[7] = {0, 0, 4, 0, 2, 0, 1}, PassDy[7] = {8, 8, 8, 4, 4, 2, 2};

std::uint32_t U32Be(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
         std::uint32_t(p[3]);
}

struct TPngHeader {
  std::uint32_t Width = 0, Height = 0;
  int Depth = 0, ColourType = 0, Samples = 0;
  bool Interlaced = false;
};

// Pixels in one pass of the image: all of them, or one Adam7 pass of seven.
struct TPass {
  std::uint32_t X0 = 0, Dx = 1, Width = 0, Height = 0;
};

TPass PassOf(const TPngHeader& Header, int Pass) {
  TPass p;
  std::uint32_t y0 = 0, dy = 1;
  if (Header.Interlaced) {
    p.X0 = std::uint32_t(PassX0[Pass]);
    p.Dx = std::uint32_t(PassDx[Pass]);
    y0 = std::uint32_t(PassY0[Pass]);
    dy = std::uint32_t(PassDy[Pass]);
  }
  if (Header.Width > p.X0 && Header.Height > y0) {
    p.Width = (Header.Width - p.X0 + p.Dx - 1) / p.Dx;
    p.Height = (Header.Height - y0 + dy - 1) / dy;
  }
  return p;
}

// What the image data must inflate to: every row of every pass, each led by
// its filter byte.
std::uint64_t ImageDataBytes(const TPngHeader& Header) {
  std::uint64_t total = 0;
  for (int pass = 0; pass < (Header.Interlaced ? 7 : 1); ++pass) {
    const TPass p = PassOf(Header, pass);
    const std::uint64_t bits = std::uint64_t(p.Width) * Header.Samples * Header.Depth;
    total += std::uint64_t(p.Height) * (1 + (bits + 7) / 8);
  }
  return total;
}

// Samples per pixel of a colour type at a depth, or 0 where the pair is not PNG.
int SamplesPerPixel(int ColourType, int Depth) {
  const bool eight = Depth == 8 || Depth == 16;
  switch (ColourType) {
    case 0: return eight || Depth == 1 || Depth == 2 || Depth == 4 ? 1 : 0;
    case 2: return eight ? 3 : 0;
    case Indexed: return Depth == 1 || Depth == 2 || Depth == 4 || Depth == 8 ? 1 : 0;
    case 4: return eight ? 2 : 0;
    case 6: return eight ? 4 : 0;
    default: return 0;
  }
}

// Inflates the image data into a small scratch buffer, counting, and drops it.
class TImageDataCheck {
 public:
  TImageDataCheck(const TPngHeader& Header, const std::string& Name)
      : Header_(Header), Expected_(ImageDataBytes(Header)), Name_(Name) {
    if (inflateInit(&Stream_) != Z_OK) throw EOutOfMemory(Name + ": out of memory while decoding");
  }
  TImageDataCheck(const TImageDataCheck&) = delete;
  TImageDataCheck& operator=(const TImageDataCheck&) = delete;
  ~TImageDataCheck() { inflateEnd(&Stream_); }

  void Feed(const std::uint8_t* Data, std::uint32_t Size) {
    if (Ended_) return;  // bytes after the stream's end, which decoders pass over
    Stream_.next_in = const_cast<Bytef*>(Data);
    Stream_.avail_in = Size;
    do {
      Stream_.next_out = Scratch_;
      Stream_.avail_out = sizeof Scratch_;
      const int result = inflate(&Stream_, Z_NO_FLUSH);
      if (Stream_.total_out > Expected_)
        Fail("not a valid PNG: its image data holds more than the " + Pixels() +
             " its header declares");
      if (result == Z_STREAM_END) {
        Ended_ = true;
        return;
      }
      if (result == Z_NEED_DICT || (result != Z_OK && result != Z_BUF_ERROR))
        Fail("damaged: the PNG's image data does not inflate (" +
             std::string(Stream_.msg ? Stream_.msg : "preset dictionary") + ")");
    } while (Stream_.avail_in > 0 || Stream_.avail_out == 0);
  }

  void Finish() const {
    if (Stream_.total_out < Expected_ || !Ended_)
      Fail("truncated: the PNG's image data ends before the " + Pixels() + " its header declares");
  }

 private:
  [[noreturn]] void Fail(const std::string& What) const { throw Exception(Name_ + ": " + What); }

  std::string Pixels() const {
    return std::to_string(Header_.Width) + " x " + std::to_string(Header_.Height) + " pixels";
  }

  TPngHeader Header_;
  std::uint64_t Expected_;
  const std::string& Name_;
  z_stream Stream_{};
  Bytef Scratch_[1 << 15];
  bool Ended_ = false;
};

// Walks the chunks before the decoder sees them: a short, damaged or lying
// file is named as such, and an oversized picture is refused before any
// allocation.
class TPngChecker {
 public:
  TPngChecker(std::span<const std::uint8_t> Data, const std::string& Name)
      : Data_(Data), Name_(Name) {}

  // Reads the header chunk, which must come first.
  TPngHeader Header() {
    At_ = sizeof Signature;
    const TChunk chunk = Next();
    return ReadHeader(chunk);
  }

  TPngHeader Check() {
    const TPngHeader header = Header();
    TImageDataCheck imageData(header, Name_);
    for (;;) {
      const TChunk chunk = Next();
      if (chunk.Type == "IDAT") imageData.Feed(chunk.Body, chunk.Length);
      if (chunk.Type == "IEND") {
        imageData.Finish();
        return header;
      }
    }
  }

 private:
  struct TChunk {
    std::string Type;
    std::uint32_t Length = 0;
    const std::uint8_t* Body = nullptr;
  };

  [[noreturn]] void Fail(const std::string& What) const { throw Exception(Name_ + ": " + What); }

  static std::string Printable(const std::string& Type) {
    std::string s;
    for (char c : Type) s += (c >= 0x20 && c < 0x7F) ? c : '?';
    return s;
  }

  // The chunk at At_, its length and CRC checked; At_ moves past it.
  TChunk Next() {
    const std::size_t left = Data_.size() - At_;
    if (left < 12) Fail("truncated: the file ends before the PNG's end marker (IEND)");
    const std::uint8_t* p = Data_.data() + At_;
    TChunk chunk{std::string(reinterpret_cast<const char*>(p + 4), 4), U32Be(p), p + 8};
    if (chunk.Length > left - 12)
      Fail("truncated: the PNG chunk '" + Printable(chunk.Type) + "' promises " +
           std::to_string(chunk.Length) + " bytes but the file holds " + std::to_string(left - 12));
    if (crc32(0, p + 4, 4 + chunk.Length) != U32Be(chunk.Body + chunk.Length))
      Fail("damaged: the checksum (CRC) of the PNG chunk '" + Printable(chunk.Type) + "' is wrong");
    At_ += 12 + std::size_t(chunk.Length);
    return chunk;
  }

  TPngHeader ReadHeader(const TChunk& Chunk) const {
    if (Chunk.Type != "IHDR" || Chunk.Length != 13)
      Fail("not a valid PNG: it does not begin with a header");
    const std::uint8_t* p = Chunk.Body;
    TPngHeader h;
    h.Width = U32Be(p);
    h.Height = U32Be(p + 4);
    h.Depth = p[8];
    h.ColourType = p[9];
    h.Interlaced = p[12] == 1;
    if (h.Width == 0 || h.Height == 0)
      Fail("not a valid PNG: " + std::to_string(h.Width) + " x " + std::to_string(h.Height) +
           " pixels (width and height must be at least 1)");
    if (h.Width > std::uint32_t(MaxImageSide) || h.Height > std::uint32_t(MaxImageSide))
      Fail("too large: " + std::to_string(h.Width) + " x " + std::to_string(h.Height) +
           " pixels (at most " + std::to_string(MaxImageSide) + " x " +
           std::to_string(MaxImageSide) + " are read)");
    h.Samples = SamplesPerPixel(h.ColourType, h.Depth);
    if (h.Samples == 0)
      Fail("not a valid PNG: colour type " + std::to_string(h.ColourType) + " at " +
           std::to_string(h.Depth) + " bits per sample");
    if (p[12] > 1) Fail("not a valid PNG: unknown interlace method " + std::to_string(p[12]));
    return h;
  }

  std::span<const std::uint8_t> Data_;
  const std::string& Name_;
  std::size_t At_ = 0;
};

// libspng grows its list of text chunks by one entry a chunk, through
// realloc, which on Windows copies a large block every time: a file of many
// small text chunks, as many as the byte limits allow, would cost time as the
// square of their number (6 s for 200,000 under Wine). A block that grows
// gets room for twice its size, so that the copies add up to twice the list.
namespace spng_memory {

struct alignas(std::max_align_t) THeader {
  std::size_t Capacity;
};

constexpr std::size_t MaxBlock = SIZE_MAX - sizeof(THeader);

void* Malloc(std::size_t Size) {
  if (Size > MaxBlock) return nullptr;
  auto* header = static_cast<THeader*>(std::malloc(sizeof(THeader) + Size));
  if (!header) return nullptr;
  header->Capacity = Size;
  return header + 1;
}

void* Realloc(void* Block, std::size_t Size) {
  if (!Block) return Malloc(Size);
  THeader* header = static_cast<THeader*>(Block) - 1;
  // Shrunk by less than half, a block stays; grown, it doubles at least.
  if (Size <= header->Capacity && Size >= header->Capacity / 2) return Block;
  std::size_t capacity = Size;
  if (Size > header->Capacity && header->Capacity <= MaxBlock / 2)
    capacity = std::max(Size, header->Capacity * 2);
  if (capacity > MaxBlock) return nullptr;
  auto* moved = static_cast<THeader*>(std::realloc(header, sizeof(THeader) + capacity));
  if (!moved) return nullptr;
  moved->Capacity = capacity;
  return moved + 1;
}

void* Calloc(std::size_t Count, std::size_t Size) {
  if (Size != 0 && Count > MaxBlock / Size) return nullptr;
  void* block = Malloc(Count * Size);
  if (block) std::memset(block, 0, Count * Size);
  return block;
}

void Free(void* Block) {
  if (Block) std::free(static_cast<THeader*>(Block) - 1);
}

}  // namespace spng_memory

struct TSpngFree {
  void operator()(spng_ctx* Context) const { spng_ctx_free(Context); }
};

// Turns one decoded row of a pass into the bitmap's blue-green-red bytes.
class TRowWriter {
 public:
  TRowWriter(const TPngHeader& Header, const spng_plte& Palette, const std::string& Name)
      : Header_(Header), Palette_(Palette), Name_(Name) {}

  void Write(const std::uint8_t* Row, const TPass& Pass, std::uint8_t* Line) const {
    for (std::uint32_t k = 0; k < Pass.Width; ++k) {
      std::uint8_t* dst = Line + std::size_t(Pass.X0 + k * Pass.Dx) * 3;
      if (Header_.ColourType == Indexed) {
        const spng_plte_entry& colour = Palette_.entries[Index(Row, k)];
        dst[0] = colour.blue;
        dst[1] = colour.green;
        dst[2] = colour.red;
      } else if (Header_.Depth == 16) {
        for (int c = 0; c < 3; ++c) dst[2 - c] = Reduce(Row + k * 8 + c * 2);
      } else {
        for (int c = 0; c < 3; ++c) dst[2 - c] = Row[k * 3 + c];
      }
    }
  }

 private:
  // A 16-bit sample in the host's byte order, rounded to the nearest 8-bit
  // level: v / 257 with halves impossible, as 257 is odd.
  static std::uint8_t Reduce(const std::uint8_t* Sample) {
    std::uint16_t v;
    std::memcpy(&v, Sample, 2);
    return std::uint8_t((unsigned(v) + 128) / 257);
  }

  std::uint32_t Index(const std::uint8_t* Row, std::uint32_t K) const {
    const unsigned depth = unsigned(Header_.Depth), bit = K * depth;
    const unsigned index = unsigned(Row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    if (index >= Palette_.n_entries)
      throw Exception(Name_ + ": not a valid PNG: a pixel has palette index " +
                      std::to_string(index) + ", beyond the " + std::to_string(Palette_.n_entries) +
                      " colours of the palette");
    return index;
  }

  const TPngHeader& Header_;
  const spng_plte& Palette_;
  const std::string& Name_;
};

void CheckSpng(int Error, const std::string& Name) {
  if (Error == 0) return;
  if (Error == SPNG_EMEM) throw EOutOfMemory(Name + ": out of memory while decoding");
  if (Error == SPNG_ECHUNK_LIMITS)
    throw Exception(Name +
                    ": too large: the PNG's side chunks (text, colour profiles) take more "
                    "than the 8 MiB each or 32 MiB in all that are read, once inflated");
  throw Exception(Name + ": not a valid PNG: " + spng_strerror(Error));
}

TBitmap NewBitmap(const TPngHeader& Header, const std::string& Name) {
  try {
    return TBitmap(int(Header.Width), int(Header.Height), TPixelFormat::pf24bit);
  } catch (const std::bad_alloc&) {
  } catch (const EOutOfMemory&) {
  } catch (const EOutOfResources&) {  // a Windows bitmap is the system's memory
  }
  throw EOutOfMemory(Name + ": out of memory: " + std::to_string(Header.Width) + " x " +
                     std::to_string(Header.Height) + " pixels need " +
                     std::to_string(std::uint64_t(Header.Width) * Header.Height * 3 >> 20) +
                     " MiB");
}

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

TReadLimit MaxPngFileBytes(std::span<const std::uint8_t> Head, const std::string& Name) {
  if (!LooksLikePng(Head)) throw Exception(Name + ": not a PNG file");
  const TPngHeader header = TPngChecker(Head, Name).Header();
  const std::uint64_t pixels = ImageDataBytes(header);
  // Stored blocks take 5 bytes in 65535, data chunks 12 bytes each: a 64th
  // more is room for both unless the chunks are absurdly small.
  return {pixels + pixels / 64 + MaxSideChunksBytes,
          "a PNG of " + std::to_string(header.Width) + " x " + std::to_string(header.Height) +
              " pixels takes, stored uncompressed, with 32 MiB of side chunks"};
}

TBitmap DecodePng(std::span<const std::uint8_t> Data, const std::string& Name) {
  if (!LooksLikePng(Data)) throw Exception(Name + ": not a PNG file");
  const TPngHeader header = TPngChecker(Data, Name).Check();

  spng_alloc memory{spng_memory::Malloc, spng_memory::Realloc, spng_memory::Calloc,
                    spng_memory::Free};
  const std::unique_ptr<spng_ctx, TSpngFree> owner(spng_ctx_new2(&memory, 0));
  spng_ctx* ctx = owner.get();
  if (!ctx) throw EOutOfMemory(Name + ": out of memory while decoding");
  spng_set_image_limits(ctx, MaxImageSide, MaxImageSide);
  // One byte more for the zero that ends an inflated text: the decoder
  // grows its buffer by doubling, and takes a text of 8 MiB only when a
  // buffer of 8 MiB and that byte fit the limit.
  spng_set_chunk_limits(ctx, MaxSideChunkBytes + 1, MaxSideChunksBytes);
  // The byte limits bound the memory, also that of the list each text chunk
  // takes a place in; a count of chunks would only refuse sound files.
  if (spng_set_option(ctx, SPNG_CHUNK_COUNT_LIMIT, std::numeric_limits<int>::max()) != 0)
    throw Exception(Name + ": the PNG decoder refused to take any number of chunks");
  spng_set_png_buffer(ctx, Data.data(), Data.size());
  // 16-bit samples come whole, to be rounded here; libspng would drop the low byte.
  const int format = header.ColourType == Indexed ? SPNG_FMT_PNG
                     : header.Depth == 16         ? SPNG_FMT_RGBA16
                                                  : SPNG_FMT_RGB8;
  CheckSpng(spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_PROGRESSIVE), Name);
  spng_plte palette{};
  if (header.ColourType == Indexed) CheckSpng(spng_get_plte(ctx, &palette), Name);

  TBitmap bitmap = NewBitmap(header, Name);
  std::size_t imageBytes = 0;
  CheckSpng(spng_decoded_image_size(ctx, format, &imageBytes), Name);
  std::vector<std::uint8_t> row(imageBytes / header.Height);
  const TRowWriter writer(header, palette, Name);
  for (int error = 0; error != SPNG_EOI;) {
    spng_row_info info{};
    CheckSpng(spng_get_row_info(ctx, &info), Name);
    error = spng_decode_scanline(ctx, row.data(), row.size());
    if (error != SPNG_EOI) CheckSpng(error, Name);
    writer.Write(row.data(), PassOf(header, info.pass), bitmap.ScanLine(int(info.row_num)));
  }
  // The chunks after the pixels, up to the end marker, must be sound too.
  CheckSpng(spng_decode_chunks(ctx), Name);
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
