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

  // Looks at what is at Path before a new file is made to replace it: raises
  // Exception, led by Name, for what must not be replaced (a folder, a
  // read-only file, a device, a file the new one could not be made to match),
  // and keeps what the new file must take over from the old one: its mode,
  // owner and group on POSIX, its attributes on Windows.
  void Replacing(const std::string& Path, const std::string& Name);
  // False when something of that name exists; raises Exception, led by Name,
  // for any other failure.
  bool Create(const std::string& Path, const std::string& Name);
  void Write(std::span<const std::uint8_t> Data, const std::string& Name);
  // Flushes the file to the disk and closes it; a full disk may show only
  // here, so the result counts.
  void Close(const std::string& Name);
  // Renames the closed file at From over Path, the one given to Replacing.
  void Replace(const std::string& From, const std::string& Path, const std::string& Name);
  // After the rename on POSIX: flushes the folder of Path, so that the new
  // name, not only the new bytes, survives a power loss. Windows renames
  // through to the disk by itself.
  static void FlushFolder(const std::string& Path, const std::string& Name);
  // A stop no longer removes the file: it has been renamed or removed.
  static void Forget();

 private:
  std::intptr_t Handle_ = -1;
  bool Replaces_ = false;   // something was at Path, to be matched
  std::uint32_t Mode_ = 0;  // POSIX: permission bits; Windows: attributes
  std::int64_t Owner_ = -1, Group_ = -1;
};

int CurrentProcessId();

// What the system says about an error of the C library, in our words for a full disk.
std::string ErrnoText(int Errno);
