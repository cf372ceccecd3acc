#include "saver_window/scrn_frm.h"

#include <windows.h>

#include <cstdint>

#include "forms/application_win.h"
#include "imaging/screen_capture.h"
#include "imaging/tent_blur.h"

TScrnFrm* ScrnFrm = nullptr;

namespace {

// The handler's bitmap variable. CaptureScreen stores the new bitmap in it
// before anything can fail, so whatever it holds is freed on every path.
class TBitmapVariable {
 public:
  TBitmapVariable() = default;
  TBitmapVariable(const TBitmapVariable&) = delete;
  TBitmapVariable& operator=(const TBitmapVariable&) = delete;
  ~TBitmapVariable() { Free(); }

  TBitmap*& Variable() { return Bitmap_; }
  TBitmap* Get() const { return Bitmap_; }
  void Free() {
    delete Bitmap_;
    Bitmap_ = nullptr;
  }

 private:
  TBitmap* Bitmap_ = nullptr;
};

// Step / FadeSteps * 255, rounded. In whole numbers: no step lands on a half.
std::uint8_t FadeOpacity(int Step) {
  return std::uint8_t((Step * 255 + FadeSteps / 2) / FadeSteps);
}

}  // namespace

void TScrnFrm::FormCreate(TObject* /*Sender*/) {
  TBitmapVariable bitmap;
  CaptureScreen(bitmap.Variable());
  BlurBitmap(*bitmap.Get(), SaverRadius);
  Image1->Picture().Assign(bitmap.Get());
  // A tool window has no taskbar button: the running saver shows none.
  const HWND applicationWindow = Application.Handle();
  SetWindowLongA(applicationWindow, GWL_EXSTYLE,
                 GetWindowLongA(applicationWindow, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
  ScrnFrm->Show();
  ShowCursor(FALSE);
  bitmap.Free();
  for (int step = 1; step <= FadeSteps; ++step) {
    ScrnFrm->SetAlphaBlendValue(FadeOpacity(step));
    Application.ProcessMessages();
    Sleep(5);
  }
}

void TScrnFrm::Image1Click(TObject* /*Sender*/) {
  ShowCursor(TRUE);
  Application.Terminate();
}
