// Test-only: checks the Windows side of TBitmap, where GDI and ScanLine must
// see the same bytes. Prints one line per failed check and exits with 1 if
// any failed; "ok" and 0 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/bitmap.h"
#include "platform/bitmap_win.h"
#include "platform/exceptions.h"
#include "platform/fresh_block.h"

namespace {

int Failures = 0;

void Check(bool Ok, const char* Format, const char* What) {
  if (Ok) return;
  ++Failures;
  std::printf("FAILED %s: %s\n", Format, What);
}

// Colours that 5-6-5 holds exactly, so that every format gives them back.
const COLORREF kInk = RGB(0x84, 0x41, 0x21);
const COLORREF kWhite = RGB(255, 255, 255);

bool AllWhite(const TBitmap& Bitmap) {
  const std::size_t used = std::size_t(Bitmap.Width()) * BitsPerPixel(Bitmap.PixelFormat()) / 8;
  for (int y = 0; y < Bitmap.Height(); ++y)
    for (std::size_t i = 0; i < used; ++i)
      if (Bitmap.ScanLine(y)[i] != 0xFF) return false;
  return true;
}

void CheckFormat(TPixelFormat Format, const char* Name) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(Format);
  bitmap.SetWidth(7);
  Check(CanvasHandle(bitmap) == nullptr, Name, "a bitmap without pixels has no canvas");
  bitmap.SetHeight(5);
  Check(AllWhite(bitmap), Name, "new pixels are white in ScanLine");

  const HDC canvas = CanvasHandle(bitmap);
  Check(canvas != nullptr && canvas == CanvasHandle(bitmap), Name, "one canvas, made once");
  Check(GetPixel(canvas, 6, 4) == kWhite, Name, "new pixels are white for GDI");
  BITMAP info{};
  GetObject(BitmapHandle(bitmap), sizeof info, &info);
  Check(info.bmWidth == 7 && info.bmHeight == 5 && info.bmBitsPixel == BitsPerPixel(Format), Name,
        "the DIB section has the bitmap's size and format");

  // GDI draws row 1 from the top; ScanLine(1) must see it.
  SetPixel(canvas, 2, 1, kInk);
  TBitmap copy(bitmap);
  copy.SetPixelFormat(TPixelFormat::pf24bit);
  const std::uint8_t* p = copy.ScanLine(1) + 2 * 3;
  Check(p[0] == GetBValue(kInk) && p[1] == GetGValue(kInk) && p[2] == GetRValue(kInk), Name,
        "a pixel GDI drew is in ScanLine, rows top-down");

  // And what ScanLine writes, GDI reads.
  std::memcpy(bitmap.ScanLine(3), bitmap.ScanLine(1), bitmap.Stride());
  Check(GetPixel(canvas, 2, 3) == kInk, Name, "a pixel written through ScanLine is seen by GDI");
}

void CheckOutOfResources() {
  // Fits the address range check, but no system has a 3.6 GB DIB section to give.
  TBitmap bitmap(3, 2, TPixelFormat::pf32bit);
  bool raised = false;
  try {
    bitmap.SetSize(30000, 30000);
  } catch (const EOutOfResources&) {
    raised = true;
  } catch (const Exception&) {
  }
  Check(raised, "pf32bit", "a bitmap too large for the system raises EOutOfResources");
  Check(bitmap.Width() == 3 && bitmap.Height() == 2 && AllWhite(bitmap), "pf32bit",
        "and the bitmap keeps its pixels");
}

// As the saver's capture is made: with room for the blur's working image
// below its rows, which GDI draws into as into any other, and which the next
// fresh block takes over, writable to its end, once the bitmap is converted.
void CheckRoom() {
  constexpr std::size_t room = 256 * 1024;
  TBitmap bitmap;
  bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  bitmap.SetRoom(room);
  bitmap.SetWidth(7);
  bitmap.SetHeight(5);
  Check(AllWhite(bitmap), "pf32bit with room", "new pixels are white in ScanLine");
  const HDC canvas = CanvasHandle(bitmap);
  SetPixel(canvas, 6, 4, kInk);
  Check(GetPixel(canvas, 6, 3) == kWhite && GetPixel(canvas, 6, 4) == kInk, "pf32bit with room",
        "GDI draws into its rows");
  const std::uint8_t* pixels = bitmap.ScanLine(0);
  bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  const std::uint8_t* p = bitmap.ScanLine(4) + 6 * 3;
  Check(p[0] == GetBValue(kInk) && p[1] == GetGValue(kInk) && p[2] == GetRValue(kInk),
        "pf32bit with room", "the pixel GDI drew is converted");
  TFreshBlock block(room, 64);
  Check(block.Data() == pixels, "pf32bit with room",
        "the next fresh block takes its memory over once it is converted");
  std::memset(block.Data(), 0xA5, room);
}

}  // namespace

int main() {
  CheckFormat(TPixelFormat::pf16bit, "pf16bit");
  CheckFormat(TPixelFormat::pf24bit, "pf24bit");
  CheckFormat(TPixelFormat::pf32bit, "pf32bit");
  CheckOutOfResources();
  CheckRoom();
  if (Failures == 0) std::printf("ok\n");
  return Failures == 0 ? 0 : 1;
}
