#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/exceptions.h"
#include "tools/file_io_system.h"
#include "tools/new_file.h"

namespace {

// The file a stop removes; only the console handler reads it. The handler
// runs on a thread of its own, so the name is guarded.
wchar_t PendingPath[32768];
bool HasPending = false;
CRITICAL_SECTION PendingLock;

class TPendingLock {
 public:
  TPendingLock() { EnterCriticalSection(&PendingLock); }
  ~TPendingLock() { LeaveCriticalSection(&PendingLock); }
  TPendingLock(const TPendingLock&) = delete;
  TPendingLock& operator=(const TPendingLock&) = delete;
};

// The file is open with FILE_SHARE_DELETE, so that it can be deleted while
// open: it goes when the ending program closes its handle.
BOOL WINAPI RemovePendingOnStop(DWORD) {
  {
    const TPendingLock lock;
    if (HasPending) DeleteFileW(PendingPath);
  }
  // What the system's own handler would do, and with its exit code.
  ExitProcess(DWORD(STATUS_CONTROL_C_EXIT));
}

void CatchStops() {
  static const bool installed = [] {
    InitializeCriticalSection(&PendingLock);
    return SetConsoleCtrlHandler(RemovePendingOnStop, TRUE) != 0;
  }();
  (void)installed;
}

std::string ErrorText(DWORD Error) {
  if (Error == ERROR_DISK_FULL || Error == ERROR_HANDLE_DISK_FULL)
    return "no space left on the disk";
  std::string text = std::system_category().message(int(Error));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
    text.pop_back();
  return text;
}

[[noreturn]] void Fail(const std::string& Name, DWORD Error) {
  throw Exception(Name + ": cannot write: " + ErrorText(Error));
}

HANDLE AsHandle(std::intptr_t Handle) { return reinterpret_cast<HANDLE>(Handle); }

}  // namespace

TNewFile::~TNewFile() {
  if (Handle_ != -1) CloseHandle(AsHandle(Handle_));
}

void TNewFile::Replacing(const std::string& Path, const std::string& Name) {
  const DWORD attributes = GetFileAttributesW(FilePath(Path).wstring().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // Nothing there, or no such folder, which creating the new file reports.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
    Fail(Name, error);
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    throw Exception(Name + ": is a folder, not a picture file");
  if (attributes & FILE_ATTRIBUTE_READONLY)
    throw Exception(Name +
                    ": is read-only; it was left as it is (clear its read-only attribute "
                    "to replace it)");
  Replaces_ = true;
  // What a new file may be given; the rest (compression, encryption, links)
  // belongs to the file system, or to ReplaceFileW, which keeps it.
  Mode_ = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
}

bool TNewFile::Create(const std::string& Path, const std::string& Name) {
  CatchStops();
  const std::wstring wide = FilePath(Path).wstring();
  if (wide.size() >= sizeof PendingPath / sizeof PendingPath[0])
    Fail(Name, ERROR_FILENAME_EXCED_RANGE);
  const TPendingLock lock;
  const HANDLE file =
      CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
    Fail(Name, error);
  }
  std::memcpy(PendingPath, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  HasPending = true;
  Handle_ = reinterpret_cast<std::intptr_t>(file);
  if (Replaces_) {
    FILE_BASIC_INFO info{};  // times of 0: left as they are
    info.FileAttributes = Mode_ != 0 ? Mode_ : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info)) {
      const DWORD error = GetLastError();
      DeleteFileW(wide.c_str());
      HasPending = false;
      Fail(Name, error);
    }
  }
  return true;
}

void TNewFile::Write(std::span<const std::uint8_t> Data, const std::string& Name) {
  while (!Data.empty()) {
    DWORD written = 0;
    const auto size = DWORD(std::min<std::size_t>(Data.size(), 1 << 30));
    if (!WriteFile(AsHandle(Handle_), Data.data(), size, &written, nullptr))
      Fail(Name, GetLastError());
    // Nothing written, yet no error: the disk has no room left.
    if (written == 0) Fail(Name, ERROR_DISK_FULL);
    Data = Data.subspan(written);
  }
}

void TNewFile::Close(const std::string& Name) {
  const HANDLE file = AsHandle(Handle_);
  Handle_ = -1;
  if (!FlushFileBuffers(file)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    Fail(Name, error);
  }
  if (!CloseHandle(file)) Fail(Name, GetLastError());
}

void TNewFile::Replace(const std::string& From, const std::string& Path, const std::string& Name) {
  // Full names: Wine's ReplaceFileW fails on relative ones ("Directory name invalid").
  const auto full = [](const std::string& Given) {
    const std::wstring wide = FilePath(Given).wstring();
    std::wstring out(32768, L'\0');
    out.resize(GetFullPathNameW(wide.c_str(), DWORD(out.size()), out.data(), nullptr));
    return out;
  };
  const std::wstring from = full(From), path = full(Path);
  // ReplaceFileW keeps what the old file had beyond its bytes: its security
  // (who may read it), attributes, streams. A new name is only renamed, and
  // refused if something took it meanwhile.
  const bool done =
      Replaces_ ? ReplaceFileW(path.c_str(), from.c_str(), nullptr, 0, nullptr, nullptr) != 0
                : MoveFileExW(from.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  if (!done) Fail(Name, GetLastError());
}

void TNewFile::FlushFolder(const std::string&, const std::string&) {}

void TNewFile::Forget() {
  const TPendingLock lock;
  HasPending = false;
}

int CurrentProcessId() { return int(GetCurrentProcessId()); }

std::string ErrnoText(int Errno) {
  if (Errno == ENOSPC) return ErrorText(ERROR_DISK_FULL);
  return std::strerror(Errno);
}
