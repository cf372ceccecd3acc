#include "tools/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/exceptions.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The C runtime's file descriptors: the one file API that offers an exclusive
// create on both builds. Windows takes wide names, so that any name works.
#ifdef _WIN32
int OpenFd(const fs::path& Path, int Flags) {
  return ::_wopen(Path.c_str(), Flags | _O_BINARY, _S_IREAD | _S_IWRITE);
}
long ReadFd(int Fd, void* Buffer, std::size_t Size) {
  return ::_read(Fd, Buffer, unsigned(std::min<std::size_t>(Size, 1u << 30)));
}
long WriteFd(int Fd, const void* Buffer, std::size_t Size) {
  return ::_write(Fd, Buffer, unsigned(std::min<std::size_t>(Size, 1u << 30)));
}
int CloseFd(int Fd) { return ::_close(Fd); }
int ProcessId() { return ::_getpid(); }
#else
int OpenFd(const fs::path& Path, int Flags) { return ::open(Path.c_str(), Flags, 0666); }
long ReadFd(int Fd, void* Buffer, std::size_t Size) {
  return long(::read(Fd, Buffer, std::min<std::size_t>(Size, 1u << 30)));
}
long WriteFd(int Fd, const void* Buffer, std::size_t Size) {
  return long(::write(Fd, Buffer, std::min<std::size_t>(Size, 1u << 30)));
}
int CloseFd(int Fd) { return ::close(Fd); }
int ProcessId() { return int(::getpid()); }
#endif

[[noreturn]] void FailErrno(const std::string& Path, const std::string& Doing) {
  throw Exception(Path + ": " + Doing + ": " + std::strerror(errno));
}

// Reads until Data holds Size bytes or the file ends; false at the end.
bool ReadUpTo(int Fd, std::vector<std::uint8_t>& Data, std::uint64_t Size,
              const std::string& Path) {
  std::uint8_t chunk[1 << 16];
  while (Data.size() < Size) {
    const auto wanted = std::size_t(std::min<std::uint64_t>(sizeof chunk, Size - Data.size()));
    const long n = ReadFd(Fd, chunk, wanted);
    if (n < 0) FailErrno(Path, "cannot read");
    if (n == 0) return false;
    try {
      Data.insert(Data.end(), chunk, chunk + n);
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory(Path + ": out of memory while reading the file");
    }
  }
  return true;
}

class TFd {
 public:
  explicit TFd(int Fd) : Fd_(Fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() {
    if (Fd_ >= 0) CloseFd(Fd_);
  }
  int Get() const { return Fd_; }

 private:
  int Fd_;
};

// A new file beside the target; removed again unless Commit renames it.
class TTempFile {
 public:
  explicit TTempFile(const std::string& Target) : Target_(Target) {
    for (int attempt = 0; Fd_ < 0; ++attempt) {
      Path_ = Target + ".nebulo-blur-" + std::to_string(ProcessId()) + "-" +
              std::to_string(attempt) + ".tmp";
      Fd_ = OpenFd(fs::path(Path_), O_WRONLY | O_CREAT | O_EXCL);
      if (Fd_ < 0 && (errno != EEXIST || attempt == 99)) FailErrno(Target, "cannot write");
    }
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  ~TTempFile() {
    if (Fd_ >= 0) CloseFd(Fd_);
    std::error_code ignored;
    if (!Committed_) fs::remove(fs::path(Path_), ignored);
  }

  void Write(std::span<const std::uint8_t> Data) {
    while (!Data.empty()) {
      const long n = WriteFd(Fd_, Data.data(), Data.size());
      if (n <= 0) FailErrno(Target_, "cannot write");
      Data = Data.subspan(std::size_t(n));
    }
  }

  // Closing is where a full disk may show, so its result counts.
  void Commit() {
    const int fd = Fd_;
    Fd_ = -1;
    if (CloseFd(fd) != 0) FailErrno(Target_, "cannot write");
    std::error_code error;
    fs::rename(fs::path(Path_), fs::path(Target_), error);
    if (error) throw Exception(Target_ + ": cannot write: " + error.message());
    Committed_ = true;
  }

 private:
  std::string Target_, Path_;
  int Fd_ = -1;
  bool Committed_ = false;
};

}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::string& Path, std::size_t HeadBytes,
                                        const TSizeBound& MaxBytes) {
  TFd fd(OpenFd(fs::path(Path), O_RDONLY));
  if (fd.Get() < 0) FailErrno(Path, "cannot open");
  std::vector<std::uint8_t> data;
  if (!ReadUpTo(fd.Get(), data, HeadBytes, Path)) return data;
  const std::uint64_t limit = MaxBytes(data);
  // One byte past the limit tells a file that holds more.
  if (ReadUpTo(fd.Get(), data, limit + 1, Path))
    throw Exception(Path + ": too large: the file holds more than " + std::to_string(limit) +
                    " bytes, the most that a picture of the size its header declares can hold");
  return data;
}

void ReplaceFile(const std::string& Path, std::span<const std::uint8_t> Data) {
  TTempFile temp(Path);
  temp.Write(Data);
  temp.Commit();
}

bool IsSameFile(const std::string& A, const std::string& B) {
  std::error_code error;
  return fs::equivalent(fs::path(A), fs::path(B), error) && !error;
}
