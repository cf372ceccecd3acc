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

  HWND Handle() const { return Handle_; }
  bool HandleAllocated() const { return Handle_ != nullptr; }

 protected:
  // Registers ClassName on first use. Raises EOutOfResources when the system
  // gives no window.
  void CreateHandle(const char* ClassName, DWORD ExStyle, DWORD Style, const RECT& Bounds,
                    HWND Owner, const char* Caption = "");
  void DestroyHandle();

  // Errors raised here are reported by the application and do not pass into
  // the system's code, which could not unwind them.
  virtual LRESULT WindowProc(UINT Message, WPARAM WParam, LPARAM LParam);

 private:
  static LRESULT CALLBACK StaticWindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  HWND Handle_ = nullptr;
};
