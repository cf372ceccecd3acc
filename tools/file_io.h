// Reading files as a stream and all-or-nothing writes, with messages that
// name the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tools/new_file.h"

// The most bytes a file may hold, and what holds that much, for the message
// that refuses a larger one ("a BMP of 1 x 1 pixels takes ...").
struct TReadLimit {
  std::uint64_t Bytes = 0;
  std::string Of;
};

// The bytes of a file, from the first on, read as they are asked for, so
// that no more of a file is held than the reader has use for. Every fault,
// and a file that holds more than its limit, raises Exception led by Name.
class TByteSource {
 public:
  explicit TByteSource(std::string Name) : Name_(std::move(Name)) {}
  TByteSource(const TByteSource&) = delete;
  TByteSource& operator=(const TByteSource&) = delete;
  virtual ~TByteSource() = default;

  const std::string& Name() const { return Name_; }
  // The first Size bytes (all of them, where the file holds fewer), which
  // Read gives again: for telling the format and the limit.
  std::span<const std::uint8_t> Head(std::size_t Size);
  // Reads Size bytes, or fewer where the file ends first: how many.
  std::size_t Read(std::uint8_t* Buffer, std::size_t Size);
  // Reads and drops Size bytes, or fewer where the file ends first: how many.
  std::uint64_t Skip(std::uint64_t Size);
  // From now on a file of more than Limit.Bytes is refused: at once where its
  // size is known, else as soon as that many have been read.
  void SetLimit(TReadLimit Limit);
  std::uint64_t Position() const { return Position_; }
  // The bytes after Position, where the size of the file is known.
  std::optional<std::uint64_t> Left() const;
  // Reads on to the end, within the limit, for a file that goes on (a pipe).
  void CheckEnd();
  [[noreturn]] void Fail(const std::string& What) const;

 protected:
  // Up to Size bytes; 0 only at the end.
  virtual std::size_t ReadSome(std::uint8_t* Buffer, std::size_t Size) = 0;
  // The whole size, where the system knows it.
  virtual std::optional<std::uint64_t> Size() const = 0;

 private:
  [[noreturn]] void FailTooLarge() const;

  std::string Name_;
  std::vector<std::uint8_t> Head_;
  std::size_t HeadAt_ = 0;
  std::uint64_t Position_ = 0;  // of the next byte Read gives
  std::uint64_t Fetched_ = 0;   // bytes taken from ReadSome
  std::optional<TReadLimit> Limit_;
};

// Takes the bytes of a file being written, in order.
using TByteSink = std::function<void(std::span<const std::uint8_t> Data)>;

// A file held in memory, for tests and fuzzing.
class TMemorySource : public TByteSource {
 public:
  TMemorySource(std::span<const std::uint8_t> Data, std::string Name)
      : TByteSource(std::move(Name)), Data_(Data) {}

 protected:
  std::size_t ReadSome(std::uint8_t* Buffer, std::size_t Size) override;
  std::optional<std::uint64_t> Size() const override { return Data_.size(); }

 private:
  std::span<const std::uint8_t> Data_;
  std::size_t At_ = 0;
};

// Opens Path for reading; refuses a folder and, on Windows, a device name.
std::unique_ptr<TByteSource> OpenFileSource(const std::string& Path);

// A file written in full or not at all: the bytes go to a new file beside
// Path, renamed over Path by Commit, so that no reader ever sees half a file.
// Until then a failure, or a stop of the program from outside, removes the
// new file, and whatever was at Path stays. The new file takes over the mode
// (on Windows the attributes) of the old one; what may not or cannot be
// replaced so is refused before anything is made. A link at Path is
// followed: the file it leads to is replaced, and the link stays.
class TOutputFile {
 public:
  explicit TOutputFile(const std::string& Path);
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;
  ~TOutputFile();

  const std::string& Path() const { return Path_; }
  void Write(std::span<const std::uint8_t> Data);
  // Flushes the new file to the disk, renames it over the old one and, on
  // POSIX, flushes the folder.
  void Commit();

 private:
  std::string Path_, Target_, TempPath_;
  TNewFile File_;
  bool Committed_ = false;
};

// True when both names lead to one existing file (also through links).
bool IsSameFile(const std::string& A, const std::string& B);
