#include "tools/png_codec.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "platform/exceptions.h"
#include "tools/image_file.h"

// libspng decodes, reading through a walk of the chunks that runs just ahead
// of it: what libspng leaves unchecked is checked there first. Every chunk's
// CRC; that the image data inflates, Adler-32 and all, to exactly what the
// header declares (libspng stops reading the data once it has every row, so
// neither a wrong Adler-32 nor gigabytes of surplus data would reach it); and
// the side chunks' own bytes, counted the same on every system, where
// libspng would count its own bookkeeping with them, which differs.

namespace {

constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// What the side chunks (text, colour profiles) may take once inflated: each,
// and all together; also the room they have in a file. The pixels are bounded
// by the header alone. A chunk counts its data as stored, or where that is
// compressed (zTXt, iTXt, iCCP), its compressed part as it inflates.
constexpr std::size_t MaxSideChunkBytes = std::size_t(8) << 20;
constexpr std::size_t MaxSideChunksBytes = std::size_t(32) << 20;

constexpr int Indexed = 3;

// The most a chunk may hold: lengths are 31 bits.
constexpr std::uint32_t MaxChunkLength = 0x7FFFFFFF;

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

  // Where the stream has ended already, its verdict, as Finish gives it.
  void FinishIfEnded() const {
    if (Ended_) Finish();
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

[[noreturn]] void FailIn(const std::string& Name, const std::string& What) {
  throw Exception(Name + ": " + What);
}

std::string Printable(const std::string& Type) {
  std::string s;
  for (char c : Type) s += (c >= 0x20 && c < 0x7F) ? c : '?';
  return s;
}

TPngHeader ReadHeader(const std::uint8_t* p, const std::string& Name) {
  TPngHeader h;
  h.Width = U32Be(p);
  h.Height = U32Be(p + 4);
  h.Depth = p[8];
  h.ColourType = p[9];
  h.Interlaced = p[12] == 1;
  if (h.Width == 0 || h.Height == 0)
    FailIn(Name, "not a valid PNG: " + std::to_string(h.Width) + " x " + std::to_string(h.Height) +
                     " pixels (width and height must be at least 1)");
  if (h.Width > std::uint32_t(MaxImageSide) || h.Height > std::uint32_t(MaxImageSide))
    FailIn(Name, "too large: " + std::to_string(h.Width) + " x " + std::to_string(h.Height) +
                     " pixels (at most " + std::to_string(MaxImageSide) + " x " +
                     std::to_string(MaxImageSide) + " are read)");
  h.Samples = SamplesPerPixel(h.ColourType, h.Depth);
  if (h.Samples == 0)
    FailIn(Name, "not a valid PNG: colour type " + std::to_string(h.ColourType) + " at " +
                     std::to_string(h.Depth) + " bits per sample");
  if (p[12] > 1) FailIn(Name, "not a valid PNG: unknown interlace method " + std::to_string(p[12]));
  return h;
}

std::string EndsBeforeEnd() {
  return "truncated: the file ends before the PNG's end marker (IEND)";
}

std::string Promises(const std::string& Type, std::uint32_t Length, std::uint64_t Held) {
  return "truncated: the PNG chunk '" + Printable(Type) + "' promises " + std::to_string(Length) +
         " bytes but the file holds " + std::to_string(Held);
}

std::string WrongCrc(const std::string& Type) {
  return "damaged: the checksum (CRC) of the PNG chunk '" + Printable(Type) + "' is wrong";
}

// The header chunk at the start of a file's first bytes, its CRC checked.
TPngHeader HeaderOf(std::span<const std::uint8_t> Head, const std::string& Name) {
  const std::size_t left = Head.size() - sizeof Signature;
  if (left < 12) FailIn(Name, EndsBeforeEnd());
  const std::uint8_t* p = Head.data() + sizeof Signature;
  const std::string type(reinterpret_cast<const char*>(p + 4), 4);
  const std::uint32_t length = U32Be(p);
  if (type != "IHDR" || length != 13)
    FailIn(Name, "not a valid PNG: it does not begin with a header");
  if (length > left - 12) FailIn(Name, Promises(type, length, left - 12));
  if (crc32(0, p + 4, 4 + length) != U32Be(p + 8 + length)) FailIn(Name, WrongCrc(type));
  return ReadHeader(p + 8, Name);
}

// libspng keeps every text and suggested-palette chunk it reads, in a list
// that costs bookkeeping of its own for each: a file of millions of tiny
// ones would take gigabytes. The blur has no use for them; they are checked
// and counted here and not passed on.
bool IsPassedOver(const std::string& Type) {
  return Type == "tEXt" || Type == "zTXt" || Type == "iTXt" || Type == "sPLT";
}

bool IsSideChunk(const std::string& Type) {
  return Type != "IHDR" && Type != "PLTE" && Type != "IDAT" && Type != "IEND";
}

// Where the compressed part of a chunk's data begins, or nothing where none
// is compressed, or where the data is too malformed to say (libspng passes
// over such a chunk, and its stored bytes count).
std::optional<std::size_t> CompressedFrom(const std::string& Type,
                                          std::span<const std::uint8_t> Data) {
  const auto nul = [&Data](std::size_t From) -> std::optional<std::size_t> {
    for (std::size_t i = From; i < Data.size(); ++i)
      if (Data[i] == 0) return i;
    return std::nullopt;
  };
  const std::optional<std::size_t> keyword = nul(0);
  if (!keyword) return std::nullopt;
  if (Type == "zTXt" || Type == "iCCP") {
    if (*keyword + 2 > Data.size()) return std::nullopt;
    return *keyword + 2;  // after the compression method
  }
  if (Type == "iTXt") {
    if (*keyword + 3 > Data.size() || Data[*keyword + 1] != 1) return std::nullopt;
    const std::optional<std::size_t> language = nul(*keyword + 3);
    if (!language) return std::nullopt;
    const std::optional<std::size_t> translated = nul(*language + 1);
    if (!translated) return std::nullopt;
    return *translated + 1;
  }
  return std::nullopt;
}

// The bytes a zlib stream inflates to, counted up to Most + 1: where it is
// broken, what came out before the break.
std::uint64_t InflatedBytes(std::span<const std::uint8_t> Data, std::uint64_t Most,
                            const std::string& Name) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw EOutOfMemory(Name + ": out of memory while decoding");
  Bytef scratch[1 << 15];
  stream.next_in = const_cast<Bytef*>(Data.data());
  stream.avail_in = uInt(Data.size());
  int result = Z_OK;
  while (result == Z_OK && stream.total_out <= Most) {
    stream.next_out = scratch;
    stream.avail_out = sizeof scratch;
    result = inflate(&stream, Z_NO_FLUSH);
  }
  const std::uint64_t total = stream.total_out;
  inflateEnd(&stream);
  return total;
}

// The chunks as the file holds them, walked one step ahead of libspng,
// which reads them through this walk: each chunk other than the image data
// is read whole (a side chunk only once its length is within the limits)
// and checked before libspng gets its first byte; the image data goes
// through as it comes, checked on its way, its CRC before libspng reads it.
class TPngWalk {
 public:
  explicit TPngWalk(TByteSource& Source) : Source_(Source) {}
  TPngWalk(const TPngWalk&) = delete;
  TPngWalk& operator=(const TPngWalk&) = delete;

  // libspng's read callback. libspng is C: the walk's faults wait in Fault_.
  static int Read(spng_ctx*, void* User, void* Buffer, std::size_t Size) {
    auto* walk = static_cast<TPngWalk*>(User);
    try {
      walk->Serve(static_cast<std::uint8_t*>(Buffer), Size);
      return 0;
    } catch (...) {
      walk->Fault_ = std::current_exception();
      return SPNG_IO_ERROR;
    }
  }

  // Raises for a failure of libspng: the walk's own fault where it met one;
  // else, in the image data, a wrong CRC of the chunk it stopped in, which
  // tells a damaged file from one that is only wrong, or what the walk's
  // check of the data says where it has seen their end; else libspng's words.
  void Check(int Error) {
    if (Error == 0) return;
    if (Fault_) std::rethrow_exception(Fault_);
    if (IdatLeft_ > 0) CheckRestOfChunk();
    if (ImageData_) ImageData_->FinishIfEnded();
    if (Error == SPNG_EMEM) Fail("out of memory while decoding");
    Fail(std::string("not a valid PNG: ") + spng_strerror(Error));
  }

  // After libspng: the rest of the chunks up to the end marker, and then the
  // end of the file, within the limit.
  void Finish() {
    std::uint8_t scratch[1 << 13];
    while (!Ended_) {
      if (PendingAt_ < Pending_.size()) {
        PendingAt_ = Pending_.size();
      } else if (IdatLeft_ > 0) {
        ReadIdat(scratch, std::size_t(std::min<std::uint64_t>(sizeof scratch, IdatLeft_)));
      } else {
        NextChunk();
      }
    }
    Source_.CheckEnd();
  }

  const TPngHeader& Header() const { return Header_; }

 private:
  [[noreturn]] void Fail(const std::string& What) const { Source_.Fail(What); }

  void Serve(std::uint8_t* Buffer, std::size_t Size) {
    if (Fault_) std::rethrow_exception(Fault_);  // nothing more after a fault
    while (Size > 0) {
      std::size_t n = 0;
      if (PendingAt_ < Pending_.size()) {
        n = std::min(Size, Pending_.size() - PendingAt_);
        std::memcpy(Buffer, Pending_.data() + PendingAt_, n);
        PendingAt_ += n;
      } else if (IdatLeft_ > 0) {
        n = std::size_t(std::min<std::uint64_t>(Size, IdatLeft_));
        ReadIdat(Buffer, n);
      } else if (Ended_) {
        Fail("the PNG decoder read past the end marker (IEND)");
      } else {
        NextChunk();
      }
      Buffer += n;
      Size -= n;
    }
  }

  // Size bytes of the chunk in hand, of which HeldBefore came already; where
  // the file ends first, what it holds is told as the chunk's header is, with
  // room for the CRC.
  void Take(std::uint8_t* Buffer, std::size_t Size, std::uint64_t HeldBefore) {
    const std::size_t n = Source_.Read(Buffer, Size);
    const std::uint64_t held = HeldBefore + n;
    if (n < Size) Fail(Promises(Type_, Length_, held > 4 ? held - 4 : 0));
  }

  // Image data on its way to libspng, into its own buffer.
  void ReadIdat(std::uint8_t* Buffer, std::size_t Size) {
    Take(Buffer, Size, Length_ - IdatLeft_);
    Crc_ = crc32(Crc_, Buffer, uInt(Size));
    IdatLeft_ -= Size;
    try {
      ImageData_->Feed(Buffer, std::uint32_t(Size));
    } catch (const Exception&) {
      CheckRestOfChunk();
      throw;
    }
    if (IdatLeft_ == 0) EndChunk();
  }

  // The rest of the image data chunk in hand and its CRC, which must be right.
  void CheckRestOfChunk() {
    std::uint8_t scratch[1 << 13];
    while (IdatLeft_ > 0) {
      const auto n = std::size_t(std::min<std::uint64_t>(sizeof scratch, IdatLeft_));
      Take(scratch, n, Length_ - IdatLeft_);
      Crc_ = crc32(Crc_, scratch, uInt(n));
      IdatLeft_ -= n;
    }
    EndChunk();
  }

  // The CRC after a chunk's data, checked, and then passed on.
  void EndChunk() {
    Pending_.resize(4);
    PendingAt_ = 0;
    Take(Pending_.data(), 4, Length_);
    if (Crc_ != U32Be(Pending_.data())) Fail(WrongCrc(Type_));
  }

  // Reads the next chunk's header, and the whole chunk where it is not image
  // data, into Pending_, for libspng to read next.
  void NextChunk() {
    if (!Started_) {
      Pending_.resize(sizeof Signature);
      PendingAt_ = 0;
      if (Source_.Read(Pending_.data(), sizeof Signature) < sizeof Signature ||
          !LooksLikePng(Pending_))
        Fail("not a PNG file");
      Started_ = true;
      return;
    }
    std::uint8_t header[8];
    const std::uint64_t at = Source_.Position();
    if (Source_.Read(header, 8) < 8) Fail(EndsBeforeEnd());
    Length_ = U32Be(header);
    Type_.assign(reinterpret_cast<const char*>(header + 4), 4);
    const bool first = !Header_.Width;
    if (first && (Type_ != "IHDR" || Length_ != 13))
      Fail("not a valid PNG: it does not begin with a header");
    if (const std::optional<std::uint64_t> left = Source_.Left()) {
      if (*left < 4) Fail(EndsBeforeEnd());
      if (Length_ > *left - 4) Fail(Promises(Type_, Length_, *left - 4));
    }
    if (Length_ > MaxChunkLength)
      Fail("not a valid PNG: the chunk '" + Printable(Type_) + "' promises " +
           std::to_string(Length_) + " bytes, more than the 2^31 - 1 a PNG chunk may hold");
    Crc_ = crc32(0, header + 4, 4);
    Pending_.assign(header, header + 8);
    PendingAt_ = 0;
    if (Type_ == "IDAT") {
      if (DataEnded_) Fail("not a valid PNG: other chunks lie between its image data chunks");
      InData_ = true;
      IdatLeft_ = Length_;
      if (IdatLeft_ == 0) EndChunk();
      return;
    }
    if (InData_) DataEnded_ = true;
    if (IsSideChunk(Type_) && Length_ > MaxSideChunkBytes) FailSideChunk(at, true);
    // The palette holds 768 bytes at most, the header 13 and the end marker
    // none: a longer one is read no further, on a pipe too.
    if (!IsSideChunk(Type_) && Length_ > MaxSideChunkBytes)
      Fail("not a valid PNG: the chunk '" + Type_ + "' promises " + std::to_string(Length_) +
           " bytes, far more than it may hold");
    // In parts, so that on a pipe a chunk that promises more than the file
    // holds takes no more room than what the file does hold.
    for (std::size_t got = 0, wanted = std::size_t(Length_) + 4; got < wanted;) {
      const std::size_t part = std::min<std::size_t>(wanted - got, 1 << 16);
      Pending_.resize(8 + got + part);
      Take(Pending_.data() + 8 + got, part, got);
      got += part;
    }
    const std::span<const std::uint8_t> data(Pending_.data() + 8, Length_);
    Crc_ = crc32(Crc_, data.data(), uInt(data.size()));
    if (Crc_ != U32Be(Pending_.data() + 8 + Length_)) Fail(WrongCrc(Type_));
    if (first) {
      Header_ = ReadHeader(data.data(), Source_.Name());
      ImageData_.emplace(Header_, Source_.Name());
    } else if (Type_ == "IEND") {
      ImageData_->Finish();
      Ended_ = true;
    } else if (IsSideChunk(Type_)) {
      CountSideChunk(data, at);
    }
  }

  void CountSideChunk(std::span<const std::uint8_t> Data, std::uint64_t At) {
    std::uint64_t size = Data.size();
    const std::uint64_t most =
        std::min<std::uint64_t>(MaxSideChunkBytes, MaxSideChunksBytes - SideBytes_);
    if (const std::optional<std::size_t> from = CompressedFrom(Type_, Data))
      size = InflatedBytes(Data.subspan(*from), most, Source_.Name());
    if (size > MaxSideChunkBytes) FailSideChunk(At, true);
    SideBytes_ += size;
    if (SideBytes_ > MaxSideChunksBytes) FailSideChunk(At, false);
    if (IsPassedOver(Type_)) Pending_.clear();
  }

  [[noreturn]] void FailSideChunk(std::uint64_t At, bool Alone) const {
    const std::string chunk = "the '" + Printable(Type_) + "' chunk at byte " + std::to_string(At);
    Fail(
        "too large: the PNG's side chunks (text, colour profiles) take more than the 8 MiB "
        "each or 32 MiB in all that are read, once inflated: " +
        (Alone ? chunk + " alone holds more than 8 MiB"
               : "with " + chunk + " they hold more than 32 MiB"));
  }

  TByteSource& Source_;
  std::exception_ptr Fault_;
  std::vector<std::uint8_t> Pending_;  // checked bytes that libspng reads next
  std::size_t PendingAt_ = 0;
  bool Started_ = false, InData_ = false, DataEnded_ = false, Ended_ = false;
  std::string Type_;  // of the chunk in hand
  std::uint32_t Length_ = 0;
  std::uint64_t IdatLeft_ = 0;  // image data bytes of the chunk in hand not read yet
  uLong Crc_ = 0;
  std::uint64_t SideBytes_ = 0;
  TPngHeader Header_;
  std::optional<TImageDataCheck> ImageData_;
};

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

// The colour space as libspng read it, up to the image data: only what it
// took as sound, passing over a colour chunk that is not (a wrong size, a
// second one, one after the palette).
void ReadColourSpace(spng_ctx* Context, TPngWalk& Walk, TPngColourSpace& Colour) {
  const auto held = [&Walk](int Error) {
    if (Error == SPNG_ECHUNKAVAIL) return false;
    Walk.Check(Error);
    return true;
  };
  std::uint8_t intent = 0;
  if (held(spng_get_srgb(Context, &intent))) Colour.RenderingIntent = intent;
  std::uint32_t gamma = 0;
  if (held(spng_get_gama_int(Context, &gamma))) Colour.Gamma = gamma;
  spng_chrm_int c{};
  if (held(spng_get_chrm_int(Context, &c)))
    Colour.Chromaticity = {c.white_point_x, c.white_point_y, c.red_x,  c.red_y,
                           c.green_x,       c.green_y,       c.blue_x, c.blue_y};
  spng_iccp profile{};
  // An empty profile describes nothing, and libspng would not write it.
  if (held(spng_get_iccp(Context, &profile)) && profile.profile_len > 0) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(profile.profile);
    Colour.Profile = {profile.profile_name, {bytes, bytes + profile.profile_len}};
  }
  spng_phys size{};
  if (held(spng_get_phys(Context, &size)))
    Colour.PixelSize = {size.ppu_x, size.ppu_y, size.unit_specifier};
}

// libspng encodes into Sink through its write callback. libspng is C: the
// sink's faults wait in Fault_, and win over whatever libspng makes of them.
class TPngEncoder {
 public:
  TPngEncoder(const TByteSink& Sink, const std::string& Name)
      : Context_(spng_ctx_new(SPNG_CTX_ENCODER)), Sink_(Sink), Name_(Name) {
    if (!Context_) Check(SPNG_EMEM);
    Check(spng_set_png_stream(Context_.get(), Write, this));
  }

  spng_ctx* Context() const { return Context_.get(); }

  void Check(int Error) const {
    if (Fault_) std::rethrow_exception(Fault_);
    if (Error == 0) return;
    // Its deflate stream fails to start only for want of memory.
    if (Error == SPNG_EMEM || Error == SPNG_EZLIB_INIT)
      throw EOutOfMemory(Name_ + ": out of memory while encoding the PNG");
    throw Exception(Name_ + ": cannot encode the PNG: " + spng_strerror(Error));
  }

 private:
  static int Write(spng_ctx*, void* User, void* Data, std::size_t Size) {
    auto* encoder = static_cast<TPngEncoder*>(User);
    try {
      encoder->Sink_({static_cast<const std::uint8_t*>(Data), Size});
      return 0;
    } catch (...) {
      encoder->Fault_ = std::current_exception();
      return SPNG_IO_ERROR;
    }
  }

  std::unique_ptr<spng_ctx, TSpngFree> Context_;
  const TByteSink& Sink_;
  const std::string& Name_;
  std::exception_ptr Fault_;
};

void SetColourSpace(const TPngEncoder& Encoder, const TPngColourSpace& Colour, bool Grey) {
  spng_ctx* ctx = Encoder.Context();
  if (Colour.RenderingIntent) Encoder.Check(spng_set_srgb(ctx, *Colour.RenderingIntent));
  if (Colour.Gamma) Encoder.Check(spng_set_gama_int(ctx, *Colour.Gamma));
  if (const auto& c = Colour.Chromaticity) {
    spng_chrm_int chromaticity{c->WhiteX, c->WhiteY, c->RedX,  c->RedY,
                               c->GreenX, c->GreenY, c->BlueX, c->BlueY};
    Encoder.Check(spng_set_chrm_int(ctx, &chromaticity));
  }
  // A grey profile only on a grey picture; libspng compresses it itself.
  if (Colour.Profile && Grey == Colour.Grey) {
    spng_iccp profile{};
    Colour.Profile->Name.copy(profile.profile_name, sizeof profile.profile_name - 1);
    profile.profile_len = Colour.Profile->Bytes.size();
    profile.profile =
        reinterpret_cast<char*>(const_cast<std::uint8_t*>(Colour.Profile->Bytes.data()));
    Encoder.Check(spng_set_iccp(ctx, &profile));
  }
  if (const auto& p = Colour.PixelSize) {
    spng_phys size{p->X, p->Y, p->Unit};
    Encoder.Check(spng_set_phys(ctx, &size));
  }
}

}  // namespace

bool LooksLikePng(std::span<const std::uint8_t> Data) {
  return Data.size() >= sizeof Signature &&
         std::memcmp(Data.data(), Signature, sizeof Signature) == 0;
}

TReadLimit MaxPngFileBytes(std::span<const std::uint8_t> Head, const std::string& Name) {
  if (!LooksLikePng(Head)) throw Exception(Name + ": not a PNG file");
  const TPngHeader header = HeaderOf(Head, Name);
  const std::uint64_t pixels = ImageDataBytes(header);
  // Stored blocks take 5 bytes in 65535, data chunks 12 bytes each: a 64th
  // more is room for both unless the chunks are absurdly small.
  return {pixels + pixels / 64 + MaxSideChunksBytes,
          "a PNG of " + std::to_string(header.Width) + " x " + std::to_string(header.Height) +
              " pixels takes, stored uncompressed, with 32 MiB of side chunks"};
}

TBitmap DecodePng(TByteSource& Source, TPngColourSpace* Colour) {
  const std::string& name = Source.Name();
  Source.SetLimit(MaxPngFileBytes(Source.Head(sizeof Signature + 8 + 13 + 4), name));
  TPngWalk walk(Source);

  const std::unique_ptr<spng_ctx, TSpngFree> owner(spng_ctx_new(0));
  spng_ctx* ctx = owner.get();
  if (!ctx) throw EOutOfMemory(name + ": out of memory while decoding");
  spng_set_image_limits(ctx, MaxImageSide, MaxImageSide);
  // The walk holds the side chunks to their limits before libspng sees
  // them; its own limits, which count its bookkeeping too, are only room.
  spng_set_chunk_limits(ctx, 4 * MaxSideChunkBytes, SIZE_MAX);
  if (spng_set_option(ctx, SPNG_CHUNK_COUNT_LIMIT, std::numeric_limits<int>::max()) != 0)
    throw Exception(name + ": the PNG decoder refused to take any number of chunks");
  walk.Check(spng_set_png_stream(ctx, TPngWalk::Read, &walk));
  walk.Check(spng_decode_chunks(ctx));  // up to the image data
  const TPngHeader& header = walk.Header();
  if (Colour) {
    ReadColourSpace(ctx, walk, *Colour);
    Colour->Grey = header.ColourType == 0 || header.ColourType == 4;
  }
  // 16-bit samples come whole, to be rounded here; libspng would drop the low byte.
  const int format = header.ColourType == Indexed ? SPNG_FMT_PNG
                     : header.Depth == 16         ? SPNG_FMT_RGBA16
                                                  : SPNG_FMT_RGB8;
  walk.Check(spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_PROGRESSIVE));
  spng_plte palette{};
  if (header.ColourType == Indexed) walk.Check(spng_get_plte(ctx, &palette));

  TBitmap bitmap = NewBitmap(header, name);
  std::size_t imageBytes = 0;
  walk.Check(spng_decoded_image_size(ctx, format, &imageBytes));
  std::vector<std::uint8_t> row(imageBytes / header.Height);
  const TRowWriter writer(header, palette, name);
  for (int error = 0; error != SPNG_EOI;) {
    spng_row_info info{};
    walk.Check(spng_get_row_info(ctx, &info));
    error = spng_decode_scanline(ctx, row.data(), row.size());
    if (error != SPNG_EOI) walk.Check(error);
    writer.Write(row.data(), PassOf(header, info.pass), bitmap.ScanLine(int(info.row_num)));
  }
  // The chunks after the pixels, up to the end marker, must be sound too.
  walk.Check(spng_decode_chunks(ctx));
  walk.Finish();

  return bitmap;
}

TBitmap DecodePng(std::span<const std::uint8_t> Data, const std::string& Name) {
  TMemorySource source(Data, Name);
  return DecodePng(source);
}

void WritePng(const TBitmap& Bitmap, const TPngColourSpace& Colour, const TByteSink& Sink,
              const std::string& Name) {
  const int width = Bitmap.Width(), height = Bitmap.Height();
  bool grey = Colour.Grey;
  for (int y = 0; y < height && grey; ++y) {
    const std::uint8_t* src = Bitmap.ScanLine(y);
    for (int x = 0; x < width && grey; ++x, src += 3) grey = src[0] == src[1] && src[1] == src[2];
  }
  const int channels = grey ? 1 : 3;
  const TPngEncoder encoder(Sink, Name);
  spng_ctx* ctx = encoder.Context();
  spng_ihdr header{};
  header.width = std::uint32_t(width);
  header.height = std::uint32_t(height);
  header.bit_depth = 8;
  header.color_type = grey ? SPNG_COLOR_TYPE_GRAYSCALE : SPNG_COLOR_TYPE_TRUECOLOR;
  encoder.Check(spng_set_ihdr(ctx, &header));
  SetColourSpace(encoder, Colour, grey);
  // Level 3, every filter tried on each row: on a 4K screen level 6 took 48 %
  // longer for a fifth less, level 1 saved 14 % for a fifth more.
  encoder.Check(spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 3));
  encoder.Check(spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG,
                                  SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
  std::vector<std::uint8_t> row(std::size_t(width) * std::size_t(channels));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = Bitmap.ScanLine(y);
    std::uint8_t* dst = row.data();
    for (int x = 0; x < width; ++x, src += 3, dst += channels) {
      dst[0] = src[2];
      if (grey) continue;
      dst[1] = src[1];
      dst[2] = src[0];
    }
    // The last row ends the image data and writes the end marker.
    const int expected = y + 1 < height ? 0 : SPNG_EOI;
    const int error = spng_encode_row(ctx, row.data(), row.size());
    encoder.Check(error == expected ? 0 : error != 0 ? error : SPNG_EINTERNAL);
  }
}

std::vector<std::uint8_t> EncodePng(const TBitmap& Bitmap, const TPngColourSpace& Colour) {
  std::vector<std::uint8_t> file;
  WritePng(
      Bitmap, Colour,
      [&file](std::span<const std::uint8_t> Data) {
        file.insert(file.end(), Data.begin(), Data.end());
      },
      "PNG");
  return file;
}

std::vector<std::uint8_t> EncodePng(const TBitmap& Bitmap) { return EncodePng(Bitmap, {}); }
