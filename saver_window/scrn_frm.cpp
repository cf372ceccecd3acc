#include "saver_window/scrn_frm.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "forms/application_win.h"
#include "imaging/screen_capture.h"
#include "imaging/tent_blur.h"

TScrnFrm* ScrnFrm = nullptr;

namespace {

// Lends a pointer variable to a call that stores a new object in it, and
// hands what was stored to Owner when the call ends, also when it fails after
// storing it, as C++23's std::out_ptr does.
template <typename T>
class TOutPtr {
 public:
  explicit TOutPtr(std::unique_ptr<T>& Owner) : Owner_(Owner) {}
  TOutPtr(const TOutPtr&) = delete;
  TOutPtr& operator=(const TOutPtr&) = delete;
  ~TOutPtr() { Owner_.reset(Stored_); }
  operator T*&() { return Stored_; }

 private:
  std::unique_ptr<T>& Owner_;
  T* Stored_ = nullptr;
};

// Step / FadeSteps * 255, rounded. In whole numbers: no step lands on a half.
std::uint8_t FadeOpacity(int Step) {
  return std::uint8_t((Step * 255 + FadeSteps / 2) / FadeSteps);
}

}  // namespace

void TScrnFrm::FormCreate(TObject* /*Sender*/) {
  std::unique_ptr<TBitmap> bitmap;
  CaptureScreen(TOutPtr(bitmap));
  BlurBitmap(*bitmap, SaverRadius);
  Image1->Picture().Assign(std::move(*bitmap));
  // A tool window has no taskbar button: the running saver shows none.
  const HWND applicationWindow = Application.Handle();
  SetWindowLongA(applicationWindow, GWL_EXSTYLE,
                 GetWindowLongA(applicationWindow, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
  ScrnFrm->Show();
  ShowCursor(FALSE);
  bitmap.reset();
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
