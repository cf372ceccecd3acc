#include "forms/window_win.h"

#include <exception>
#include <set>
#include <string>

#include "platform/exceptions.h"

namespace {

void RegisterClassOnce(const char* ClassName, WNDPROC Procedure) {
  static std::set<std::string> registered;
  if (registered.count(ClassName)) return;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = ClassName;
  // No CS_DBLCLKS: a second press in quick succession is a press like any other.
  if (!RegisterClassA(&windowClass)) throw EOutOfResources("Error creating window class");
  registered.insert(ClassName);
}

// Until the application installs its report: as an unhandled error.
[[noreturn]] void EndProgram() { std::terminate(); }

}  // namespace

// Constant-initialised, so that it holds before any constructor installs a
// handler in its place.
constinit TWindow::TErrorHandler TWindow::ErrorHandler_ = EndProgram;

TWindow::~TWindow() { DestroyHandle(); }

HWND TWindow::Handle() {
  if (!Handle_) CreateWindowHandle();
  return Handle_;
}

void TWindow::CreateHandle(const char* ClassName, DWORD ExStyle, DWORD Style, const RECT& Bounds,
                           HWND Owner, const char* Caption) {
  RegisterClassOnce(ClassName, StaticWindowProc);
  CreateWindowExA(ExStyle, ClassName, Caption, Style, Bounds.left, Bounds.top,
                  Bounds.right - Bounds.left, Bounds.bottom - Bounds.top, Owner, nullptr,
                  GetModuleHandleA(nullptr), this);
  if (!Handle_) throw EOutOfResources("Error creating window");
}

void TWindow::DestroyHandle() {
  if (Handle_) DestroyWindow(Handle_);
}

LRESULT TWindow::WindowProc(UINT Message, WPARAM WParam, LPARAM LParam) {
  return DefWindowProcA(Handle_, Message, WParam, LParam);
}

LRESULT CALLBACK TWindow::StaticWindowProc(HWND Window, UINT Message, WPARAM WParam,
                                           LPARAM LParam) {
  auto* self = reinterpret_cast<TWindow*>(GetWindowLongPtrA(Window, GWLP_USERDATA));
  if (Message == WM_NCCREATE) {
    self = static_cast<TWindow*>(reinterpret_cast<CREATESTRUCTA*>(LParam)->lpCreateParams);
    self->Handle_ = Window;
    SetWindowLongPtrA(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  if (!self) return DefWindowProcA(Window, Message, WParam, LParam);
  LRESULT result = 0;
  try {
    result = self->WindowProc(Message, WParam, LParam);
  } catch (...) {
    ErrorHandler_();
  }
  if (Message == WM_NCDESTROY) {
    SetWindowLongPtrA(Window, GWLP_USERDATA, 0);
    self->Handle_ = nullptr;
  }
  return result;
}
