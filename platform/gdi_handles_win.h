// Scoped GDI handles: each handle type is one alias of a single move-only
// owner, so no error path can leak a device context or a bitmap.
#pragma once

#include <windows.h>

#include <utility>

namespace gdi {

template <typename Handle, typename Close>
class TUniqueHandle {
 public:
  TUniqueHandle() = default;
  explicit TUniqueHandle(Handle Value) : Value_(Value) {}
  TUniqueHandle(const TUniqueHandle&) = delete;
  TUniqueHandle& operator=(const TUniqueHandle&) = delete;
  TUniqueHandle(TUniqueHandle&& Other) noexcept : Value_(Other.Release()) {}
  TUniqueHandle& operator=(TUniqueHandle&& Other) noexcept {
    if (this != &Other) Reset(Other.Release());
    return *this;
  }
  ~TUniqueHandle() { Reset(); }

  Handle Get() const { return Value_; }
  explicit operator bool() const { return Value_ != nullptr; }

  Handle Release() { return std::exchange(Value_, nullptr); }
  void Reset(Handle Value = nullptr) {
    if (Value_) Close{}(Value_);
    Value_ = Value;
  }

 private:
  Handle Value_ = nullptr;
};

struct TDeleteDC {
  void operator()(HDC Dc) const { DeleteDC(Dc); }
};
struct TDeleteObject {
  void operator()(HGDIOBJ Object) const { DeleteObject(Object); }
};

// A DC from CreateCompatibleDC / CreateDC, given back with DeleteDC.
using unique_hdc = TUniqueHandle<HDC, TDeleteDC>;
using unique_hbitmap = TUniqueHandle<HBITMAP, TDeleteObject>;
using unique_hgdiobj = TUniqueHandle<HGDIOBJ, TDeleteObject>;

// A window's DC from GetDC. It goes back with ReleaseDC on the same window,
// which is why it keeps the window beside the handle.
class unique_window_dc {
 public:
  unique_window_dc() = default;
  unique_window_dc(HWND Window, HDC Dc) : Window_(Window), Dc_(Dc) {}
  unique_window_dc(const unique_window_dc&) = delete;
  unique_window_dc& operator=(const unique_window_dc&) = delete;
  unique_window_dc(unique_window_dc&& Other) noexcept
      : Window_(Other.Window_), Dc_(std::exchange(Other.Dc_, nullptr)) {}
  unique_window_dc& operator=(unique_window_dc&& Other) noexcept {
    if (this != &Other) {
      Reset();
      Window_ = Other.Window_;
      Dc_ = std::exchange(Other.Dc_, nullptr);
    }
    return *this;
  }
  ~unique_window_dc() { Reset(); }

  HDC Get() const { return Dc_; }
  HWND Window() const { return Window_; }
  explicit operator bool() const { return Dc_ != nullptr; }

  void Reset() {
    if (Dc_) ReleaseDC(Window_, std::exchange(Dc_, nullptr));
  }

 private:
  HWND Window_ = nullptr;
  HDC Dc_ = nullptr;
};

// GetDC as a scoped call: the DC goes back when the result goes out of scope.
inline unique_window_dc ScopedGetDC(HWND Window) { return {Window, ::GetDC(Window)}; }

// Puts back the object that SelectObject replaced, so that a DC is never
// deleted with one of our objects still selected into it.
class unique_select {
 public:
  unique_select() = default;
  unique_select(HDC Dc, HGDIOBJ Object) : Dc_(Dc), Previous_(SelectObject(Dc, Object)) {}
  unique_select(const unique_select&) = delete;
  unique_select& operator=(const unique_select&) = delete;
  unique_select(unique_select&& Other) noexcept
      : Dc_(Other.Dc_), Previous_(std::exchange(Other.Previous_, nullptr)) {}
  unique_select& operator=(unique_select&& Other) noexcept {
    if (this != &Other) {
      Reset();
      Dc_ = Other.Dc_;
      Previous_ = std::exchange(Other.Previous_, nullptr);
    }
    return *this;
  }
  ~unique_select() { Reset(); }

  // False when the selection failed and nothing is selected.
  explicit operator bool() const { return Previous_ != nullptr && Previous_ != HGDI_ERROR; }

  void Reset() {
    if (*this) SelectObject(Dc_, Previous_);
    Previous_ = nullptr;
  }

 private:
  HDC Dc_ = nullptr;
  HGDIOBJ Previous_ = nullptr;
};

}  // namespace gdi
