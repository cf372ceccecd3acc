// The wide entry point (-municode): the arguments as the system has them, in
// full, where main's would have passed through the ANSI code page.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/nebulo-blur/command_line.h"
#include "tools/nebulo-blur/tool.h"

namespace {

// Names from the system are UTF-16; one that is not valid (a lone surrogate)
// has no UTF-8 form and stops the tool rather than naming another file.
bool ToUtf8(const wchar_t* Wide, std::string& Text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, Wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  Text.resize(std::size_t(size));
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, Wide, -1, Text.data(), size, nullptr, nullptr);
  Text.pop_back();  // the terminating zero
  return true;
}

std::wstring ToWide(const std::string& Text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, Text.data(), int(Text.size()), nullptr, 0);
  std::wstring wide(std::size_t(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Text.data(), int(Text.size()), wide.data(), size);
  return wide;
}

template <typename TChar, typename TWrite>
bool WriteAll(const TChar* Data, std::size_t Size, TWrite Write) {
  while (Size > 0) {
    DWORD written = 0;
    const auto part = DWORD(std::min<std::size_t>(Size, 1 << 15));
    if (!Write(Data, part, &written) || written == 0) return false;
    Data += written;
    Size -= written;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments(argc > 0 ? std::size_t(argc - 1) : 0);
  for (std::size_t i = 0; i < arguments.size(); ++i)
    if (!ToUtf8(argv[i + 1], arguments[i]))
      return FailUsage("argument " + std::to_string(i + 1) + " is not valid Unicode" + HelpHint);
  return RunTool(arguments);
}

// A console shows every character it is given as UTF-16, whatever its code
// page; anything else (a pipe, a file) gets UTF-8, which holds every name and
// is what the native tool writes.
bool WriteText(TStream Stream, const std::string& Text) {
  const HANDLE handle =
      GetStdHandle(Stream == TStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = ToWide(Text);
    return WriteAll(wide.data(), wide.size(),
                    [handle](const wchar_t* Data, DWORD Size, DWORD* Written) {
                      return WriteConsoleW(handle, Data, Size, Written, nullptr) != 0;
                    });
  }
  return WriteAll(Text.data(), Text.size(), [handle](const char* Data, DWORD Size, DWORD* Written) {
    return WriteFile(handle, Data, Size, Written, nullptr) != 0;
  });
}
