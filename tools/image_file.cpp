#include "tools/image_file.h"

#include <algorithm>
#include <cctype>

#include "platform/exceptions.h"
#include "tools/bmp_codec.h"
#include "tools/file_io.h"
#include "tools/png_codec.h"

namespace {

std::string LowerExtension(const std::string& Path) {
  const std::size_t slash = Path.find_last_of("/\\");
  const std::size_t dot = Path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = Path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

[[noreturn]] void FailUnknown(std::span<const std::uint8_t> Data, const std::string& Name) {
  if (Data.empty()) throw Exception(Name + ": empty file, not a BMP or PNG picture");
  throw Exception(Name + ": not a BMP or PNG picture");
}

}  // namespace

TImageFormat FormatForPath(const std::string& Path) {
  const std::string ext = LowerExtension(Path);
  if (ext == ".bmp") return TImageFormat::Bmp;
  if (ext == ".png") return TImageFormat::Png;
  throw Exception(Path + ": unknown output format " +
                  (ext.empty() ? std::string("(no extension)") : "'" + ext + "'") +
                  ": the name must end in .bmp or .png");
}

TImage ReadImage(const std::string& Path) {
  const std::unique_ptr<TByteSource> source = OpenFileSource(Path);
  const std::span<const std::uint8_t> head = source->Head(ImageHeadBytes);
  TImage image;
  if (LooksLikeBmp(head))
    image.Bitmap = DecodeBmp(*source);
  else if (LooksLikePng(head))
    image.Bitmap = DecodePng(*source, &image.ColourSpace);
  else
    FailUnknown(head, Path);
  return image;
}

void WriteImage(TOutputFile& File, const TImage& Image) {
  const TImageFormat format = FormatForPath(File.Path());
  if (Image.Bitmap.Width() <= 0 || Image.Bitmap.Height() <= 0)
    throw Exception("a picture without pixels cannot be written");
  if (Image.Bitmap.PixelFormat() != TPixelFormat::pf24bit) {
    TImage converted{Image.Bitmap, Image.ColourSpace};
    converted.Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    return WriteImage(File, converted);
  }
  const TByteSink sink = [&File](std::span<const std::uint8_t> Data) { File.Write(Data); };
  if (format == TImageFormat::Bmp)
    WriteBmp(Image.Bitmap, sink);
  else
    WritePng(Image.Bitmap, Image.ColourSpace, sink, File.Path());
}
