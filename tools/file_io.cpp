#include "tools/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/exceptions.h"
#include "tools/file_io_system.h"
#include "tools/new_file.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void FailErrno(const std::string& Path, const std::string& Doing) {
  throw Exception(Path + ": " + Doing + ": " + ErrnoText(errno));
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

}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::string& Path, std::size_t HeadBytes,
                                        const TSizeBound& MaxBytes) {
  TFd fd(OpenForReading(FilePath(Path)));
  if (fd.Get() < 0) FailErrno(Path, "cannot open");
  std::vector<std::uint8_t> data;
  if (!ReadUpTo(fd.Get(), data, HeadBytes, Path)) return data;
  const TReadLimit limit = MaxBytes(data);
  // One byte past the limit tells a file that holds more.
  if (ReadUpTo(fd.Get(), data, limit.Bytes + 1, Path))
    throw Exception(Path + ": too large: the file holds more than " + std::to_string(limit.Bytes) +
                    " bytes, the most that " + limit.Of);
  return data;
}

TOutputFile::TOutputFile(const std::string& Path) : Path_(Path) {
  // Beside the output, so that the rename stays on one file system; a short
  // name of its own, so that any name the output may have leaves room for it.
  const std::string stem = ".nebulo-blur-" + std::to_string(CurrentProcessId()) + "-";
  for (int attempt = 0;; ++attempt) {
    TempPath_ = FileName(FilePath(Path).replace_filename(stem + std::to_string(attempt) + ".tmp"));
    if (File_.Create(TempPath_, Path_)) return;
    if (attempt == 99) throw Exception(Path + ": cannot write: no free temporary name beside it");
  }
}

TOutputFile::~TOutputFile() {
  if (Committed_) return;
  // Also while it is open: it goes once closed, just after this.
  std::error_code ignored;
  fs::remove(FilePath(TempPath_), ignored);
  TNewFile::Forget();
}

void TOutputFile::Write(std::span<const std::uint8_t> Data) { File_.Write(Data, Path_); }

void TOutputFile::Commit() {
  File_.Close(Path_);
  std::error_code error;
  fs::rename(FilePath(TempPath_), FilePath(Path_), error);
  if (error) throw Exception(Path_ + ": cannot write: " + error.message());
  TNewFile::Forget();
  Committed_ = true;
}

bool IsSameFile(const std::string& A, const std::string& B) {
  std::error_code error;
  return fs::equivalent(FilePath(A), FilePath(B), error) && !error;
}
