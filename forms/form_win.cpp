#include "forms/form_win.h"

#include <windowsx.h>

#include <string_view>
#include <utility>

#include "forms/application_win.h"
#include "platform/command_line.h"
#include "platform/gdi_handles_win.h"

namespace {

// The layout text as the executable carries it, with no copy of its own.
std::string_view LoadLayoutText(const std::string& ResourceName) {
  const HRSRC info = FindResourceA(nullptr, ResourceName.c_str(), MAKEINTRESOURCEA(10));
  const HGLOBAL data = info ? LoadResource(nullptr, info) : nullptr;
  const void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) throw EResNotFound("Resource " + ResourceName + " not found");
  return {static_cast<const char*>(bytes), SizeofResource(nullptr, info)};
}

DWORD WindowStyle(const TFormDesign& Design) {
  if (Design.BorderStyle == TFormBorderStyle::bsNone) return WS_POPUP;
  DWORD style =
      WS_CAPTION | (Design.BorderStyle == TFormBorderStyle::bsSizeable ? WS_THICKFRAME : WS_BORDER);
  if (Design.BorderIcons & biSystemMenu) style |= WS_SYSMENU;
  if (Design.BorderIcons & biMinimize) style |= WS_MINIMIZEBOX;
  if (Design.BorderIcons & biMaximize) style |= WS_MAXIMIZEBOX;
  return style;
}

DWORD ExtendedWindowStyle(const TFormDesign& Design) {
  DWORD style = 0;
  if (Design.AlphaBlend) style |= WS_EX_LAYERED;
  if (Design.FormStyle == TFormStyle::fsStayOnTop) style |= WS_EX_TOPMOST;
  return style;
}

int ShowCommand(TWindowState State) {
  switch (State) {
    case TWindowState::wsMaximized: return SW_SHOWMAXIMIZED;
    case TWindowState::wsMinimized: return SW_SHOWMINIMIZED;
    case TWindowState::wsNormal: break;
  }
  return SW_SHOWNORMAL;
}

}  // namespace

COLORREF ColorToRGB(TColor Color) {
  if (Color & 0x80000000u) return GetSysColor(int(Color & 0xFF));
  return COLORREF(Color);
}

TForm::~TForm() { DestroyHandle(); }

void TForm::Create() {
  ReadLayout();
  if (!OnCreate) return;
  try {
    OnCreate(this);
  } catch (...) {
    Application.HandleException();
    if (Application.IsMainForm(this)) Application.MainFormCreationFailed();
  }
}

void TForm::ReadLayout() {
  const std::string resourceName = UpperCase(ClassName());
  const std::string_view text = LoadLayoutText(resourceName);
  try {
    Design_ = ReadFormDesign(text, ClassName(), Published());
  } catch (const EParserError& e) {
    throw EParserError("Form resource " + resourceName + ": " + e.Message());
  } catch (const EReadError& e) {
    throw EReadError("Form resource " + resourceName + ": " + e.Message());
  }
  Bind(OnCreate, Design_.OnCreate);
  for (const TControlDesign& control : Design_.Controls) {
    auto image =
        std::make_unique<TImage>(*this, control, SIZE{Design_.ClientWidth, Design_.ClientHeight});
    TImage** field = FieldAddress(control.Name);
    if (!field)
      throw EReadError("Form resource " + resourceName + ": field " + control.Name +
                       " does not exist");
    *field = image.get();
    Bind(image->OnClick, control.OnClick);
    Images_.push_back(std::move(image));
  }
}

void TForm::Bind(TNotifyEvent& Event, const std::string& Handler) {
  if (Handler.empty()) return;
  Event = MethodAddress(Handler);
  if (!Event) throw EReadError("Handler " + Handler + " of " + ClassName() + " does not exist");
}

void TForm::SetAlphaBlendValue(std::uint8_t Value) {
  Design_.AlphaBlendValue = Value;
  if (HandleAllocated() && Design_.AlphaBlend)
    SetLayeredWindowAttributes(Handle(), 0, Value, LWA_ALPHA);
}

RECT TForm::DesignedBounds(DWORD Style, DWORD ExStyle) const {
  RECT bounds{Design_.Left, Design_.Top, Design_.Left + Design_.ClientWidth,
              Design_.Top + Design_.ClientHeight};
  AdjustWindowRectEx(&bounds, Style, FALSE, ExStyle);
  if (Design_.DefaultMonitor == TDefaultMonitor::dmPrimary) {
    const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (MonitorFromRect(&bounds, MONITOR_DEFAULTTONULL) != primary) {
      MONITORINFO monitor{};
      monitor.cbSize = sizeof monitor;
      GetMonitorInfoA(primary, &monitor);
      OffsetRect(&bounds, monitor.rcWork.left - bounds.left, monitor.rcWork.top - bounds.top);
    }
  }
  return bounds;
}

void TForm::CreateWindowHandle() {
  const DWORD style = WindowStyle(Design_);
  const DWORD exStyle = ExtendedWindowStyle(Design_);
  CreateHandle(ClassName(), exStyle, style, DesignedBounds(style, exStyle), Application.Handle(),
               Design_.Caption.c_str());
  // Not yet visible: the opacity is in place before the window is first shown.
  if (Design_.AlphaBlend)
    SetLayeredWindowAttributes(Handle(), 0, Design_.AlphaBlendValue, LWA_ALPHA);
}

void TForm::Show() {
  const HWND window = Handle();
  if (Application.IsMainForm(this)) Application.ShowHandle();
  ShowWindow(window, ShowCommand(Design_.WindowState));
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void TForm::Close() {
  if (Application.IsMainForm(this)) {
    Application.Terminate();
  } else if (HandleAllocated()) {
    ShowWindow(Handle(), SW_HIDE);
  }
}

void TForm::Paint() {
  const gdi::unique_paint_dc paint(Handle());
  const HDC dc = paint.Get();
  const gdi::unique_saved_dc saved(dc);
  // The last control lies on top; each picture keeps the others and the
  // background out of what it has covered.
  for (auto image = Images_.rbegin(); image != Images_.rend(); ++image) {
    const RECT covered = (*image)->Paint(dc);
    ExcludeClipRect(dc, covered.left, covered.top, covered.right, covered.bottom);
  }
  RECT client;
  GetClientRect(Handle(), &client);
  const gdi::unique_hbrush brush(CreateSolidBrush(ColorToRGB(Design_.Color)));
  FillRect(dc, &client, brush.Get());
}

TImage* TForm::ImageAt(POINT Point) const {
  for (auto image = Images_.rbegin(); image != Images_.rend(); ++image) {
    const RECT bounds = (*image)->BoundsRect();
    if (PtInRect(&bounds, Point)) return image->get();
  }
  return nullptr;
}

void TForm::MouseDown(POINT Point) {
  Pressed_ = ImageAt(Point);
  // Captured, so that the release is seen wherever it happens.
  if (Pressed_) SetCapture(Handle());
}

void TForm::MouseUp(POINT Point) {
  TImage* pressed = std::exchange(Pressed_, nullptr);
  if (!pressed) return;
  ReleaseCapture();
  const RECT bounds = pressed->BoundsRect();
  if (PtInRect(&bounds, Point)) pressed->Click();
}

LRESULT TForm::WindowProc(UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_ERASEBKGND: return 1;  // Paint fills the background itself, without flicker.
    case WM_PAINT: Paint(); return 0;
    case WM_SIZE:
      for (const auto& image : Images_) image->ParentResized(LOWORD(LParam), HIWORD(LParam));
      InvalidateRect(Handle(), nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN: MouseDown({GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam)}); return 0;
    case WM_LBUTTONUP: MouseUp({GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam)}); return 0;
    case WM_CAPTURECHANGED: Pressed_ = nullptr; return 0;
    case WM_CLOSE: Close(); return 0;
  }
  return TWindow::WindowProc(Message, WParam, LParam);
}
