#include "tools/new_file.h"

#include <fcntl.h>  // AT_FDCWD
#include <signal.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/exceptions.h"

namespace {

// SIGPIPE stops us only where we write to a pipe, standard error say, whose
// reader has gone, and who then could not read a message either.
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// The file a stop removes; only the signal handler reads it.
char PendingPath[4096];
volatile sig_atomic_t HasPending = 0;

extern "C" void RemovePendingAndStop(int Signal) {
  if (HasPending) ::unlink(PendingPath);
  // The handler was reset to the default: raised again, the signal ends the
  // program as it would have without us, once this handler returns.
  ::raise(Signal);
}

// Holds the stop signals back while the pending file changes.
class TSignalsHeld {
 public:
  TSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : StopSignals) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &Old_);
  }
  ~TSignalsHeld() { ::sigprocmask(SIG_SETMASK, &Old_, nullptr); }

 private:
  sigset_t Old_;
};

void CatchStops() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = RemovePendingAndStop;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : StopSignals) {
      struct sigaction old {};
      // A signal ignored by whoever started us stays ignored.
      if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
        ::sigaction(s, &action, nullptr);
    }
    // A write past the limit on file sizes then fails with EFBIG, which we
    // report, where the signal would end us with the file left half written.
    ::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)installed;
}

[[noreturn]] void FailErrno(const std::string& Name) {
  throw Exception(Name + ": cannot write: " + ErrnoText(errno));
}

}  // namespace

TNewFile::~TNewFile() {
  if (Handle_ >= 0) ::close(int(Handle_));
}

void TNewFile::Replacing(const std::string& Path, const std::string& Name) {
  struct stat old {};
  if (::stat(Path.c_str(), &old) != 0) {
    if (errno == ENOENT) return;  // a new name: the umask gives the mode
    FailErrno(Name);
  }
  if (S_ISDIR(old.st_mode)) throw Exception(Name + ": is a folder, not a picture file");
  if (!S_ISREG(old.st_mode))
    throw Exception(Name + ": is a device, pipe or socket, not a file; it was left as it is");
  // No write permission for anyone is read-only also to the superuser, for
  // whom access() would allow the write.
  if ((old.st_mode & 0222) == 0 || (::access(Path.c_str(), W_OK) != 0 && errno == EACCES))
    throw Exception(Name + ": is read-only; it was left as it is (make it writable to replace it)");
  Replaces_ = true;
  Mode_ = std::uint32_t(old.st_mode & 07777);
  Owner_ = old.st_uid;
  Group_ = old.st_gid;
}

bool TNewFile::Create(const std::string& Path, const std::string& Name) {
  CatchStops();
  if (Path.size() >= sizeof PendingPath) {
    errno = ENAMETOOLONG;
    FailErrno(Name);
  }
  const TSignalsHeld held;
  // Only the owner may read it until it has the old file's mode: a private
  // picture is never readable by others, not even for a moment.
  const int fd =
      ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Replaces_ ? 0600 : 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    FailErrno(Name);
  }
  std::memcpy(PendingPath, Path.c_str(), Path.size() + 1);
  HasPending = 1;
  Handle_ = fd;
  if (!Replaces_) return true;
  // Made, yet unable to stand in for the old file: removed again.
  const auto abandon = [&Path](int Error) {
    ::unlink(Path.c_str());
    HasPending = 0;
    errno = Error;
  };
  struct stat made {};
  const bool sameOwner = ::fstat(fd, &made) == 0 && std::int64_t(made.st_uid) == Owner_ &&
                         std::int64_t(made.st_gid) == Group_;
  // The owner first: a change of owner clears the set-user-ID bits.
  if (!sameOwner && ::fchown(fd, uid_t(Owner_), gid_t(Group_)) != 0) {
    abandon(errno);
    if (errno != EPERM) FailErrno(Name);
    throw Exception(Name + ": belongs to another user or group, which a new file made by " +
                    "this user could not keep; it was left as it is");
  }
  if (::fchmod(fd, mode_t(Mode_)) != 0) {
    abandon(errno);
    FailErrno(Name);
  }
  return true;
}

void TNewFile::Write(std::span<const std::uint8_t> Data, const std::string& Name) {
  while (!Data.empty()) {
    const ssize_t n =
        ::write(int(Handle_), Data.data(), std::min<std::size_t>(Data.size(), 1 << 30));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailErrno(Name);
    // Nothing written, yet no error: the disk has no room left.
    if (n == 0) {
      errno = ENOSPC;
      FailErrno(Name);
    }
    Data = Data.subspan(std::size_t(n));
  }
}

void TNewFile::Close(const std::string& Name) {
  const int fd = int(Handle_);
  Handle_ = -1;
  // EINVAL: a file system that has nothing to flush to (some FUSE ones).
  if (::fsync(fd) != 0 && errno != EINVAL) {
    const int error = errno;
    ::close(fd);
    errno = error;
    FailErrno(Name);
  }
  if (::close(fd) != 0) FailErrno(Name);
}

void TNewFile::Replace(const std::string& From, const std::string& Path, const std::string& Name) {
  // A new name must stay new: a file that appeared there while we wrote is
  // someone else's. File systems without RENAME_NOREPLACE get the plain rename.
  if (!Replaces_) {
    if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, Path.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) FailErrno(Name);
  }
  if (::rename(From.c_str(), Path.c_str()) != 0) FailErrno(Name);
}

void TNewFile::FlushFolder(const std::string& Path, const std::string& Name) {
  std::filesystem::path folder = std::filesystem::path(Path).parent_path();
  if (folder.empty()) folder = ".";
  // A folder we may write but not read cannot be opened to be flushed; the
  // rename is then as safe as the file system makes it by itself.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const bool flushed = ::fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  ::close(fd);
  if (!flushed)
    throw Exception(
        Name + ": written, but its folder could not be flushed to the disk: " + ErrnoText(error));
}

void TNewFile::Forget() {
  const TSignalsHeld held;
  HasPending = 0;
}

int CurrentProcessId() { return int(::getpid()); }

std::string ErrnoText(int Errno) {
  if (Errno == ENOSPC || Errno == EDQUOT) return "no space left on the disk";
  return std::strerror(Errno);
}
