// Test-only: what Windows does to a saver that is running or shown in the
// screen-saver settings' preview: the file is held open without sharing, so
// that nobody may write or delete it.
//
//   hold_file PATH       opens PATH with share mode 0, prints "held" and waits
//                        until "hold_file /release" runs in the same prefix
//   hold_file /release   lets the holder go
//   hold_file /wait-gone NAME
//                        waits until no process of that image name runs (the
//                        uninstaller's copy of itself in the temporary folder)
#include <windows.h>
// after windows.h, which they need
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr wchar_t ReleaseEvent[] = L"NebuloTestReleaseHeldFile";

bool Running(const wchar_t* Name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return true;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
       more = Process32NextW(snapshot, &entry))
    found = _wcsicmp(entry.szExeFile, Name) == 0;
  CloseHandle(snapshot);
  return found;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc == 2 && std::wcscmp(argv[1], L"/release") == 0) {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, ReleaseEvent);
    if (!event || !SetEvent(event)) {
      std::fprintf(stderr, "hold_file: no holder to release (error %lu)\n", GetLastError());
      return 1;
    }
    CloseHandle(event);
    return 0;
  }
  if (argc == 3 && std::wcscmp(argv[1], L"/wait-gone") == 0) {
    // Polled: a process of another parent cannot be waited for by name.
    for (int i = 0; i < 1200 && Running(argv[2]); ++i) Sleep(50);
    return Running(argv[2]) ? 1 : 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: hold_file PATH | /release | /wait-gone NAME\n");
    return 2;
  }
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, ReleaseEvent);
  HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!event || file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot hold %ls (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  WaitForSingleObject(event, INFINITE);
  CloseHandle(file);
  CloseHandle(event);
  return 0;
}
