// Test-only: lists the top-level windows, one line each, tab-separated:
// hwnd pid visible style exstyle left top right bottom owner alpha class title
// (hexadecimal: hwnd, style, exstyle, owner; alpha is "-" unless the window is
// layered with an opacity set).
#include <windows.h>

#include <cstdio>

namespace {

BOOL CALLBACK PrintWindow(HWND Window, LPARAM) {
  char cls[256] = "", title[512] = "";
  GetClassNameA(Window, cls, sizeof cls);
  GetWindowTextA(Window, title, sizeof title);
  DWORD pid = 0;
  GetWindowThreadProcessId(Window, &pid);
  RECT rect{};
  GetWindowRect(Window, &rect);
  const LONG exstyle = GetWindowLongA(Window, GWL_EXSTYLE);
  char alpha[8] = "-";
  BYTE opacity = 0;
  DWORD flags = 0;
  if ((exstyle & WS_EX_LAYERED) && GetLayeredWindowAttributes(Window, nullptr, &opacity, &flags) &&
      (flags & LWA_ALPHA))
    std::snprintf(alpha, sizeof alpha, "%u", unsigned(opacity));
  std::printf("%08lx\t%lu\t%d\t%08lx\t%08lx\t%ld\t%ld\t%ld\t%ld\t%08lx\t%s\t%s\t%s\n",
              static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(Window)),
              static_cast<unsigned long>(pid), IsWindowVisible(Window) ? 1 : 0,
              static_cast<unsigned long>(GetWindowLongA(Window, GWL_STYLE)),
              static_cast<unsigned long>(exstyle), rect.left, rect.top, rect.right, rect.bottom,
              static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(GetWindow(Window, GW_OWNER))),
              alpha, cls, title);
  return TRUE;
}

}  // namespace

int main() {
  EnumWindows(PrintWindow, 0);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
