// A file made new for writing, in the forms POSIX and Windows each need.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// From Create until Forget, a stop of the program from outside removes the
// file before the program ends: Ctrl+C, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE,
// on Windows Ctrl+C, Ctrl+Break and the closing of its console. A write past
// the limit on file sizes fails as a full disk does. One such file at a time.
class TNewFile {
 public:
  TNewFile() = default;
  TNewFile(const TNewFile&) = delete;
  TNewFile& operator=(const TNewFile&) = delete;
  ~TNewFile();  // closes it, if still open

  // False when something of that name exists; raises Exception, led by Name,
  // for any other failure.
  bool Create(const std::string& Path, const std::string& Name);
  void Write(std::span<const std::uint8_t> Data, const std::string& Name);
  // Closing is where a full disk may show, so its result counts.
  void Close(const std::string& Name);
  // A stop no longer removes the file: it has been renamed or removed.
  static void Forget();

 private:
  std::intptr_t Handle_ = -1;
};

int CurrentProcessId();

// What the system says about an error of the C library, in our words for a full disk.
std::string ErrnoText(int Errno);
