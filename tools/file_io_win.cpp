#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "tools/file_io_system.h"

// Windows takes wide names, so that any name works.
int OpenForReading(const std::filesystem::path& Path) {
  return ::_wopen(Path.c_str(), _O_RDONLY | _O_BINARY);
}

long ReadFd(int Fd, void* Buffer, std::size_t Size) {
  return ::_read(Fd, Buffer, unsigned(std::min<std::size_t>(Size, 1u << 30)));
}

int CloseFd(int Fd) { return ::_close(Fd); }
