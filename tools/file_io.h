// Whole-file reads and all-or-nothing writes, with messages that name the file.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tools/new_file.h"

// The most bytes a file may hold, and what holds that much, for the message
// that refuses a larger one ("a BMP of 1 x 1 pixels takes ...").
struct TReadLimit {
  std::uint64_t Bytes = 0;
  std::string Of;
};

// The limit told by a file's first bytes (all of them, if it has fewer than
// asked for); it may raise Exception to refuse the file.
using TSizeBound = std::function<TReadLimit(std::span<const std::uint8_t> Head)>;

// Reads HeadBytes, then no more than MaxBytes allows: a file that holds more
// raises Exception, and no more of it is read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& Path, std::size_t HeadBytes,
                                        const TSizeBound& MaxBytes);

// A file written in full or not at all: the bytes go to a new file beside
// Path, renamed over Path by Commit, so that no reader ever sees half a file.
// Until then a failure, or a stop of the program from outside, removes the
// new file, and whatever was at Path stays.
class TOutputFile {
 public:
  explicit TOutputFile(const std::string& Path);
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;
  ~TOutputFile();

  const std::string& Path() const { return Path_; }
  void Write(std::span<const std::uint8_t> Data);
  void Commit();

 private:
  std::string Path_, TempPath_;
  TNewFile File_;
  bool Committed_ = false;
};

// True when both names lead to one existing file (also through links).
bool IsSameFile(const std::string& A, const std::string& B);
