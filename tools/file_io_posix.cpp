#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "tools/file_io_system.h"

std::filesystem::path FilePath(const std::string& Name) { return Name; }

std::string FileName(const std::filesystem::path& Path) { return Path.string(); }

int OpenForReading(const std::filesystem::path& Path) { return ::open(Path.c_str(), O_RDONLY); }

long ReadFd(int Fd, void* Buffer, std::size_t Size) {
  return long(::read(Fd, Buffer, std::min<std::size_t>(Size, 1u << 30)));
}

int CloseFd(int Fd) { return ::close(Fd); }
