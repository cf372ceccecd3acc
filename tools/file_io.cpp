/*
 * Streams bytes in through TByteSource and out through TOutputFile, and raises failures as
 * Exception messages led by the file's name. Callers first peek with Head, which keeps what it
 * fetched; Read then hands out those bytes before it asks ReadSome for more. Position_ counts
 * bytes given to the caller and Fetched_ bytes taken from ReadSome, so the two differ while peeked
 * bytes wait. An output goes through construction, Write and Commit, and one destroyed before its
 * rename takes its temporary file with it.
 */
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

// Reads errno itself, so call it before anything else can change errno.
[[noreturn]] void FailErrno(const std::string& Path, const std::string& Doing) {
  throw Exception(Path + ": " + Doing + ": " + ErrnoText(errno));
}

void RefuseDevice(const std::string& Path, const std::string& What) {
  const std::string device = DeviceName(Path);
  if (!device.empty())
    throw Exception(Path + ": is the Windows device " + device + ", not " + What +
                    " (Windows gives this name to the device in every folder, whatever the "
                    "extension)");
}

// Owns Fd_ once constructed. Size_ is the size at opening and does not follow a file that grows
// later.
class TFileSource : public TByteSource {
 public:
  TFileSource(int Fd, std::optional<std::uint64_t> Size, const std::string& Name)
      : TByteSource(Name), Fd_(Fd), Size_(Size) {}
  ~TFileSource() override { CloseFd(Fd_); }

 protected:
  std::size_t ReadSome(std::uint8_t* Buffer, std::size_t Size) override {
    const long n = ReadFd(Fd_, Buffer, Size);
    if (n < 0) FailErrno(Name(), "cannot read");
    return std::size_t(n);
  }
  std::optional<std::uint64_t> Size() const override { return Size_; }

 private:
  int Fd_;
  std::optional<std::uint64_t> Size_;
};

// A link at Path leads to the file to replace; the link itself stays.
std::string WrittenPath(const std::string& Path) {
  std::error_code error;
  const fs::path path = FilePath(Path);
  // symlink_status looks at the link itself, not its target; a plain or absent file comes back
  // unchanged.
  if (!fs::is_symlink(fs::symlink_status(path, error))) return Path;
  const fs::path target = fs::canonical(path, error);
  if (error)
    throw Exception(Path + ": is a link to a file that does not exist; it was left as it is");
  return FileName(target);
}

}  // namespace

std::span<const std::uint8_t> TByteSource::Head(std::size_t Size) {
  while (Head_.size() < Size) {
    std::uint8_t part[256];
    // Asks only for what is still lacking: for 600 bytes, at most 256, 256 and then 88. The span
    // returned points into Head_, so a later call that grows Head_ can invalidate it.
    const std::size_t n = ReadSome(part, std::min(sizeof part, Size - Head_.size()));
    if (n == 0) break;
    Head_.insert(Head_.end(), part, part + n);
    Fetched_ += n;
  }
  return {Head_.data(), std::min(Size, Head_.size())};
}

std::size_t TByteSource::Read(std::uint8_t* Buffer, std::size_t Size) {
  std::size_t done = 0;
  if (HeadAt_ < Head_.size()) {
    done = std::min(Size, Head_.size() - HeadAt_);
    std::memcpy(Buffer, Head_.data() + HeadAt_, done);
    HeadAt_ += done;
  }
  while (done < Size) {
    // With a limit of 100 and 90 bytes fetched, a request for 50 is cut to 11; if all 11 arrive,
    // Fetched_ is 101 and the read fails. The subtraction relies on Fetched_ not being above the
    // limit.
    std::size_t wanted = Size - done;
    // One byte past the limit tells a file that holds more; none beyond.
    if (Limit_) wanted = std::size_t(std::min<std::uint64_t>(wanted, Limit_->Bytes + 1 - Fetched_));
    const std::size_t n = ReadSome(Buffer + done, wanted);
    if (n == 0) break;
    done += n;
    Fetched_ += n;
    if (Limit_ && Fetched_ > Limit_->Bytes) FailTooLarge();
  }
  Position_ += done;
  return done;
}

std::uint64_t TByteSource::Skip(std::uint64_t Size) {
  // Goes through Read rather than seeking, so pipes work too, and the limit and Position_ stay in
  // force.
  std::uint8_t scratch[1 << 16];
  std::uint64_t done = 0;
  while (done < Size) {
    const std::size_t n =
        Read(scratch, std::size_t(std::min<std::uint64_t>(sizeof scratch, Size - done)));
    if (n == 0) break;
    done += n;
  }
  return done;
}

void TByteSource::SetLimit(TReadLimit Limit) {
  Limit_ = std::move(Limit);
  const std::optional<std::uint64_t> size = Size();
  // The second test catches bytes that Head took already from a source of unknown size.
  if ((size && *size > Limit_->Bytes) || Fetched_ > Limit_->Bytes) FailTooLarge();
}

std::optional<std::uint64_t> TByteSource::Left() const {
  const std::optional<std::uint64_t> size = Size();
  if (!size) return std::nullopt;
  // A file that grew after opening can put Position_ past the size; the unsigned difference would
  // then wrap, so it counts as 0.
  return *size > Position_ ? *size - Position_ : 0;
}

void TByteSource::CheckEnd() {
  while (Skip(std::uint64_t(1) << 20) != 0) {
  }
}

void TByteSource::Fail(const std::string& What) const { throw Exception(Name_ + ": " + What); }

void TByteSource::FailTooLarge() const {
  Fail("too large: the file holds more than " + std::to_string(Limit_->Bytes) +
       " bytes, the most that " + Limit_->Of);
}

std::size_t TMemorySource::ReadSome(std::uint8_t* Buffer, std::size_t Size) {
  const std::size_t n = std::min(Size, Data_.size() - At_);
  // An empty span may have a null pointer, which memcpy must not be given.
  if (n > 0) std::memcpy(Buffer, Data_.data() + At_, n);
  At_ += n;
  return n;
}

std::unique_ptr<TByteSource> OpenFileSource(const std::string& Path) {
  RefuseDevice(Path, "a picture file");
  const int fd = OpenForReading(FilePath(Path));
  if (fd < 0) {
    // Windows opens no folder as a file, and says only that access is denied.
    const int error = errno;
    std::error_code ignored;
    if (fs::is_directory(FilePath(Path), ignored))
      throw Exception(Path + ": is a folder, not a picture file");
    errno = error;
    FailErrno(Path, "cannot open");
  }
  bool folder = false;
  const std::optional<std::uint64_t> size = FileSizeOf(fd, folder);
  // POSIX opens a folder for reading without complaint, so it is caught only here.
  if (folder) {
    CloseFd(fd);
    throw Exception(Path + ": is a folder, not a picture file");
  }
  try {
    return std::make_unique<TFileSource>(fd, size, Path);
  } catch (...) {
    // If make_unique throws, no TFileSource exists whose destructor would close fd.
    CloseFd(fd);
    throw;
  }
}

TOutputFile::TOutputFile(const std::string& Path) : Path_(Path) {
  RefuseDevice(Path, "a file to write");
  Target_ = WrittenPath(Path);
  File_.Replacing(Target_, Path_);
  // Beside the output, so that the rename stays on one file system; a short
  // name of its own, so that any name the output may have leaves room for it.
  const std::string stem = ".nebulo-blur-" + std::to_string(CurrentProcessId()) + "-";
  // Tries the numbers 0 to 99, moving on when Create returns false.
  for (int attempt = 0;; ++attempt) {
    TempPath_ =
        FileName(FilePath(Target_).replace_filename(stem + std::to_string(attempt) + ".tmp"));
    if (File_.Create(TempPath_, Path_)) return;
    if (attempt == 99) throw Exception(Path + ": cannot write: no free temporary name beside it");
  }
}

TOutputFile::~TOutputFile() {
  if (Committed_) return;
  // Also while it is open: it goes once closed, just after this.
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  fs::remove(FilePath(TempPath_), ignored);
  TNewFile::Forget();
}

void TOutputFile::Write(std::span<const std::uint8_t> Data) { File_.Write(Data, Path_); }

void TOutputFile::Commit() {
  File_.Close(Path_);
  File_.Replace(TempPath_, Target_, Path_);
  TNewFile::Forget();
  // Set only after the rename, so a throw from Close or Replace still has the destructor clean up,
  // and before FlushFolder, whose failure comes when the output is already in place.
  Committed_ = true;
  TNewFile::FlushFolder(Target_, Path_);
}

// An error, such as an output that does not exist yet, counts as not the same.
bool IsSameFile(const std::string& A, const std::string& B) {
  std::error_code error;
  return fs::equivalent(FilePath(A), FilePath(B), error) && !error;
}
