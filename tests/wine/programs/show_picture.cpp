// Test-only: shows a 24-bit BMP unscaled at the screen's top-left corner in a
// borderless topmost window that covers the whole screen, the rest black,
// until it is killed. Under Wine a capture of the screen sees only Wine's own
// windows, so this gives it a known desktop to see.
//
//   show_picture PICTURE.bmp [--exit-on-input]
//
// With --exit-on-input it ends at the first release of the left mouse button
// (exit code 11), of the right one (13) or press of a key (20), so that a test
// can see that its clicks and keys reach a Windows program.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gdi_handles_win.h"

namespace {

const char kClassName[] = "NebuloTestPicture";
const char kTitle[] = "Nebulo test picture";

HBITMAP Picture = nullptr;
bool ExitOnInput = false;

void EndOnInput(int Code) {
  if (ExitOnInput) PostQuitMessage(Code);
}

void Paint(HWND Window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(Window, &paint);
  RECT client;
  GetClientRect(Window, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  BITMAP info{};
  GetObject(Picture, sizeof info, &info);
  gdi::unique_hdc source(CreateCompatibleDC(dc));
  gdi::unique_select selection(source.Get(), Picture);
  BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, source.Get(), 0, 0, SRCCOPY);
  EndPaint(Window, &paint);
}

LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_PAINT: Paint(Window); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONUP: EndOnInput(11); return 0;
    case WM_RBUTTONUP: EndOnInput(13); return 0;
    case WM_KEYDOWN: EndOnInput(20); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcA(Window, Message, WParam, LParam);
}

// A message box would wait for a click that no test gives; stderr reaches
// the test's log.
int Fail(const char* Message) {
  std::fprintf(stderr, "%s\n", Message);
  return 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int) {
  ExitOnInput = __argc == 3 && std::strcmp(__argv[2], "--exit-on-input") == 0;
  if (__argc != 2 && !ExitOnInput) return Fail("usage: show_picture PICTURE.bmp [--exit-on-input]");
  gdi::unique_hbitmap picture(static_cast<HBITMAP>(
      LoadImageA(nullptr, __argv[1], IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
  if (!picture) return Fail("show_picture: cannot read the picture");
  Picture = picture.Get();

  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = Instance;
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);
  const HWND window =
      CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, kTitle, WS_POPUP | WS_VISIBLE,
                      0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr,
                      nullptr, Instance, nullptr);
  if (!window) return Fail("show_picture: cannot make the window");

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return int(message.wParam);
}
