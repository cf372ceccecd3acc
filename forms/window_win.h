// A C++ object behind a system window. One static window procedure serves
// every class: it binds the object to its HWND on WM_NCCREATE, from the
// pointer passed to CreateWindowEx, and sends each message on to the object.
#pragma once

#include <windows.h>

class TWindow {
 public:
  TWindow() = default;
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;
  virtual ~TWindow();

  // The window, made on first use.
  HWND Handle();
  bool HandleAllocated() const { return Handle_ != nullptr; }

  // Reports the error being handled; called inside a catch. Errors must not
  // pass into the system's code, which could not unwind them, so a window
  // procedure's errors come here. The application installs its report; until
  // then such an error ends the program as unhandled errors do.
  using TErrorHandler = void (*)();
  static void SetErrorHandler(TErrorHandler Handler) { ErrorHandler_ = Handler; }

 protected:
  // Makes the window, by a call of CreateHandle.
  virtual void CreateWindowHandle() = 0;
  // Registers ClassName on first use. Raises EOutOfResources when the system
  // gives no window.
  void CreateHandle(const char* ClassName, DWORD ExStyle, DWORD Style, const RECT& Bounds,
                    HWND Owner, const char* Caption = "");
  void DestroyHandle();

  virtual LRESULT WindowProc(UINT Message, WPARAM WParam, LPARAM LParam);

 private:
  static LRESULT CALLBACK StaticWindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  static TErrorHandler ErrorHandler_;
  HWND Handle_ = nullptr;
};
