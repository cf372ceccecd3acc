#include "tools/new_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

bool TNewFile::Create(const std::string& Path, const std::string& Name) {
  CatchStops();
  if (Path.size() >= sizeof PendingPath) {
    errno = ENAMETOOLONG;
    FailErrno(Name);
  }
  const TSignalsHeld held;
  const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    FailErrno(Name);
  }
  std::memcpy(PendingPath, Path.c_str(), Path.size() + 1);
  HasPending = 1;
  Handle_ = fd;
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
  if (::close(fd) != 0) FailErrno(Name);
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
