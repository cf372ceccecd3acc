#include <fcntl.h>
#include <io.h>

#include <algorithm>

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

int OpenForReading(const std::filesystem::path& Path) {
  return ::_wopen(Path.c_str(), _O_RDONLY | _O_BINARY);
}

long ReadFd(int Fd, void* Buffer, std::size_t Size) {
  return ::_read(Fd, Buffer, unsigned(std::min<std::size_t>(Size, 1u << 30)));
}

int CloseFd(int Fd) { return ::_close(Fd); }
