// Scoped GDI handles, after WIL's unique_any: one move-only owner, and each
// kind of handle a one-line alias of it, so that no error path can leak a
// device context, an object or a selection. What a handle needs to be given
// back (the window of a DC from GetDC, the DC a selection was made in) lives
// beside it in the owner, as its close step's state.
#pragma once

#include <windows.h>

#include <type_traits>
#include <utility>

namespace gdi {

// TTraits names the handle (THandle), its value when nothing is owned
// (Invalid), what closing needs besides the handle (TState) and Close. Traits
// that also have Open take the handle themselves: the owner is made from
// Open's arguments, as unique_select is from a DC and an object.
template <typename TTraits>
class unique_any {
 public:
  using THandle = typename TTraits::THandle;
  using TState = typename TTraits::TState;

  unique_any() = default;
  // Takes over a handle that is open already and needs no state to close.
  explicit unique_any(THandle Value) requires std::is_empty_v<TState> : Value_(Value) {}
  template <typename... TArgs>
  requires requires(TState& State, TArgs... Args) { TTraits::Open(State, Args...); }
  explicit unique_any(TArgs... Args) : Value_(TTraits::Open(State_, Args...)) {}

  unique_any(const unique_any&) = delete;
  unique_any& operator=(const unique_any&) = delete;
  unique_any(unique_any&& Other) noexcept
      : State_(std::move(Other.State_)), Value_(std::exchange(Other.Value_, TTraits::Invalid)) {}
  unique_any& operator=(unique_any&& Other) noexcept {
    if (this != &Other) {
      Close();
      State_ = std::move(Other.State_);
      Value_ = std::exchange(Other.Value_, TTraits::Invalid);
    }
    return *this;
  }
  ~unique_any() { Close(); }

  THandle Get() const { return Value_; }
  // Hands the handle over to whoever closes it from now on.
  THandle Release() { return std::exchange(Value_, TTraits::Invalid); }
  explicit operator bool() const { return Value_ != TTraits::Invalid; }

 private:
  void Close() {
    if (*this) TTraits::Close(State_, std::exchange(Value_, TTraits::Invalid));
  }

  // Before the handle: Open fills it in while the handle is being made.
  TState State_{};
  THandle Value_ = TTraits::Invalid;
};

struct TNoState {};

template <typename THandleType, auto CloseFunction>
struct TCloseTraits {
  using THandle = THandleType;
  using TState = TNoState;
  static constexpr THandle Invalid = nullptr;
  static void Close(TNoState, THandle Value) { CloseFunction(Value); }
};

// A window's DC from GetDC goes back with ReleaseDC on the same window.
struct TWindowDcTraits {
  using THandle = HDC;
  using TState = HWND;
  static constexpr THandle Invalid = nullptr;
  static HDC Open(HWND& Window, HWND Of) { return GetDC(Window = Of); }
  static void Close(HWND Window, HDC Dc) { ReleaseDC(Window, Dc); }
};

// A paint DC goes back with EndPaint, which needs what BeginPaint filled in.
struct TPaintState {
  HWND Window = nullptr;
  PAINTSTRUCT Paint{};
};
struct TPaintDcTraits {
  using THandle = HDC;
  using TState = TPaintState;
  static constexpr THandle Invalid = nullptr;
  static HDC Open(TPaintState& State, HWND Window) {
    State.Window = Window;
    return BeginPaint(Window, &State.Paint);
  }
  static void Close(TPaintState& State, HDC) { EndPaint(State.Window, &State.Paint); }
};

// The owned handle is the object that the selection replaced: it goes back
// into the DC, so that a DC is never deleted with one of our objects in it.
struct TSelectionTraits {
  using THandle = HGDIOBJ;
  using TState = HDC;
  static constexpr THandle Invalid = nullptr;
  static HGDIOBJ Open(HDC& Dc, HDC Into, HGDIOBJ Object) {
    const HGDIOBJ previous = SelectObject(Dc = Into, Object);
    return previous == HGDI_ERROR ? Invalid : previous;
  }
  static void Close(HDC Dc, HGDIOBJ Previous) { SelectObject(Dc, Previous); }
};

// A DC's state kept by SaveDC, put back by RestoreDC: clipping and selections
// made in between go with it.
struct TSavedDcTraits {
  using THandle = int;
  using TState = HDC;
  static constexpr THandle Invalid = 0;
  static int Open(HDC& Dc, HDC Of) { return SaveDC(Dc = Of); }
  static void Close(HDC Dc, int Saved) { RestoreDC(Dc, Saved); }
};

// A DC from CreateCompatibleDC / CreateDC, given back with DeleteDC.
using unique_hdc = unique_any<TCloseTraits<HDC, DeleteDC>>;
using unique_hbitmap = unique_any<TCloseTraits<HBITMAP, DeleteObject>>;
using unique_hbrush = unique_any<TCloseTraits<HBRUSH, DeleteObject>>;
using unique_window_dc = unique_any<TWindowDcTraits>;
using unique_paint_dc = unique_any<TPaintDcTraits>;
using unique_select = unique_any<TSelectionTraits>;
using unique_saved_dc = unique_any<TSavedDcTraits>;

}  // namespace gdi
