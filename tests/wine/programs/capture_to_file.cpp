// Test-only: captures the screen as the saver does and writes what it got,
// so that a test can hold it against the picture on the display.
//
//   capture_to_file OUTPUT
//
// OUTPUT holds one text line "nebulo-capture WIDTH HEIGHT BITS STRIDE
// STRIDE24", the captured rows as they are (HEIGHT x STRIDE bytes, top row
// first), then the same picture converted to 24 bits (HEIGHT x STRIDE24).
#include <cstdio>
#include <memory>
#include <string>

#include "imaging/screen_capture.h"
#include "platform/exceptions.h"

namespace {

bool WriteRows(std::FILE* File, const TBitmap& Bitmap) {
  for (int y = 0; y < Bitmap.Height(); ++y)
    if (std::fwrite(Bitmap.ScanLine(y), 1, Bitmap.Stride(), File) != Bitmap.Stride()) return false;
  return true;
}

bool WriteCapture(const char* Path, TBitmap& Bitmap) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(Path, "wb"), std::fclose);
  if (!file) return false;
  const std::size_t stride24 =
      TBitmap::StrideFor(Bitmap.Width(), Bitmap.Height(), TPixelFormat::pf24bit);
  const std::string header =
      "nebulo-capture " + std::to_string(Bitmap.Width()) + " " + std::to_string(Bitmap.Height()) +
      " " + std::to_string(BitsPerPixel(Bitmap.PixelFormat())) + " " +
      std::to_string(Bitmap.Stride()) + " " + std::to_string(stride24) + "\n";
  if (std::fputs(header.c_str(), file.get()) < 0 || !WriteRows(file.get(), Bitmap)) return false;
  Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  return WriteRows(file.get(), Bitmap) && std::fclose(file.release()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: capture_to_file OUTPUT\n");
    return 2;
  }
  TBitmap* bitmap = nullptr;
  try {
    CaptureScreen(bitmap);
  } catch (const Exception& e) {
    std::fprintf(stderr, "capture_to_file: %s (bitmap %s)\n", e.what(),
                 bitmap ? "was set" : "was not set");
    delete bitmap;
    return 3;
  }
  std::unique_ptr<TBitmap> owned(bitmap);
  if (!WriteCapture(argv[1], *owned)) {
    std::fprintf(stderr, "capture_to_file: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
