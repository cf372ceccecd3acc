#include <windows.h>

#include "imaging/screen_capture.h"
#include "imaging/tent_blur.h"
#include "platform/bitmap_win.h"
#include "platform/gdi_handles_win.h"
#include "platform/screen.h"

void CaptureScreen(TBitmap*& Bitmap) {
  Bitmap = new TBitmap();
  Bitmap->SetPixelFormat(DevicePixelFormat());
  // The blur converts the capture to 24 bits first and then makes its working
  // image: made with room for that, the capture hands the image its pages, so
  // that they come in once, not twice, before the window can show.
  Bitmap->SetRoom(BlurWorkingBytes(Screen.Width(), Screen.Height()));
  Bitmap->SetWidth(Screen.Width());
  Bitmap->SetHeight(Screen.Height());

  const gdi::unique_window_dc desktopDc(GetDesktopWindow());
  // A failed copy leaves the bitmap white, which the saver can still show;
  // hence neither GetDC nor BitBlt is checked. SRCCOPY alone: CAPTUREBLT
  // would also pull in layered windows and make the cursor flicker.
  BitBlt(CanvasHandle(*Bitmap), 0, 0, Screen.Width(), Screen.Height(), desktopDc.Get(), 0, 0,
         SRCCOPY);
}
