#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tools/file_io_system.h"

std::filesystem::path FilePath(const std::string& Name) { return Name; }

std::string FileName(const std::filesystem::path& Path) { return Path.string(); }

std::string DeviceName(const std::string&) { return ""; }

int OpenForReading(const std::filesystem::path& Path) {
  return ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
}

long ReadFd(int Fd, void* Buffer, std::size_t Size) {
  return long(::read(Fd, Buffer, std::min<std::size_t>(Size, 1u << 30)));
}

int CloseFd(int Fd) { return ::close(Fd); }

std::optional<std::uint64_t> FileSizeOf(int Fd, bool& Folder) {
  struct stat info {};
  Folder = false;
  if (::fstat(Fd, &info) != 0) return std::nullopt;
  Folder = S_ISDIR(info.st_mode);
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return std::uint64_t(info.st_size);
}
