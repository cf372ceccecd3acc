#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cwctype>

#include "tools/file_io_system.h"

// Through char8_t, which the library converts as UTF-8; a plain char string
// would go through the ANSI code page, which holds few of the names there are.
std::filesystem::path FilePath(const std::string& Name) {
  return std::u8string(Name.begin(), Name.end());
}

std::string FileName(const std::filesystem::path& Path) {
  const std::u8string name = Path.u8string();
  return std::string(name.begin(), name.end());
}

std::string DeviceName(const std::string& Name) {
  // The last part of the name up to its first dot, without trailing spaces:
  // what Windows compares with its devices.
  std::wstring stem = FilePath(Name).filename().wstring();
  stem = stem.substr(0, stem.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  std::wstring upper;
  for (wchar_t c : stem) upper += wchar_t(std::towupper(std::wint_t(c)));
  static const wchar_t* const plain[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : plain)
    if (upper == device) return FileName(upper);
  // COM1 to COM9 and LPT1 to LPT9, also with the superscript digits 1, 2, 3.
  const bool numbered = upper.size() == 4 &&
                        (upper.compare(0, 3, L"COM") == 0 || upper.compare(0, 3, L"LPT") == 0) &&
                        ((upper[3] >= L'1' && upper[3] <= L'9') || upper[3] == L'\u00B9' ||
                         upper[3] == L'\u00B2' || upper[3] == L'\u00B3');
  return numbered ? FileName(upper) : "";
}

int OpenForReading(const std::filesystem::path& Path) {
  return ::_wopen(Path.c_str(), _O_RDONLY | _O_BINARY);
}

long ReadFd(int Fd, void* Buffer, std::size_t Size) {
  return ::_read(Fd, Buffer, unsigned(std::min<std::size_t>(Size, 1u << 30)));
}

int CloseFd(int Fd) { return ::_close(Fd); }

std::optional<std::uint64_t> FileSizeOf(int Fd, bool& Folder) {
  struct _stati64 info {};
  Folder = false;
  if (::_fstati64(Fd, &info) != 0) return std::nullopt;
  Folder = (info.st_mode & _S_IFMT) == _S_IFDIR;
  if ((info.st_mode & _S_IFMT) != _S_IFREG) return std::nullopt;
  return std::uint64_t(info.st_size);
}
